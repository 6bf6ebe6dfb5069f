/*
 * Plays one installation for the sync tests: it stores rows in SQLite as local edits would leave
 * them and reads them back. Inserts and updates turn a JSON object into column names and bound
 * values, while deletes go through the shared delete helper. The writes each open their own
 * connection.
 */
#include "support/cloud_sync_support.h"

#include <cstdlib>
#include <ctime>

#include "cloud/cloud_sync_common.h"
#include "core/clock.h"
#include "repositories/sync_delete_helper.h"

namespace tavrelin::testing {

using Json = nlohmann::ordered_json;

// The fake is used only here, to write the settings, so several installations can point at one
// backend.
Installation::Installation(const FakeSupabase& fake)
    : env{data.paths(), keys.path() / "Tavrelin", std::chrono::milliseconds(2000)}, db(data.paths().db_path()) {
    fake.write_config(data.paths());
    db.initialize();
}

// Table and column names go into the SQL as they are; only values are bound.
std::int64_t Installation::insert(const std::string& table, const Json& values) {
    Json v = values;
    // A given updated_at is kept, so a test can date a row itself; update overwrites it.
    if (!v.contains("updated_at")) v["updated_at"] = clock().now_local();
    std::string names, marks;
    for (const auto& [k, x] : v.items()) {
        names += (names.empty() ? "" : ", ") + k;
        marks += marks.empty() ? "?" : ", ?";
    }
    auto conn = db.connect();
    SQLite::Statement st(conn, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
    int i = 1;
    for (const auto& [k, x] : v.items()) cloud::detail::bind_json(st, i++, x);
    st.exec();
    return conn.getLastInsertRowid();
}

void Installation::update(const std::string& table, std::int64_t id, const Json& values) {
    Json v = values;
    v["updated_at"] = clock().now_local();
    v["sync_status"] = "pending";
    std::string sets;
    for (const auto& [k, x] : v.items()) sets += (sets.empty() ? "" : ", ") + k + " = ?";
    auto conn = db.connect();
    SQLite::Statement st(conn, "UPDATE " + table + " SET " + sets + " WHERE id = ?");
    int i = 1;
    for (const auto& [k, x] : v.items()) cloud::detail::bind_json(st, i++, x);
    // The id takes the place after the last value: one given column plus the two stamps fill 1 to
    // 3, so the id is 4.
    st.bind(i, id);
    st.exec();
}

void Installation::remove(const std::string& table, std::int64_t id) {
    auto conn = db.connect();
    mark_deleted_or_hard_delete(conn, table, id);
}

std::string Installation::text(const std::string& table, std::int64_t id, const std::string& column) const {
    return scalar(db, "SELECT " + column + " FROM " + table + " WHERE id = " + std::to_string(id));
}

std::optional<std::int64_t> Installation::id_by_sync(const std::string& table, const std::string& sync_id) const {
    auto conn = db.connect();
    SQLite::Statement st(conn, "SELECT id FROM " + table + " WHERE sync_id = ?");
    st.bind(1, sync_id);
    if (!st.executeStep()) return std::nullopt;
    return st.getColumn(0).getInt64();
}

}  // namespace tavrelin::testing
