/*
 * Moves nullable values between SQLite and optionals, and answers small questions about tables.
 * The by-name readers share one column lookup and turn NULL into no value; the free bind overloads
 * do the reverse. RawRows works on the C API instead: construct it, bind parameters, then call
 * next() before reading each row.
 */
#include "core/sql.h"

namespace tavrelin::sql {

namespace {
// Linear scan with an exact, case-sensitive match; if two result columns share a name, the first
// wins.
int column_index(const SQLite::Statement& st, const char* name) {
    const int n = st.getColumnCount();
    for (int i = 0; i < n; ++i)
        if (std::string_view(st.getColumnName(i)) == name) return i;
    return -1;
}
}  // namespace

bool has_column(const SQLite::Statement& st, const char* name) { return column_index(st, name) >= 0; }

// A missing column and a NULL both give no value; has_column tells them apart.
std::optional<std::string> col_text(const SQLite::Statement& st, const char* name) {
    const int i = column_index(st, name);
    if (i < 0) return std::nullopt;
    const SQLite::Column c = st.getColumn(i);
    if (c.isNull()) return std::nullopt;
    return c.getString();
}

std::optional<std::int64_t> col_int(const SQLite::Statement& st, const char* name) {
    const int i = column_index(st, name);
    if (i < 0) return std::nullopt;
    const SQLite::Column c = st.getColumn(i);
    if (c.isNull()) return std::nullopt;
    return static_cast<std::int64_t>(c.getInt64());
}

std::optional<double> col_real(const SQLite::Statement& st, const char* name) {
    const int i = column_index(st, name);
    if (i < 0) return std::nullopt;
    const SQLite::Column c = st.getColumn(i);
    if (c.isNull()) return std::nullopt;
    return c.getDouble();
}

RawRows::RawRows(Connection& conn, const std::string& text) : db_(conn.getHandle()) {
    // On failure SQLite leaves st_ null, so throwing here leaks nothing although the destructor
    // will not run.
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &st_, nullptr) != SQLITE_OK)
        throw SQLite::Exception(db_, sqlite3_errcode(db_));
}

RawRows::~RawRows() { sqlite3_finalize(st_); }

void RawRows::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(st_, index, value) != SQLITE_OK) throw SQLite::Exception(db_, sqlite3_errcode(db_));
}

void RawRows::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may be a temporary.
    if (sqlite3_bind_text(st_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw SQLite::Exception(db_, sqlite3_errcode(db_));
}

// Stepping invalidates views returned by text() for the previous row, so copy what must outlive
// it.
bool RawRows::next() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
}

void bind(SQLite::Statement& st, int index, const std::optional<std::string>& v) {
    if (v) st.bind(index, *v);
    else st.bind(index);
}

void bind(SQLite::Statement& st, int index, const std::optional<std::int64_t>& v) {
    if (v) st.bind(index, static_cast<std::int64_t>(*v));
    else st.bind(index);
}

void bind(SQLite::Statement& st, int index, const std::optional<double>& v) {
    if (v) st.bind(index, *v);
    else st.bind(index);
}

void bind_text_or_null(SQLite::Statement& st, int index, const std::optional<std::string>& v) {
    if (v && !v->empty()) st.bind(index, *v);
    else st.bind(index);
}

std::vector<std::string> table_columns(Connection& conn, const std::string& table) {
    std::vector<std::string> out;
    SQLite::Statement st(conn, "PRAGMA table_info(\"" + table + "\")");
    while (st.executeStep()) out.push_back(st.getColumn("name").getString());
    return out;
}

bool table_exists(Connection& conn, const std::string& table) {
    SQLite::Statement st(conn, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    st.bind(1, table);
    return st.executeStep();
}

// The outer parentheses keep the OR together when a caller adds AND: live("c") gives
// "(c.deleted_at IS NULL OR TRIM(c.deleted_at) = '')".
std::string live(const std::string& alias) {
    const std::string c = alias.empty() ? "deleted_at" : alias + ".deleted_at";
    return "(" + c + " IS NULL OR TRIM(" + c + ") = '')";
}


}  // namespace tavrelin::sql
