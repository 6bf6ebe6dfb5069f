#include "core/sql.h"

namespace tavrelin::sql {

namespace {
int column_index(const SQLite::Statement& st, const char* name) {
    const int n = st.getColumnCount();
    for (int i = 0; i < n; ++i)
        if (std::string_view(st.getColumnName(i)) == name) return i;
    return -1;
}
}  // namespace

bool has_column(const SQLite::Statement& st, const char* name) { return column_index(st, name) >= 0; }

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

std::string live(const std::string& alias) {
    const std::string c = alias.empty() ? "deleted_at" : alias + ".deleted_at";
    return "(" + c + " IS NULL OR TRIM(" + c + ") = '')";
}


}  // namespace tavrelin::sql
