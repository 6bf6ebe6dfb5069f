#include "models/types.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <string_view>

namespace tavrelin {

namespace model_detail {
namespace {
int index_of(const SQLite::Statement& st, const char* column) {
    const int n = st.getColumnCount();
    for (int i = 0; i < n; ++i)
        if (std::string_view(st.getColumnName(i)) == column) return i;
    return -1;
}
}  // namespace

void assign(const SQLite::Statement& st, const char* column, Text& field) {
    const int i = index_of(st, column);
    if (i < 0) return;
    const SQLite::Column c = st.getColumn(i);
    field = c.isNull() ? Text{} : Text{c.getString()};
}

void assign(const SQLite::Statement& st, const char* column, Int& field) {
    const int i = index_of(st, column);
    if (i < 0) return;
    const SQLite::Column c = st.getColumn(i);
    field = c.isNull() ? Int{} : Int{static_cast<std::int64_t>(c.getInt64())};
}

void assign(const SQLite::Statement& st, const char* column, Real& field) {
    const int i = index_of(st, column);
    if (i < 0) return;
    const SQLite::Column c = st.getColumn(i);
    field = c.isNull() ? Real{} : Real{c.getDouble()};
}

void assign(const SQLite::Statement& st, const char* column, double& field) {
    const int i = index_of(st, column);
    if (i < 0) return;
    const SQLite::Column c = st.getColumn(i);
    if (!c.isNull()) field = c.getDouble();
}

void assign(const SQLite::Statement& st, const char* column, std::int64_t& field) {
    const int i = index_of(st, column);
    if (i < 0) return;
    const SQLite::Column c = st.getColumn(i);
    if (!c.isNull()) field = static_cast<std::int64_t>(c.getInt64());
}
}  // namespace model_detail

}  // namespace tavrelin
