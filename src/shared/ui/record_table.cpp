#include "shared/ui/record_table.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "assets/styles/theme.h"

namespace tavrelin::ui {

QTableView* make_record_table(QWidget* parent, QAbstractItemModel* model, const QString& object_name) {
    auto* table = new QTableView(parent);
    table->setObjectName(object_name);
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(false);
    table->setWordWrap(false);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setHighlightSections(false);
    styles::apply_table_style(table);
    return table;
}

int selected_row(const QTableView* table) {
    if (!table || !table->selectionModel()) return -1;
    const auto rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

}  // namespace tavrelin::ui
