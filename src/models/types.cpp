/*
 * Maps column names to positions and copies SQLite values into record fields. Each read asks the
 * index for its position, does nothing when that is -1, and otherwise converts the column by the
 * field's type.
 */
#include "models/types.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <string_view>

namespace tavrelin {

namespace model_detail {
// The keys view SQLite's own name strings, so the index must not outlive its statement.
ColumnIndex::ColumnIndex(const SQLite::Statement& st) {
    const int n = st.getColumnCount();
    positions_.reserve(static_cast<std::size_t>(n));
    // The first column of a name wins, as a by-name read would find it.
    for (int i = 0; i < n; ++i) positions_.emplace(st.getColumnName(i), i);
}

int ColumnIndex::find(const char* column) const {
    auto it = positions_.find(column);
    return it == positions_.end() ? -1 : it->second;
}

int ColumnIndex::position(std::size_t k, const char* column) const {
    // Differing pointers only cost a lookup by name. The cache keeps the raw pointer, so column
    // names must outlive the index, as literals do. It is written even through a const index, so
    // threads must not share one without locking.
    if (k < by_order_.size() && by_order_[k].first == column) return by_order_[k].second;
    const int i = find(column);
    if (k < by_order_.size()) by_order_[k] = {column, i};
    else if (k == by_order_.size()) by_order_.emplace_back(column, i);
    return i;
}

void RowReader::read(const char* column, Text& field) {
    const int i = next(column);
    if (i < 0) return;
    const SQLite::Column c = st_.getColumn(i);
    if (c.isNull()) {
        field.reset();
        return;
    }
    // The bytes are asked after the text, as SQLite wants.
    const char* data = c.getText();
    // Passing the byte count keeps text beyond an embedded zero byte.
    field.emplace(data, static_cast<std::size_t>(c.getBytes()));
}

void RowReader::read(const char* column, Int& field) {
    const int i = next(column);
    if (i < 0) return;
    const SQLite::Column c = st_.getColumn(i);
    field = c.isNull() ? Int{} : Int{static_cast<std::int64_t>(c.getInt64())};
}

void RowReader::read(const char* column, Real& field) {
    const int i = next(column);
    if (i < 0) return;
    const SQLite::Column c = st_.getColumn(i);
    field = c.isNull() ? Real{} : Real{c.getDouble()};
}

void RowReader::read(const char* column, double& field) {
    const int i = next(column);
    if (i < 0) return;
    const SQLite::Column c = st_.getColumn(i);
    // With no empty state to set, a NULL leaves whatever the field already held.
    if (!c.isNull()) field = c.getDouble();
}

void RowReader::read(const char* column, std::int64_t& field) {
    const int i = next(column);
    if (i < 0) return;
    const SQLite::Column c = st_.getColumn(i);
    if (!c.isNull()) field = static_cast<std::int64_t>(c.getInt64());
}
}  // namespace model_detail

}  // namespace tavrelin
