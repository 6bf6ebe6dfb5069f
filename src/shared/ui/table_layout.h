#pragma once

#include <initializer_list>
#include <vector>

class QTableView;

namespace tavrelin::ui {

// `stretch` value of set_column_widths: the spare width is shared by every column in proportion.
inline constexpr int SPREAD_SPARE_WIDTH = -1;

// A short value (a date, a ring, a count) up to this many pixels is never cut; longer texts are
// elided, their whole text in a tooltip.
inline constexpr int SHORT_TEXT_WIDTH = 130;
// A figure (a date, a period "2026-12-25 → 2027-01-02", an amount: no letters) up to this width.
inline constexpr int FIGURE_TEXT_WIDTH = 240;

// Columns from starting widths in pixels, fitted to the view's width whenever it or the rows
// change: the spare width goes to the column `stretch` (or is spread over all); in a narrow view
// the columns give way in proportion, but never below their heading, nor below a short value or a
// figure of the rows in view. Past that the list scrolls sideways.
void set_column_widths(QTableView* table, std::vector<int> widths, int stretch = SPREAD_SPARE_WIDTH);
void set_column_widths(QTableView* table, std::initializer_list<int> widths);

// The widths the columns take in a view `available` pixels wide, from their starting widths and
// their least widths (floors); spare width to `stretch`, or spread when it is SPREAD_SPARE_WIDTH.
std::vector<int> fit_column_widths(const std::vector<int>& widths, const std::vector<int>& floors, int available,
                                   int stretch);

// A list exactly `rows` rows high (with its heading and frame); it scrolls beyond that.
void set_visible_rows(QTableView* table, int rows);

}  // namespace tavrelin::ui
