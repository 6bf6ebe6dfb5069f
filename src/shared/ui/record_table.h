#pragma once

#include <QString>
#include <QTableView>

class QAbstractItemModel;

namespace tavrelin::ui {

// A list view for a RecordTableModel: whole-row single selection, no editing, fixed row height,
// the theme's table style, columns sharing the width but never narrower than their heading
// (`set_column_widths` gives them starting widths); a cut text shows whole in its tooltip. Selection and double clicks are read
// from the view (selected_row) and its signals.
QTableView* make_record_table(QWidget* parent, QAbstractItemModel* model, const QString& object_name);

// Whether the cell's text is wider than the cell shows.
bool is_cut(const QTableView* table, const QModelIndex& index, const QString& text);

// The selected row of a single-selection table, or -1.
int selected_row(const QTableView* table);

}  // namespace tavrelin::ui
