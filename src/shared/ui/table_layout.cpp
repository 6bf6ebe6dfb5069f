#include "shared/ui/table_layout.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include "assets/styles/theme.h"

namespace tavrelin::ui {

void set_column_widths(QTableView* table, std::initializer_list<int> widths) {
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    int column = 0;
    for (const int w : widths) header->resizeSection(column++, w);
}

void set_visible_rows(QTableView* table, int rows) {
    const int header = table->horizontalHeader()->sizeHint().height();
    const int frame = 2 * table->frameWidth();
    const int scroll = table->horizontalScrollBar()->sizeHint().height();
    table->setFixedHeight(header + rows * styles::TABLE_ROW_HEIGHT + frame + scroll);
}

}  // namespace tavrelin::ui
