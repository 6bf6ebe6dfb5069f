/*
 * Decides row by row whether a delete leaves a tombstone or removes the row. Both entry points end
 * in a TableDeleter, which reads the row's sync id and user id and then runs either an UPDATE or a
 * DELETE. The bulk form gathers the matching ids first and sends them through one deleter. No
 * transaction is opened here, so after a failure part-way the earlier rows stay changed unless the
 * caller rolls back.
 */
#include "repositories/sync_delete_helper.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/clock.h"
#include "core/uuid.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {

// A table name cannot be bound as a parameter and is pasted into the SQL, so this list limits what
// may be pasted. A new table must be added here before its rows can be deleted.
constexpr std::array<const char*, 11> KNOWN_TABLES = {
    "collections", "birds",    "pairs",           "clutches",          "clutch_eggs",           "expenses",
    "revenues",    "health_products", "health_treatments", "health_treatment_birds", "bird_parents"};

void require_known_table(const std::string& table) {
    const bool known = std::any_of(KNOWN_TABLES.begin(), KNOWN_TABLES.end(),
                                   [&](const char* t) { return table == t; });
    if (!known) throw std::invalid_argument("unknown table for delete: " + table);
}

const char* where_fragment(DeleteWhere where) {
    switch (where) {
        case DeleteWhere::ClutchId: return "clutch_id = ?";
        case DeleteWhere::CollectionId: return "collection_id = ?";
    }
    // Reached only by a value that is neither enumerator, such as one cast from an integer.
    throw std::invalid_argument("unknown delete condition");
}

// A value that is no integer, double or string is bound as NULL.
void bind_value(SQLite::Statement& st, int i, const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) st.bind(i, static_cast<std::int64_t>(*n));
    else if (const auto* d = std::get_if<double>(&v)) st.bind(i, *d);
    else if (const auto* s = std::get_if<std::string>(&v)) st.bind(i, *s);
    else st.bind(i);
}

// Missing, empty and whitespace-only text all count as blank.
bool blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

// The policy for one table: its columns are read once and its statements
// prepared once, so a delete of many rows costs no more than one per row.
class TableDeleter {
public:
    TableDeleter(sql::Connection& conn, const std::string& table) : conn_(conn), table_(table) {
        require_known_table(table);
        const auto columns = sql::table_columns(conn, table);
        auto has = [&](const char* c) { return std::find(columns.begin(), columns.end(), c) != columns.end(); };
        // The tombstone path names all five columns, so a table lacking one of them always has its
        // rows removed outright.
        synchronisable_ =
            has("sync_id") && has("user_id") && has("deleted_at") && has("updated_at") && has("sync_status");
    }

    bool apply(std::int64_t row_id) {
        std::optional<std::string> sync_id, user_id;
        {
            auto& st = prepared(select_, synchronisable_ ? "SELECT id, sync_id, user_id FROM " + table_ + " WHERE id = ?"
                                                         : "SELECT id FROM " + table_ + " WHERE id = ?");
            st.bind(1, static_cast<std::int64_t>(row_id));
            const bool found = st.executeStep();
            if (found && synchronisable_) {
                sync_id = sql::col_text(st, "sync_id");
                user_id = sql::col_text(st, "user_id");
            }
            // Ends the read before the same row is changed; the two ids were copied out above.
            st.reset();
            if (!found) return false;
        }

        // One of the two ids is enough. A row with only a user id gets a fresh sync id below; a
        // row already tombstoned keeps its sync id and gets new times.
        if (synchronisable_ && (!blank(sync_id) || !blank(user_id))) {
            const std::string now = clock().now_local();
            const std::string id_text = blank(sync_id) ? new_uuid_v4() : *sync_id;
            std::string q = "UPDATE " + table_ +
                            " SET sync_id = ?, deleted_at = ?, updated_at = ?, sync_status = 'pending'";
            // A tombstoned bird gives its ring up, so another bird may take it.
            if (table_ == "birds") q += ", ring_number = NULL";
            q += " WHERE id = ?";
            auto& st = prepared(tombstone_, q);
            st.bind(1, id_text);
            st.bind(2, now);
            st.bind(3, now);
            st.bind(4, static_cast<std::int64_t>(row_id));
            st.exec();
            return true;
        }

        auto& del = prepared(delete_, "DELETE FROM " + table_ + " WHERE id = ?");
        del.bind(1, static_cast<std::int64_t>(row_id));
        del.exec();
        return false;
    }

private:
    // The statement, prepared on first use and reset for the next row.
    SQLite::Statement& prepared(std::optional<SQLite::Statement>& slot, const std::string& q) {
        if (slot) {
            slot->reset();
            slot->clearBindings();
        } else {
            slot.emplace(conn_, q);
        }
        return *slot;
    }

    sql::Connection& conn_;
    std::string table_;
    bool synchronisable_ = false;
    std::optional<SQLite::Statement> select_, tombstone_, delete_;
};

}  // namespace

bool mark_deleted_or_hard_delete(sql::Connection& conn, const std::string& table, std::int64_t row_id) {
    return TableDeleter(conn, table).apply(row_id);
}

int mark_where_deleted_or_hard_delete(sql::Connection& conn, const std::string& table, DeleteWhere where,
                                      const std::vector<Value>& params) {
    // Checked here as well, because the SELECT below is built before the deleter and its own check
    // exist.
    require_known_table(table);
    // Each fixed condition has exactly one placeholder; a missing value would
    // bind NULL and silently match nothing.
    if (params.size() != 1) throw std::invalid_argument("delete condition takes exactly one value");
    // All ids are collected and the SELECT is closed before the first change, so the query never
    // walks a table that is being modified.
    std::vector<std::int64_t> ids;
    {
        SQLite::Statement st(conn, "SELECT id FROM " + table + " WHERE " + where_fragment(where) + " ORDER BY id");
        int i = 1;
        for (const auto& p : params) bind_value(st, i++, p);
        while (st.executeStep()) ids.push_back(st.getColumn(0).getInt64());
    }
    TableDeleter deleter(conn, table);
    for (auto id : ids) deleter.apply(id);
    return static_cast<int>(ids.size());
}

}  // namespace tavrelin
