#pragma once

#include <initializer_list>

class QTableView;

namespace tavrelin::ui {

// Columns of the given widths in pixels (the last one stretches to the view's width), so a list
// shows its headings as laid out rather than squeezed evenly.
void set_column_widths(QTableView* table, std::initializer_list<int> widths);

// A list exactly `rows` rows high (with its heading and frame); it scrolls beyond that.
void set_visible_rows(QTableView* table, int rows);

}  // namespace tavrelin::ui
