#pragma once

#include <initializer_list>

class QTableView;

namespace tavrelin::ui {

// Columns in the proportions of the given widths (in pixels at their natural size), fitted to the
// view's width whenever it changes, so a list shows all its headings as laid out rather than
// squeezed evenly or cut at the right.
void set_column_widths(QTableView* table, std::initializer_list<int> widths);

// A list exactly `rows` rows high (with its heading and frame); it scrolls beyond that.
void set_visible_rows(QTableView* table, int rows);

}  // namespace tavrelin::ui
