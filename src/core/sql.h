#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <cstdint>
#include <optional>
#include <string>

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

// Column names of a table from PRAGMA table_info, in position order. The table
// name must be one of the program's own names.
std::vector<std::string> table_columns(Connection& conn, const std::string& table);
bool table_exists(Connection& conn, const std::string& table);

// "deleted_at IS NULL OR TRIM(deleted_at) = ''" for an optional alias.
std::string live(const std::string& alias = "");


}  // namespace tavrelin::sql
