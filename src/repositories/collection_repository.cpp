#include "repositories/collection_repository.h"

#include <stdexcept>

#include "core/clock.h"
#include "core/uuid.h"
#include "repositories/sync_delete_helper.h"

namespace tavrelin {

namespace {

const std::string SELECT_SPECIES = "SELECT id, name, created_at FROM collections ";

std::optional<Collection> read_one(sql::Connection& conn, const std::string& where, std::int64_t id) {
    SQLite::Statement st(conn, SELECT_SPECIES + where);
    st.bind(1, static_cast<std::int64_t>(id));
    if (!st.executeStep()) return std::nullopt;
    return Collection::from_statement(st);
}

const std::string HAS_SYNC_ID = "TRIM(COALESCE(sync_id, '')) <> ''";
const std::string NO_SYNC_ID = "TRIM(COALESCE(sync_id, '')) = ''";
const std::string HAS_USER_ID = "TRIM(COALESCE(user_id, '')) <> ''";
const std::string NO_USER_ID = "TRIM(COALESCE(user_id, '')) = ''";

// The tombstone-or-delete rule applied to every row matching `condition` with a
// few statements per table instead of three per row: a species can hold
// 100,000 birds and far more eggs. Same outcome as the per-row helper: a row
// the cloud may know becomes a tombstone (given a sync id when it has only a
// user id), any other row is removed outright. `table` and `condition` are
// fixed texts of this file; the condition's one placeholder is the species id.
void mark_species_rows(sql::Connection& conn, const std::string& table, const std::string& condition,
                       std::int64_t collection_id, const std::string& now) {
    const std::string where = " WHERE (" + condition + ") AND ";
    {
        std::vector<std::int64_t> user_only;
        SQLite::Statement st(conn, "SELECT id FROM " + table + where + NO_SYNC_ID + " AND " + HAS_USER_ID);
        st.bind(1, static_cast<std::int64_t>(collection_id));
        while (st.executeStep()) user_only.push_back(st.getColumn(0).getInt64());
        SQLite::Statement give(conn, "UPDATE " + table + " SET sync_id = ? WHERE id = ?");
        for (auto id : user_only) {
            give.reset();
            give.bind(1, new_uuid_v4());
            give.bind(2, static_cast<std::int64_t>(id));
            give.exec();
        }
    }
    {
        std::string q = "UPDATE " + table + " SET deleted_at = ?, updated_at = ?, sync_status = 'pending'";
        // A tombstoned bird gives its ring up, as in the per-row policy.
        if (table == "birds") q += ", ring_number = NULL";
        SQLite::Statement st(conn, q + where + HAS_SYNC_ID);
        st.bind(1, now);
        st.bind(2, now);
        st.bind(3, static_cast<std::int64_t>(collection_id));
        st.exec();
    }
    {
        SQLite::Statement st(conn, "DELETE FROM " + table + where + NO_SYNC_ID + " AND " + NO_USER_ID);
        st.bind(1, static_cast<std::int64_t>(collection_id));
        st.exec();
    }
}

void exec_for_species(sql::Connection& conn, const std::string& statement, std::int64_t collection_id) {
    SQLite::Statement st(conn, statement);
    st.bind(1, static_cast<std::int64_t>(collection_id));
    st.exec();
}

}  // namespace

CollectionRepository::CollectionRepository(DatabaseManager db) : db_(std::move(db)) {}

std::vector<Collection> CollectionRepository::list_all() const {
    auto conn = db_.connect();
    SQLite::Statement st(conn, SELECT_SPECIES + "WHERE " + sql::live() + " ORDER BY id");
    std::vector<Collection> out;
    const model_detail::ColumnIndex idx(st);
    while (st.executeStep()) out.push_back(Collection::from_statement(st, idx));
    return out;
}

std::optional<Collection> CollectionRepository::get_by_id(std::int64_t collection_id) const {
    auto conn = db_.connect();
    return read_one(conn, "WHERE id = ? AND " + sql::live(), collection_id);
}

std::optional<Collection> CollectionRepository::get_by_name(const std::string& name) const {
    auto conn = db_.connect();
    // SQLite's lower() folds A to Z only, as the tabs' names are compared everywhere.
    SQLite::Statement st(conn, SELECT_SPECIES + "WHERE lower(name) = lower(?) AND " + sql::live() +
                                   " ORDER BY id LIMIT 1");
    st.bind(1, name);
    if (!st.executeStep()) return std::nullopt;
    return Collection::from_statement(st);
}

Collection CollectionRepository::create(const std::string& name) const {
    return db_.transaction([&](sql::Connection& conn) {
        std::optional<std::int64_t> tombstone;
        {
            SQLite::Statement st(conn, "SELECT id FROM collections WHERE name = ? AND NOT " + sql::live());
            st.bind(1, name);
            if (st.executeStep()) tombstone = st.getColumn(0).getInt64();
        }
        std::int64_t id = 0;
        if (tombstone) {
            // The name stays taken by a deleted species until the cloud purges it;
            // the breeder gets that species back (its old records stay deleted).
            SQLite::Statement st(conn,
                                 "UPDATE collections SET deleted_at = NULL, sync_status = 'pending', "
                                 "updated_at = datetime('now') WHERE id = ?");
            st.bind(1, static_cast<std::int64_t>(*tombstone));
            st.exec();
            id = *tombstone;
        } else {
            SQLite::Statement st(conn,
                                 "INSERT INTO collections (name, updated_at, sync_id) VALUES (?, datetime('now'), ?)");
            st.bind(1, name);
            st.bind(2, new_uuid_v4());
            st.exec();
            id = conn.getLastInsertRowid();
        }
        auto stored = read_one(conn, "WHERE id = ?", id);
        if (!stored) throw std::runtime_error("A espécie " + std::to_string(id) + " gravada não foi encontrada.");
        return *stored;
    });
}

std::optional<Collection> CollectionRepository::rename(std::int64_t collection_id, const std::string& new_name) const {
    auto conn = db_.connect();
    // Live rows only: renaming a tombstone would free the name it holds for the cloud.
    SQLite::Statement st(conn,
                         "UPDATE collections SET name = ?, updated_at = datetime('now'), sync_status = 'pending' "
                         "WHERE id = ? AND " +
                             sql::live());
    st.bind(1, new_name);
    st.bind(2, static_cast<std::int64_t>(collection_id));
    st.exec();
    return read_one(conn, "WHERE id = ? AND " + sql::live(), collection_id);
}

void CollectionRepository::delete_(std::int64_t collection_id) const {
    db_.transaction([&](sql::Connection& conn) {
        // Only the links of the species' own birds go; another species' bird keeps
        // its parents even when one of them was a bird of this species.
        exec_for_species(conn, "DELETE FROM bird_parents WHERE bird_id IN (SELECT id FROM birds WHERE collection_id = ?)",
                         collection_id);

        // Health rows are marked as the health records mark their own deletes (UTC),
        // so no treatment of this species stays visible under all species.
        exec_for_species(conn,
                         "UPDATE health_treatment_birds SET deleted_at = datetime('now'), updated_at = datetime('now'), "
                         "sync_status = 'pending' WHERE treatment_id IN "
                         "(SELECT id FROM health_treatments WHERE collection_id = ?) AND " +
                             sql::live(),
                         collection_id);
        exec_for_species(conn,
                         "UPDATE health_treatments SET deleted_at = datetime('now'), updated_at = datetime('now'), "
                         "sync_status = 'pending' WHERE collection_id = ? AND " +
                             sql::live(),
                         collection_id);

        const std::string now = clock().now_local();
        mark_species_rows(conn, "clutch_eggs", "clutch_id IN (SELECT id FROM clutches WHERE collection_id = ?)",
                          collection_id, now);
        // Referencing rows before the rows they reference.
        for (const char* table : {"expenses", "revenues", "clutches", "pairs", "birds"})
            mark_species_rows(conn, table, "collection_id = ?", collection_id, now);

        mark_deleted_or_hard_delete(conn, "collections", collection_id);
    });
}

}  // namespace tavrelin
