/*
 * Copies the current row of a SQLite statement into named values and converts them on request. The
 * typed getters and the null test go through one lookup, so an absent column and a NULL look alike
 * to them; a value that cannot be converted gives none.
 */
#include "core/row.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <charconv>
#include <fmt/format.h>

namespace tavrelin {

Row Row::from_statement(const SQLite::Statement& stmt) {
    Row r;
    const int n = stmt.getColumnCount();
    r.cols_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const SQLite::Column c = stmt.getColumn(i);
        Value v;
        switch (c.getType()) {
            case SQLITE_INTEGER: v = static_cast<std::int64_t>(c.getInt64()); break;
            case SQLITE_FLOAT: v = c.getDouble(); break;
            case SQLITE_NULL: v = std::monostate{}; break;
            // Text and blobs both land here and are kept as a string of bytes.
            default: v = c.getString(); break;
        }
        r.cols_.emplace_back(stmt.getColumnName(i), std::move(v));
    }
    return r;
}

// A linear search: with duplicate column names the first wins. The pointer holds only until the
// row is changed or destroyed.
const Value* Row::find(const std::string& name) const {
    for (const auto& [k, v] : cols_)
        if (k == name) return &v;
    return nullptr;
}

bool Row::is_null(const std::string& name) const {
    const Value* v = find(name);
    return v == nullptr || std::holds_alternative<std::monostate>(*v);
}

std::optional<std::string> Row::text(const std::string& name) const {
    const Value* v = find(name);
    if (v == nullptr) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(v)) return fmt::format("{}", *d);
    return std::nullopt;
}

std::optional<std::int64_t> Row::integer(const std::string& name) const {
    const Value* v = find(name);
    if (v == nullptr) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(v)) return *i;
    // Drops the fraction towards zero: 2.9 gives 2.
    if (const auto* d = std::get_if<double>(v)) return static_cast<std::int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(v)) {
        std::int64_t out = 0;
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        // The whole text must be a number: "12" gives 12, while "12a" and " 12" give none.
        if (ec == std::errc() && p == s->data() + s->size()) return out;
    }
    return std::nullopt;
}

std::optional<double> Row::real(const std::string& name) const {
    const Value* v = find(name);
    if (v == nullptr) return std::nullopt;
    if (const auto* d = std::get_if<double>(v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(v)) {
        try {
            std::size_t used = 0;
            double d = std::stod(*s, &used);
            // "1.5x" uses 3 of 4 characters and gives none; stod's exceptions for non-numbers and
            // out-of-range values end the same way.
            if (used == s->size()) return d;
        } catch (...) {
        }
    }
    return std::nullopt;
}

// Replacing a value keeps the column's place; a new name goes last.
void Row::set(const std::string& name, Value v) {
    for (auto& [k, old] : cols_)
        if (k == name) {
            old = std::move(v);
            return;
        }
    cols_.emplace_back(name, std::move(v));
}

}  // namespace tavrelin
