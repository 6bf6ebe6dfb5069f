/*
 * Builds small read-only text tables from a list of column descriptions: each description gives
 * the model a column and the view a width, and the view is then sized and tied to the wheel
 * router.
 */
#include "modules/aves/text_table.h"

#include <QHeaderView>
#include <QTableView>
#include <vector>

#include "assets/styles/theme.h"
#include "shared/ui/record_table.h"
#include "shared/ui/wheel_router.h"
#include "shared/ui/table_layout.h"

namespace tavrelin::modules {

void set_column_widths(QTableView* table, const std::vector<int>& widths) {
    table->verticalHeader()->hide();
    // The last column takes the spare width.
    ui::set_column_widths(table, widths, static_cast<int>(widths.size()) - 1);
}

TextTable make_text_table(QWidget* parent, const QString& name, int rows_tall, std::initializer_list<TextColumn> columns) {
    std::vector<ui::RecordTableModel<QStringList>::Column> cols;
    std::vector<int> widths;
    int i = 0;
    for (const TextColumn& c : columns) {
        // The index is captured by value because the closure outlives the loop, which goes on
        // changing `i`. A row shorter than the columns shows empty cells: with two cells, column 2
        // gives an empty text.
        cols.push_back({c.title, [i](const QStringList& row) { return i < row.size() ? row.at(i) : QString(); },
                        c.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter});
        widths.push_back(c.width);
        ++i;
    }
    auto* model = new ui::RecordTableModel<QStringList>(std::move(cols), parent);
    QTableView* table = ui::make_record_table(parent, model, name);
    set_column_widths(table, widths);
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() + styles::TABLE_ROW_HEIGHT * rows_tall + 4);
    ui::bind_mousewheel(table);
    return {model, table};
}

}  // namespace tavrelin::modules
