#pragma once

#include <QString>
#include <QTableView>

class QAbstractItemModel;

namespace tavrelin::ui {

// A list view for a RecordTableModel: whole-row single selection, no editing, fixed row height,
// the theme's table style, columns stretched to the width. Selection and double clicks are read
// from the view (selected_row) and its signals.
QTableView* make_record_table(QWidget* parent, QAbstractItemModel* model, const QString& object_name);

// The selected row of a single-selection table, or -1.
int selected_row(const QTableView* table);

}  // namespace tavrelin::ui
