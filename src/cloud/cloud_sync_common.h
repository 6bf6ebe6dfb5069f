#pragma once

#include <optional>
#include <set>
#include <string>

#include "cloud/cloud_config.h"
#include "core/logger.h"
#include "core/row.h"
#include "core/sql.h"

// What the export and the import share: reading local values as JSON and
// back, folding text the way the database does, and the table shapes.
namespace tavrelin::cloud::detail {

inline auto sync_log() { return logging::get("services.cloud_sync"); }

Json to_json(const Value& v);
// Binds a JSON value: null, booleans as 0/1, numbers, text; arrays and objects as their JSON text.
void bind_json(SQLite::Statement& st, int index, const Json& v);

// A JSON value as trimmed text: "" for null; numbers written without a fraction when whole.
std::string json_text(const Json& v);
std::string json_text(const Json& obj, const std::string& key);
bool json_blank(const Json& obj, const std::string& key);

// A-Z folded only, as SQLite's lower() does.
std::string fold(std::string s);
// Treatment status in its normal form: trimmed, case-folded, "í" -> "i", "ó" -> "o".
std::string normal_status(const std::string& s);

std::set<std::string> column_set(sql::Connection& conn, const std::string& table);
inline bool has(const std::set<std::string>& cols, const char* c) { return cols.count(c) > 0; }
inline bool syncable(const std::set<std::string>& cols) {
    return has(cols, "sync_id") && has(cols, "user_id") && has(cols, "sync_status");
}

// The sync id of a row of `table`, when the row exists and has one.
std::optional<std::string> sync_id_of(sql::Connection& conn, const std::string& table, std::int64_t id);

// The date column of a finance table.
inline const char* money_date_column(const std::string& table) {
    return table == "expenses" ? "expense_date" : "revenue_date";
}
inline bool is_money(const std::string& table) { return table == "expenses" || table == "revenues"; }

}  // namespace tavrelin::cloud::detail
