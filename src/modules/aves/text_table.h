#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

#include "shared/ui/record_table_model.h"

class QTableView;
class QWidget;

namespace tavrelin::modules {

// A column of a small text table: heading, alignment and width in pixels.
struct TextColumn {
    QString title;
    bool centred = true;
    int width = 100;
};

// A read-only table of text cells, the cells of row i being the i-th list, `rows_tall` rows high,
// wider than its place when its columns ask for it (it scrolls sideways), registered with the
// wheel router. For the small tables of the record windows.
struct TextTable {
    ui::RecordTableModel<QStringList>* model;
    QTableView* view;
};
// Columns at the given widths (the user may drag them), the last taking what is left, and a
// sideways scroll bar when they are wider than the view.
void set_column_widths(QTableView* table, const std::vector<int>& widths);

TextTable make_text_table(QWidget* parent, const QString& name, int rows_tall, std::initializer_list<TextColumn> columns);

}  // namespace tavrelin::modules
