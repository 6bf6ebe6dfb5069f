#include "modules/aves/text_table.h"

#include <QHeaderView>
#include <QTableView>

#include "assets/styles/theme.h"
#include "shared/ui/record_table.h"
#include "shared/ui/wheel_router.h"

namespace tavrelin::modules {

ui::RecordTableModel<QStringList>* make_text_model(QObject* parent, std::initializer_list<TextColumn> columns) {
    std::vector<ui::RecordTableModel<QStringList>::Column> cols;
    int i = 0;
    for (const TextColumn& c : columns) {
        cols.push_back({c.title, [i](const QStringList& row) { return i < row.size() ? row.at(i) : QString(); },
                        c.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter});
        ++i;
    }
    return new ui::RecordTableModel<QStringList>(std::move(cols), parent);
}

QTableView* make_text_table(QWidget* parent, ui::RecordTableModel<QStringList>* model, const QString& name,
                            int rows_tall) {
    QTableView* table = ui::make_record_table(parent, model, name);
    table->verticalHeader()->hide();
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() + styles::TABLE_ROW_HEIGHT * rows_tall + 4);
    ui::bind_mousewheel(table);
    return table;
}

}  // namespace tavrelin::modules
