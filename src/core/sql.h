#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/row.h"

// Small helpers over SQLiteCpp so statements read and bind optional values
// the same way everywhere.
namespace tavrelin::sql {

using Connection = SQLite::Database;

std::optional<std::string> col_text(const SQLite::Statement& st, const char* name);
std::optional<std::int64_t> col_int(const SQLite::Statement& st, const char* name);
std::optional<double> col_real(const SQLite::Statement& st, const char* name);
bool has_column(const SQLite::Statement& st, const char* name);

// nullopt binds NULL.
void bind(SQLite::Statement& st, int index, const std::optional<std::string>& v);
void bind(SQLite::Statement& st, int index, const std::optional<std::int64_t>& v);
void bind(SQLite::Statement& st, int index, const std::optional<double>& v);
// nullopt and empty text both bind NULL.
void bind_text_or_null(SQLite::Statement& st, int index, const std::optional<std::string>& v);

// A statement whose rows are read by position straight from SQLite, for lists of
// many rows where a column object per value would cost more than the value.
class RawRows {
public:
    RawRows(Connection& conn, const std::string& text);
    ~RawRows();
    RawRows(const RawRows&) = delete;
    RawRows& operator=(const RawRows&) = delete;

    void bind(int index, std::int64_t value);
    void bind(int index, const std::string& value);
    // The next row; false after the last. Throws SQLite::Exception on failure.
    bool next();

    bool is_null(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
    // NULL reads as empty text, 0, or no value.
    std::string_view text(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))) : std::string_view();
    }
    std::int64_t integer(int i) const { return sqlite3_column_int64(st_, i); }
    std::optional<double> real(int i) const {
        if (is_null(i)) return std::nullopt;
        return sqlite3_column_double(st_, i);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// Column names of a table from PRAGMA table_info, in position order. The table
// name must be one of the program's own names.
std::vector<std::string> table_columns(Connection& conn, const std::string& table);
bool table_exists(Connection& conn, const std::string& table);

// "deleted_at IS NULL OR TRIM(deleted_at) = ''" for an optional alias.
std::string live(const std::string& alias = "");


}  // namespace tavrelin::sql
