/*
 * Gets a local SQLite database ready for one cloud account: rows receive a sync id and the
 * account's user id, and those the cloud should take are set to pending. The table work goes
 * through one walk that skips tables without the sync columns and counts failures per table, so
 * one bad table does not stop the rest. Run-once steps keep their marks either in app_settings,
 * inside the database, or in the sync-state JSON. A last step, made to run before a pull, asks the
 * cloud for data and may then delete a lone empty species.
 */
#include "cloud/cloud_prepare.h"

#include <functional>

#include "cloud/cloud_rest.h"
#include "cloud/cloud_sync_state.h"
#include "cloud/cloud_tables.h"
#include "core/logger.h"
#include "core/uuid.h"
#include "shared/text/text.h"

namespace tavrelin::cloud {

namespace {

auto log() { return logging::get("services.cloud_sync"); }

// Key in the sync-state JSON, not in app_settings. Renaming it would make the backfill run again
// where it has already been done.
constexpr const char* BACKFILL_DONE = "local_id_backfill_1_7_17_done";

void sql_new_uuid(sqlite3_context* ctx, int, sqlite3_value**) {
    const std::string id = new_uuid_v4();
    // SQLITE_TRANSIENT makes SQLite copy the text at once; id is destroyed on return, so a pointer
    // kept without a copy would dangle.
    sqlite3_result_text(ctx, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
}

// The sync columns a table has; upgraded databases may lack some.
struct TableShape {
    bool usable = false;  // sync_id, user_id and sync_status present
    bool has_deleted_at = false;
    bool has_updated_at = false;

    // Without deleted_at no row can be marked deleted, so the condition becomes the constant 1 and
    // the WHERE clauses built around it stay valid SQL.
    std::string live() const { return has_deleted_at ? sql::live() : std::string("1"); }
    // updated_at set to the database's time only when blank.
    std::string touch_when_blank() const {
        // Starts with a comma, so it has to follow at least one assignment in the SET list.
        return has_updated_at
                   ? ", updated_at = CASE WHEN updated_at IS NULL OR TRIM(updated_at) = '' THEN CURRENT_TIMESTAMP "
                     "ELSE updated_at END"
                   : "";
    }
    std::string touch_always() const { return has_updated_at ? ", updated_at = CURRENT_TIMESTAMP" : ""; }
};

TableShape shape_of(sql::Connection& conn, const std::string& table) {
    TableShape s;
    bool sync_id = false, user_id = false, sync_status = false;
    for (const auto& c : sql::table_columns(conn, table)) {
        sync_id |= c == "sync_id";
        user_id |= c == "user_id";
        sync_status |= c == "sync_status";
        s.has_deleted_at |= c == "deleted_at";
        s.has_updated_at |= c == "updated_at";
    }
    s.usable = sync_id && user_id && sync_status;
    return s;
}

// Runs step on each synchronised table that has the sync columns; a table that
// fails adds one error, is logged with the table's name, and the walk goes on.
using FailureText = std::function<std::string(const std::string& table)>;

// Opens the connection inside the try, so a failure to connect also counts against that table
// alone.
std::int64_t for_each_table(const DatabaseManager& db, const FailureText& failure_text,
                            const std::function<void(sql::Connection&, const std::string&, const TableShape&)>& step) {
    std::int64_t errors = 0;
    for (const auto& t : sync_tables()) {
        try {
            sql::Connection conn = db.connect();
            const TableShape shape = shape_of(conn, t.local);
            // A table lacking a sync column is passed over without counting as an error.
            if (!shape.usable) continue;
            step(conn, t.local, shape);
        } catch (const std::exception& e) {
            ++errors;
            log()->error("{} {}", failure_text(t.local), e.what());
        }
    }
    return errors;
}

int run(sql::Connection& conn, const std::string& statement, const std::string& user_id) {
    SQLite::Statement st(conn, statement);
    // Gives the same user id to all parameters, so a statement passed here may have no other kind.
    // A numbered ?1 used twice counts as one parameter and is bound once.
    for (int i = 1; i <= st.getBindParameterCount(); ++i) st.bind(i, user_id);
    return st.exec();
}

// Every live row of the user pending; updated_at set when blank, or always.
std::int64_t mark_user_rows_pending(const DatabaseManager& db, const std::string& user_id, bool overwrite_updated_at,
                                    const FailureText& failure_text, std::int64_t& errors) {
    std::int64_t marked = 0;
    errors += for_each_table(db, failure_text, [&](sql::Connection& conn, const std::string& table, const TableShape& s) {
        // The SQL trims the stored id but not the parameter, so the caller passes an id already
        // trimmed. A NULL user_id never equals it, which leaves ownerless rows out.
        marked += run(conn,
                      "UPDATE \"" + table + "\" SET sync_status = 'pending'" +
                          (overwrite_updated_at ? s.touch_always() : s.touch_when_blank()) + " WHERE " + s.live() +
                          " AND TRIM(user_id) = ?",
                      user_id);
    });
    return marked;
}

// Counts live rows, or all rows where deleted_at is absent. The error path makes a table missing
// from an older database read as holding nothing.
std::int64_t count_or_zero(sql::Connection& conn, const std::string& table) {
    try {
        const TableShape s = shape_of(conn, table);
        SQLite::Statement st(conn, "SELECT COUNT(*) FROM \"" + table + "\" WHERE " + s.live());
        return st.executeStep() ? st.getColumn(0).getInt64() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

Json AttachResult::to_json() const {
    return Json{{"updated", updated}, {"sync_ids", sync_ids}, {"adopted", adopted}, {"errors", errors}};
}

Json LegacyPrepareResult::to_json() const {
    return Json{{"updated", updated},
                {"sync_ids", sync_ids},
                {"adopted", adopted},
                {"errors", errors},
                {"marked_pending", marked_pending}};
}

Json AutoPrepareResult::to_json() const {
    Json out{{"updated", counters.updated},
             {"sync_ids", counters.sync_ids},
             {"marked_pending", counters.marked_pending},
             {"errors", counters.errors},
             {"already_done", already_done}};
    if (!already_done) out["adopted"] = counters.adopted;
    return out;
}

Json MarkPendingResult::to_json() const { return Json{{"marked", marked}, {"errors", errors}, {"reason", reason}}; }
Json BackfillResult::to_json() const { return Json{{"marked", marked}, {"errors", errors}}; }
Json BootstrapCleanupResult::to_json() const { return Json{{"removed", removed}, {"cloud_has_data", cloud_has_data}}; }

// One key per user, so each account that uses this database gets its own preparation: "u1" gives
// cloud_auto_prepare_v1_7_48::u1.
std::string auto_prepare_key(const std::string& user_id) { return "cloud_auto_prepare_v1_7_48::" + user_id; }
std::string rebuild_after_restore_key(const std::string& user_id) { return "cloud_rebuild_after_restore::" + user_id; }

namespace {
// Runs before reads as well as writes, so the first read of a new database finds no row instead of
// failing on a missing table.
void ensure_app_settings(sql::Connection& conn) {
    conn.exec(
        "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT, "
        "updated_at TEXT DEFAULT CURRENT_TIMESTAMP)");
}
}  // namespace

// An absent key or a NULL value gives an empty string, which lets callers tell an unset flag from
// one that could not be read.
std::optional<std::string> read_app_setting(const DatabaseManager& db, const std::string& key) {
    try {
        sql::Connection conn = db.connect();
        ensure_app_settings(conn);
        SQLite::Statement st(conn, "SELECT value FROM app_settings WHERE key = ?");
        st.bind(1, key);
        if (!st.executeStep() || st.getColumn(0).isNull()) return std::string{};
        return st.getColumn(0).getString();
    } catch (const std::exception& e) {
        log()->warn("Falha ao ler app_settings ({}). {}", key, e.what());
        return std::nullopt;
    }
}

bool write_app_setting(const DatabaseManager& db, const std::string& key, const std::string& value) {
    try {
        sql::Connection conn = db.connect();
        ensure_app_settings(conn);
        // key is the primary key, so a second write replaces the row, stamp included, instead of
        // adding another.
        SQLite::Statement st(conn,
                             "INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP)");
        st.bind(1, key);
        st.bind(2, value);
        st.exec();
        return true;
    } catch (const std::exception& e) {
        log()->error("Falha ao guardar flag de preparação Cloud em app_settings. {}", e.what());
        return false;
    }
}

// Runs three updates per table. With uid u1 and live rows owned by NULL, '', u2 and u1, the second
// update fills the first two (updated = 2) and the third takes over the row of u2 (adopted = 1). A
// row with neither id counts in both sync_ids and updated. A blank user id returns zeros and
// touches nothing.
AttachResult attach_user_id_to_local_data(const DatabaseManager& db, const std::string& user_id) {
    AttachResult r;
    const std::string uid = text::trim(user_id);
    if (uid.empty()) return r;
    r.errors = for_each_table(db, [](const std::string& t) { return "Falha ao preparar sync local em " + t + "."; },
                              [&](sql::Connection& conn, const std::string& table, const TableShape& s) {
        // Not deterministic: SQLite calls it once per row, so each row gets its own id.
        sqlite3_create_function_v2(conn.getHandle(), "tavrelin_new_uuid", 0, SQLITE_UTF8, nullptr, sql_new_uuid,
                                   nullptr, nullptr, nullptr);
        const std::string q = "\"" + table + "\"";
        r.sync_ids += conn.exec("UPDATE " + q + " SET sync_id = tavrelin_new_uuid(), sync_status = 'pending'" +
                                s.touch_when_blank() + " WHERE sync_id IS NULL OR TRIM(sync_id) = ''");
        // Has to come before the adoption below, whose <> test would also match a blank user id
        // and count it as adopted. Deleted rows are filled as well.
        r.updated += run(conn,
                         "UPDATE " + q + " SET user_id = ?1, sync_status = 'pending'" + s.touch_when_blank() +
                             " WHERE user_id IS NULL OR TRIM(user_id) = ''",
                         uid);
        // Limited to live rows, so a deleted row keeps the account it belonged to.
        r.adopted += run(conn,
                         "UPDATE " + q + " SET user_id = ?1, sync_status = 'pending'" + s.touch_when_blank() +
                             " WHERE " + s.live() + " AND TRIM(user_id) <> ?1",
                         uid);
    });
    return r;
}

LegacyPrepareResult prepare_legacy_db_for_cloud(const DatabaseManager& db, const std::string& user_id) {
    LegacyPrepareResult r;
    const std::string uid = text::trim(user_id);
    if (uid.empty()) return r;
    // Attach goes first so that the marking below, which selects by user id, also reaches rows
    // that had no owner or another one.
    const AttachResult a = attach_user_id_to_local_data(db, uid);
    r.updated = a.updated;
    r.sync_ids = a.sync_ids;
    r.adopted = a.adopted;
    r.errors = a.errors;
    // Adds its failures to r.errors, which already holds those of attach, so a table that fails in
    // both steps counts twice.
    r.marked_pending =
        mark_user_rows_pending(
        db, uid, true, [](const std::string& t) { return "Falha ao marcar " + t + " como pending na preparação legacy."; },
        r.errors);
    return r;
}

LegacyPrepareResult prepare_rows_new_to_account(const DatabaseManager& db, const std::string& user_id) {
    LegacyPrepareResult r;
    const std::string uid = text::trim(user_id);
    if (uid.empty()) return r;
    // Chosen before attach gives them the account: the rows the account has never held.
    r.errors += for_each_table(
        db, [](const std::string& t) { return "Falha ao marcar " + t + " como pending na preparação legacy."; },
        [&](sql::Connection& conn, const std::string& table, const TableShape& s) {
            // The explicit NULL test is needed because NULL <> ? is not true in SQL; a blank user
            // id is caught by <>. With account u1, a live row of u2 or one lacking a sync id gets
            // a new stamp, and a row of u1 with a sync id is left alone.
            r.marked_pending += run(conn,
                                    "UPDATE \"" + table + "\" SET sync_status = 'pending'" + s.touch_always() +
                                        " WHERE " + s.live() +
                                        " AND (sync_id IS NULL OR TRIM(sync_id) = '' OR user_id IS NULL OR "
                                        "TRIM(user_id) <> ?)",
                                    uid);
        });
    // Attach fills updated_at where it is blank and nowhere else, so the stamps just set survive
    // it.
    const AttachResult a = attach_user_id_to_local_data(db, uid);
    r.updated = a.updated;
    r.sync_ids = a.sync_ids;
    r.adopted = a.adopted;
    r.errors += a.errors;
    return r;
}

AutoPrepareResult auto_prepare_legacy_db_for_cloud_once(const DatabaseManager& db, const CloudEnv& env,
                                                        const std::string& user_id) {
    AutoPrepareResult r;
    const std::string uid = text::trim(user_id);
    if (uid.empty()) return r;
    // The flag lives in the database itself, so another database file gets its own preparation
    // even on the same installation.
    const auto flag = read_app_setting(db, auto_prepare_key(uid));
    // An unreadable flag is not taken as done. On a repeated run, rows that already carry a sync
    // id and this account no longer match the selection.
    if (!flag) log()->error("Falha ao verificar flag de auto-preparação Cloud.");
    if (flag && *flag == "done") {
        r.already_done = true;
        return r;
    }
    r.counters = prepare_rows_new_to_account(db, uid);
    write_app_setting(db, auto_prepare_key(uid), "done");
    // A record of the outcome; the decision above reads app_settings, not this entry.
    _write_sync_state(env, Json{{"auto_prepare_v1_7_48_done", true},
                                {"auto_prepare_v1_7_48_user_id", uid},
                                {"auto_prepare_v1_7_48_result", r.to_json()}});
    return r;
}

MarkPendingResult _mark_all_active_local_pending(const DatabaseManager& db, const std::string& user_id,
                                                 const std::string& reason) {
    MarkPendingResult r;
    r.reason = reason;
    const std::string uid = text::trim(user_id);
    if (uid.empty()) return r;
    // Passing false keeps existing stamps, so marking alone does not make a row look newer than
    // the cloud's copy; a blank stamp is still filled.
    r.marked = mark_user_rows_pending(
        db, uid, false, [&](const std::string& t) { return "Falha ao marcar " + t + " como pending (" + reason + ")."; },
        r.errors);
    return r;
}

BackfillResult _ensure_cloud_local_id_backfill_once(const DatabaseManager& db, const CloudEnv& env,
                                                    const std::string& user_id) {
    BackfillResult r;
    const std::string uid = text::trim(user_id);
    if (uid.empty()) return r;
    const Json state = get_sync_state(env);
    const auto done = state.find(BACKFILL_DONE);
    // The key carries no user id, so a mark left by one account also holds for the next. Nothing
    // but a JSON true counts as done: null, 1 or "true" runs the backfill again.
    if (done != state.end() && done->is_boolean() && done->get<bool>()) return r;
    r.marked = mark_user_rows_pending(
        db, uid, false, [](const std::string& t) { return "Falha no backfill local_id em " + t + "."; }, r.errors);
    _write_sync_state(env, Json{{BACKFILL_DONE, true}, {"local_id_backfill_1_7_17_result", r.to_json()}});
    return r;
}

bool _cloud_has_real_data(const CloudEnv& env, const std::optional<AuthSession>& session) {
    // The result false stands both for an empty cloud and for one that could not be asked, so the
    // cleanup below deletes nothing in either case.
    if (!session || text::trim(session->user_id).empty()) return false;
    try {
        static const char* const TABLES[] = {"collections",     "birds",
                                             "pairs",           "clutches",
                                             "clutch_eggs",     "health_products",
                                             "health_treatments", "health_treatment_birds"};
        const std::string query = query_user_rows(text::trim(session->user_id));
        for (const char* table : TABLES) {
            const RestResult r = _request_as_user(env, "GET", cloud_table_name(table), *session, Json(), query);
            if (r.ok && r.reply.is_array() && !r.reply.empty()) return true;
            // No answer, or the session refused: the other tables would only wait for the same.
            if (!r.ok && (r.status == 0 || r.status == 401)) return false;
        }
        return false;
    } catch (const std::exception& e) {
        log()->error("Falha ao verificar se a Cloud tem dados reais. {}", e.what());
        return false;
    }
}

// Choosing the row and deleting it are kept apart: an error while choosing leaves the species in
// place, while an error in the delete reaches the caller.
BootstrapCleanupResult cleanup_empty_bootstrap_collection_before_pull(const DatabaseManager& db, const CloudEnv& env,
                                                                      const std::optional<AuthSession>& session) {
    BootstrapCleanupResult r;
    if (!session) return r;
    r.cloud_has_data = _cloud_has_real_data(env, session);
    if (!r.cloud_has_data) return r;

    std::optional<std::int64_t> lone_species;
    try {
        sql::Connection conn = db.connect();
        static const char* const OTHERS[] = {"birds",    "pairs",           "clutches",          "clutch_eggs",
                                             "expenses", "revenues",        "health_treatments", "health_treatment_birds",
                                             "health_products"};
        // Expenses and revenues count here although the cloud check does not ask for them: a
        // single local expense is enough to keep the species.
        if (count_or_zero(conn, "collections") == 1) {
            bool empty = true;
            for (const char* t : OTHERS) empty = empty && count_or_zero(conn, t) == 0;
            if (empty) {
                // Only a species the cloud has never seen: a synced one may carry a pending rename.
                SQLite::Statement st(conn, "SELECT id FROM collections WHERE (" + sql::live() +
                                               ") AND (last_synced_at IS NULL OR TRIM(last_synced_at) = '') LIMIT 1");
                if (st.executeStep()) lone_species = st.getColumn(0).getInt64();
            }
        }
    } catch (const std::exception&) {
        lone_species.reset();
    }
    if (!lone_species) return r;

    sql::Connection conn = db.connect();
    // A real delete, not a deleted_at mark, so nothing of the species stays behind. Rows marked
    // deleted are left out of the counts above but may still refer to it, and then the foreign
    // keys can refuse.
    SQLite::Statement del(conn, "DELETE FROM collections WHERE id = ?");
    del.bind(1, *lone_species);
    r.removed = del.exec();
    log()->info("Primeira ligação Cloud: espécie local vazia removida antes do pull ({}).", r.removed);
    return r;
}

}  // namespace tavrelin::cloud
