/*
 * Sends a user's unconfirmed local rows to the cloud, table by table, and records locally how each
 * attempt ended. sync_push runs preparation before it selects rows, because that step can mark
 * more of them as waiting. Exporter then turns a row into a JSON body, and upload looks for the
 * cloud row it belongs to, by sync id first, then by ring or local id, and inserts when none fits.
 * The resulting Outcome sets the row's sync_status and a counter in PushResult. A lost connection
 * or refused session travels as ExportStopped, after which the remaining rows are only counted.
 * Local tombstones are purged last, since it is the upload that confirms them.
 */
#include <cmath>
#include <map>
#include <stdexcept>

#include "cloud/cloud_http.h"
#include "cloud/cloud_prepare.h"
#include "cloud/cloud_rest.h"
#include "cloud/cloud_sync_common.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_sync_state.h"
#include "cloud/cloud_tables.h"
#include "cloud/cloud_time.h"
#include "shared/text/text.h"

namespace tavrelin::cloud {

using namespace detail;

// These keys are saved as last_push_result in the sync state, so renaming one changes what readers
// of that state find.
Json PushResult::to_json() const {
    return Json{{"pushed", pushed},   {"errors", errors}, {"skipped", skipped},
                {"prepared", prepared}, {"purged", purged}, {"local_id_backfill", local_id_backfill},
                {"forced_pending", forced_pending}};
}

namespace {

// Caps both the rows read from a table in one push and the rows counted after a stop. With 1200
// rows waiting and every send confirmed, a table needs three pushes: 500, 500 and 200.
constexpr int ROWS_PER_TABLE = 500;

// A request that got no answer, or was refused for the session: the export stops.
struct ExportStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Status 0 stands for no answer and 401 for a refused session; both would repeat for every later
// row. Other failures, such as 409 or 500, concern the one request, so the export goes on.
bool stops_export(long status) { return status == 0 || status == 401; }

// Sent and NewerInCloud both end with the row confirmed, counted as pushed and skipped
// respectively; Failed leaves it pending and counts an error.
enum class Outcome { Sent, Failed, NewerInCloud };

// The parent each relation column names, and the sync-id key the body carries for it.
struct Relation {
    const char* column;
    const char* parent;
    const char* key;
};

// A table without an entry gets the shared empty list, so build_body adds no relation keys for it.
// Both the map and that list are static, which keeps the returned reference valid after the call.
const std::vector<Relation>& body_relations(const std::string& table) {
    static const std::map<std::string, std::vector<Relation>> t = {
        {"birds", {{"collection_id", "collections", "collection_sync_id"}}},
        {"pairs",
         {{"collection_id", "collections", "collection_sync_id"},
          {"male_bird_id", "birds", "male_bird_sync_id"},
          {"female_bird_id", "birds", "female_bird_sync_id"}}},
        {"clutches", {{"collection_id", "collections", "collection_sync_id"}, {"pair_id", "pairs", "pair_sync_id"}}},
        {"clutch_eggs", {{"clutch_id", "clutches", "clutch_sync_id"}}},
        {"expenses",
         {{"collection_id", "collections", "collection_sync_id"}, {"related_bird_id", "birds", "related_bird_sync_id"}}},
        {"revenues",
         {{"collection_id", "collections", "collection_sync_id"}, {"related_bird_id", "birds", "related_bird_sync_id"}}},
        {"health_treatments",
         {{"collection_id", "collections", "collection_sync_id"}, {"product_id", "health_products", "product_sync_id"}}},
        {"health_treatment_birds",
         {{"treatment_id", "health_treatments", "treatment_sync_id"}, {"bird_id", "birds", "bird_sync_id"}}},
    };
    static const std::vector<Relation> none;
    const auto it = t.find(table);
    return it == t.end() ? none : it->second;
}

// Holds references to the environment, session and connection, so it must not outlive them. The
// uid is its own copy, already trimmed and not empty when sync_push builds it.
struct Exporter {
    const CloudEnv& env;
    const AuthSession& session;
    std::string uid;
    sql::Connection& conn;

    RestResult request(const std::string& method, const std::string& table, const std::string& query,
                       const Json& body = Json()) {
        RestResult r = _request_as_user(env, method, cloud_table_name(table), session, body, query);
        // Throwing here spares the callers from telling a dead session from an ordinary refusal: a
        // result that is returned with ok false is about this request alone.
        if (!r.ok && stops_export(r.status)) throw ExportStopped(method);
        return r;
    }

    WriteResult write(const std::string& method, const std::string& table, const Json& body, const std::string& query) {
        // Update bodies keep their nulls and their relation sync ids; an insert needs neither null.
        const BodyOptions options{method == "PATCH", true};
        WriteResult r = _request_payload_resilient(env, method, table, body, session, query, options);
        if (!r.ok && stops_export(r.status)) throw ExportStopped(method);
        return r;
    }

    void log_merge(const std::string& table, const std::string& reason) {
        sync_log()->info("Push {} resolveu conflito em {} com merge/update.", table, reason);
    }

    // Copies the columns that are both in the table's sync list and in the actual database, so an
    // older schema still gives a valid body. The later steps overwrite or add keys, and the date
    // pass runs last because it works on the finished body.
    Json build_body(const std::string& table, const std::set<std::string>& cols, const Row& row) {
        Json body = Json::object();
        for (const auto& c : local_columns(table))
            if (cols.count(c)) body[c] = to_json(row.find(c) ? *row.find(c) : Value{});
        // The local row number travels under its own name; upload uses it to find cloud rows and
        // drops it where it could clash.
        body["local_id"] = row.integer("id").value_or(0);
        for (const auto& rel : body_relations(table)) {
            if (!cols.count(rel.column)) continue;
            const auto id = row.integer(rel.column);
            // Three cases: no local parent sends an explicit null, a parent with a sync id sends
            // that id, and a parent without one leaves the key out. Leaving it out matters in an
            // update, where a null would clear the link the cloud already has.
            if (!id) {
                body[rel.key] = nullptr;  // cleared here, so cleared in the cloud
            } else if (const auto s = sync_id_of(conn, rel.parent, *id)) {
                body[rel.key] = *s;
            }
        }
        if (is_money(table)) {
            // An automatic entry's bird travels by its sync id; other installations know it by no local id.
            const std::string type = fold(text::trim(row.text("source_type").value_or("")));
            const auto source = row.integer("source_id");
            // A search from position 0 tests for a prefix, so "bird_sale" qualifies and
            // "pair_bird" does not. With source_id 7, the body gets the sync id of local bird 7;
            // if that bird has none, the key is left out.
            if (type.rfind("bird", 0) == 0 && source) {
                if (const auto s = sync_id_of(conn, "birds", *source)) body["bird_sync_id"] = *s;
            }
        }
        // Set after the column copy, so the session's user replaces whatever spacing the local
        // column holds; the row filter compares the trimmed value and lets such rows through.
        body["user_id"] = uid;
        const std::string updated = text::trim(row.text("updated_at").value_or(""));
        // The stamp must never be empty, because patch_by_sync_id compares it with the cloud's. A
        // row without a change time is sent as changed now.
        body["updated_at"] = updated.empty() ? cloud_now() : stamp_for_cloud(updated);
        for (auto& [k, v] : body.items()) {
            const bool stamp = k == "created_at" || k == "deleted_at";
            // Only created_at, deleted_at and names ending in "_date" are treated. A blank
            // "lay_date" becomes null while a filled one stays as it is; the two stamps are also
            // converted. A blank deleted_at thus becomes null before upload tests for a tombstone.
            if (!v.is_string() || !(stamp || k.ends_with("_date"))) continue;
            // An older file's blank date or stamp means none; the cloud's date columns refuse "".
            if (text::trim(v.get<std::string>()).empty())
                v = nullptr;
            else if (stamp)
                v = stamp_for_cloud(v.get<std::string>());
        }
        return body;
    }

    // Makes the body for updates addressed by sync id. It takes the body by value, so the caller
    // keeps the full one for a later insert. Without local_id in it, the update leaves the cloud
    // row's own local_id untouched.
    Json sync_id_body(const std::string& table, Json body) {
        body.erase("local_id");
        // A local id may name another row in the cloud, but a cleared one is unambiguous:
        // it travels, so no stale id is left behind for other installations to read.
        for (const auto& c : sync_id_update_removed(table)) {
            // Suppose pair_id is on the removal list: a value of 4 is dropped, while a null stays
            // in the body and clears the cloud column.
            const auto it = body.find(c);
            if (it != body.end() && !it->is_null()) body.erase(it);
        }
        return body;
    }

    bool delete_by_sync_id(const std::string& table, const std::string& sync_id, const std::string& reason) {
        // A row without a sync id cannot be addressed in the cloud, so there is nothing to delete
        // and the call counts as done.
        if (sync_id.empty()) return true;
        const RestResult r = request("DELETE", table, query_by_sync_id(sync_id));
        if (r.ok) {
            if (!reason.empty()) sync_log()->info("Sync removeu {} da Cloud ({}).", table, reason);
            return true;
        }
        sync_log()->warn("Falha ao apagar {} da Cloud ({}).", table, reason);
        return false;
    }

    // The cloud's row with this sync id, when there is one.
    std::optional<Json> cloud_row_by_sync_id(const std::string& table, const std::string& sync_id) {
        const RestResult r = request("GET", table, eq_query({{"sync_id", sync_id}}, "limit=1"));
        // The result is also empty when the read fails with a status that does not stop the
        // export, or when the reply is not an array starting with an object.
        if (r.ok && r.reply.is_array() && !r.reply.empty() && r.reply[0].is_object()) return r.reply[0];
        return std::nullopt;
    }

    // The search is bound to the user as well as the number, because local ids are plain row
    // numbers that repeat between databases. A hit is therefore only a candidate, which
    // same_record has to confirm.
    std::optional<Json> cloud_row_by_local_id(const std::string& table, const std::string& local_id) {
        const RestResult r = request("GET", table, query_first_by_user_local_id(uid, local_id));
        if (r.ok && r.reply.is_array() && !r.reply.empty() && r.reply[0].is_object()) return r.reply[0];
        return std::nullopt;
    }

    // Whether the cloud row found under this local id is this very record: its
    // sync id is not another local row's, and its natural key agrees.
    bool same_record(const std::string& table, std::int64_t row_id, const Json& body, const Json& cloud) {
        const std::string cloud_sync = json_text(cloud, "sync_id");
        if (!cloud_sync.empty()) {
            // The row's own id is excluded, so finding its own sync id in the cloud is no
            // objection. If another local row owns that sync id, the cloud row belongs to that one
            // and must not be overwritten.
            SQLite::Statement st(conn, "SELECT 1 FROM \"" + table + "\" WHERE sync_id = ? AND id <> ? LIMIT 1");
            st.bind(1, cloud_sync);
            st.bind(2, row_id);
            if (st.executeStep()) return false;
        }
        const auto same = [&](const char* key) {
            // An empty value on our side never matches, so two records that both lack a key are
            // not taken for the same one.
            const std::string a = json_text(body, key);
            return !a.empty() && a == json_text(cloud, key);
        };
        const auto same_folded = [&](const char* key) {
            const std::string a = fold(json_text(body, key));
            return !a.empty() && a == fold(json_text(cloud, key));
        };
        if (table == "collections" || table == "health_products") return same_folded("name");
        if (table == "birds") return same_folded("ring_number");  // a ringless cloud bird is never taken
        if (table == "pairs") return same("male_bird_sync_id") && same("female_bird_sync_id");
        // The pair alone is not enough, since one pair can have several clutches; the lay date or
        // the registration number must agree too.
        if (table == "clutches") return same("pair_sync_id") && (same("lay_date") || same("reg_number"));
        if (table == "clutch_eggs") return same("clutch_sync_id") && same("egg_no");
        if (table == "health_treatment_birds") return same("treatment_sync_id") && same("bird_sync_id");
        if (table == "health_treatments") return same_folded("name") && same("start_date");
        if (is_money(table)) {
            const auto amount = [](const Json& j) {
                const auto it = j.find("amount");
                return it != j.end() && it->is_number() ? std::optional<double>(it->get<double>()) : std::nullopt;
            };
            const auto a = amount(body), b = amount(cloud);
            // Amounts are compared with a tolerance because they are floating point: 12.50 and
            // 12.504 count as equal, 12.50 and 12.51 do not. A missing or non-numeric amount on
            // either side is no match.
            return same(money_date_column(table)) && same_folded("category") && a && b && std::fabs(*a - *b) < 0.005;
        }
        // A table without a natural key rule never matches, so a shared local id alone is not a
        // reason to overwrite a cloud row.
        return false;
    }

    // True only when both rings are present and differ after folding; a missing ring on either
    // side proves nothing.
    bool ring_collision(const Json& cloud, const std::string& ring) {
        const std::string cloud_ring = json_text(cloud, "ring_number");
        return !cloud_ring.empty() && !ring.empty() && fold(cloud_ring) != fold(ring);
    }

    // Used when the bird's local_id is taken by another cloud row or the normal insert failed. It
    // inserts without that number and, if this is refused, updates the user's cloud bird with the
    // same ring. The caller's body is not changed, since this works on a copy.
    bool insert_without_local_id(const std::string& table, Json body, const std::string& ring, const std::string& reason) {
        body.erase("local_id");
        if (write("POST", table, body, "").ok) {
            sync_log()->info("Push birds resolveu colisão de local_id omitindo local_id ({}).", reason);
            return true;
        }
        if (!ring.empty() && is_done(write("PATCH", table, body, query_by_user_ring(uid, ring)))) {
            log_merge(table, reason + " por anilha sem local_id");
            return true;
        }
        return false;
    }

    // The PATCH by sync id, only over a cloud copy that is not newer than ours.
    std::optional<Outcome> patch_by_sync_id(const std::string& table, const std::string& sync_id, const Json& body) {
        const std::string stamp = json_text(body, "updated_at");
        // The time filter makes check and write a single request, so a newer cloud write arriving
        // in between is not overwritten. The stamp is encoded because a "+" in a zone offset would
        // be read as a space in a query.
        const std::string guarded = query_by_sync_id(sync_id) + "&updated_at=lte." + percent_encode(stamp);
        if (is_done(write("PATCH", table, body, guarded))) return Outcome::Sent;
        // The guarded update can miss because there is no such row or because the cloud's is
        // newer; this read tells them apart. An empty result tells upload to look for the record
        // by other keys.
        const auto cloud = cloud_row_by_sync_id(table, sync_id);
        if (!cloud) return std::nullopt;  // no copy in the cloud yet
        if (is_cloud_newer(json_text(*cloud, "updated_at"), stamp)) return Outcome::NewerInCloud;
        // Reached when a copy exists and does not count as newer, yet the guarded update did not
        // take; the write is repeated without the time filter.
        return is_done(write("PATCH", table, body, query_by_sync_id(sync_id))) ? Outcome::Sent : Outcome::Failed;
    }

    // Tries the surest identity first and inserts only after the searches fail, so that a record
    // already in the cloud under another key is adopted instead of duplicated. The order of the
    // steps is the rule here: moving the insert forward would bring duplicates.
    Outcome upload(const std::string& table, std::int64_t row_id, const Json& body) {
        const std::string sync_id = json_text(body, "sync_id");
        if (sync_id.empty()) return Outcome::Failed;
        // A cancelled treatment is deleted from the cloud instead of updated. This comes before
        // the tombstone test, so a row both cancelled and deleted locally takes this path too.
        if (table == "health_treatments" && normal_status(json_text(body, "status")) == "cancelado")
            return delete_by_sync_id(table, sync_id, "tratamento cancelado") ? Outcome::Sent : Outcome::Failed;
        const Json by_sync = sync_id_body(table, body);
        if (!json_blank(body, "deleted_at")) {
            // A deletion travels as the tombstone, so that every installation learns of it.
            // With no copy in the cloud there is nothing to delete there.
            return patch_by_sync_id(table, sync_id, by_sync).value_or(Outcome::Sent);
        }
        // An Outcome here is final, including NewerInCloud and Failed; only a missing cloud copy
        // leads on to the searches below.
        if (const auto o = patch_by_sync_id(table, sync_id, by_sync)) return *o;

        Json full = body;
        const std::string local_id = json_text(body, "local_id");
        const std::string ring = table == "birds" ? json_text(body, "ring_number") : std::string{};
        Json without_local = full;
        without_local.erase("local_id");

        // The same ring under the same user is taken as the same bird, and the update writes our
        // sync id into that row. local_id is left out so that the row keeps the one it has.
        if (table == "birds" && !ring.empty() && is_done(write("PATCH", table, without_local, query_by_user_ring(uid, ring)))) {
            log_merge(table, "por anilha");
            return Outcome::Sent;
        }
        if (!local_id.empty()) {
            if (const auto held = cloud_row_by_local_id(table, local_id)) {
                if (same_record(table, row_id, body, *held)) {
                    if (is_done(write("PATCH", table, full, query_by_user_local_id(uid, local_id)))) {
                        log_merge(table, "por local_id");
                        return Outcome::Sent;
                    }
                } else if (table == "birds") {
                    // The comparison only decides whether to log. The insert without local_id
                    // follows either way, for instance also when the cloud bird holding this
                    // number has no ring.
                    if (ring_collision(*held, ring))
                        sync_log()->warn(
                            "Push birds detetou colisão local_id={}: anilha cloud {} diferente da local {}. Vou evitar "
                            "sobrescrever e tentar enviar sem local_id.",
                            local_id, json_text(*held, "ring_number"), ring);
                    return insert_without_local_id(table, full, ring, "colisão local_id") ? Outcome::Sent
                                                                                         : Outcome::Failed;
                }
            }
        }
        const WriteResult posted = write("POST", table, full, "");
        if (posted.ok) return Outcome::Sent;
        // The body actually sent can differ from the one passed in, so the retries start from it.
        // That is why local_id is looked for again below before it is used.
        full = posted.body_sent;
        if (table == "birds") {
            Json body_less = full;
            body_less.erase("local_id");
            if (!ring.empty() && is_done(write("PATCH", table, body_less, query_by_user_ring(uid, ring)))) {
                log_merge(table, "pós-409 por anilha");
                return Outcome::Sent;
            }
            if (insert_without_local_id(table, full, ring, "pós-409")) return Outcome::Sent;
        }
        // The number is looked up again after the refused insert, and the same identity check
        // applies: the row is updated only if same_record agrees.
        if (full.contains("local_id") && !local_id.empty()) {
            const auto held = cloud_row_by_local_id(table, local_id);
            if (held && same_record(table, row_id, body, *held) &&
                is_done(write("PATCH", table, full, query_by_user_local_id(uid, local_id)))) {
                log_merge(table, "pós-409 por local_id");
                return Outcome::Sent;
            }
        }
        // Last attempt, in case a row with this sync id exists after all. If it also fails, the
        // local row stays pending for the next push.
        return is_done(write("PATCH", table, sync_id_body(table, full), query_by_sync_id(sync_id))) ? Outcome::Sent
                                                                                                   : Outcome::Failed;
    }
};

// The row's change time read in UTC: a "T" stamp without zone is local time.
std::string utc_sql(const std::string& x) {
    // Character 12 is where the time starts, so the hyphens of the date are not mistaken for an
    // offset. On a machine one hour ahead of UTC, "2024-01-10T10:00:00" becomes 09:00:00,
    // "2024-01-10 10:00:00" is read as already UTC, and "2024-01-10T10:00:00+02:00" becomes
    // 08:00:00.
    return "(CASE WHEN " + x + " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9][Tt][0-9][0-9]:[0-9][0-9]*' AND substr(" +
           x + ", 12) NOT GLOB '*[Zz+-]*' THEN datetime(" + x + ", 'utc') ELSE datetime(" + x + ") END)";
}

// Selects rows never confirmed and rows changed since their confirmation. The single placeholder
// is the user id, so callers bind it at position 1. The change time falls back from updated_at to
// created_at and then to 1970, which makes a row with no stamps count as unchanged.
std::string unconfirmed_where(const std::set<std::string>& cols) {
    std::string changed = "COALESCE(";
    if (has(cols, "updated_at")) changed += "updated_at, ";
    if (has(cols, "created_at")) changed += "created_at, ";
    changed += "'1970-01-01')";
    std::string where = "TRIM(user_id) = ? AND (sync_status IS NULL OR sync_status <> 'synced'";
    if (has(cols, "last_synced_at"))
        where += " OR last_synced_at IS NULL OR " + utc_sql(changed) +
                 " > datetime(COALESCE(last_synced_at, '1970-01-01'))";
    return where + ")";
}

// Uses the same filter and cap as the export, so after a stop the errors match the rows that would
// have been tried in this push.
std::int64_t count_unconfirmed(sql::Connection& conn, const std::string& table, const std::string& uid) {
    const auto cols = column_set(conn, table);
    if (!syncable(cols)) return 0;
    SQLite::Statement st(conn, "SELECT COUNT(*) FROM (SELECT 1 FROM \"" + table + "\" WHERE " + unconfirmed_where(cols) +
                                   " LIMIT " + std::to_string(ROWS_PER_TABLE) + ")");
    st.bind(1, uid);
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

// Confirming also stamps last_synced_at, in UTC like the filter's comparison, so the row is
// selected again only after a later change. Marking it pending leaves the old stamp and relies on
// the status alone.
void set_status(sql::Connection& conn, const std::string& table, std::int64_t id, bool confirmed) {
    SQLite::Statement st(conn, confirmed ? "UPDATE \"" + table +
                                               "\" SET sync_status = 'synced', last_synced_at = CURRENT_TIMESTAMP "
                                               "WHERE id = ?"
                                         : "UPDATE \"" + table + "\" SET sync_status = 'pending' WHERE id = ?");
    st.bind(1, id);
    st.exec();
}

// A treatment bird travels only once its treatment is under way or done.
bool treatment_started(sql::Connection& conn, const std::optional<std::int64_t>& treatment_id) {
    // No treatment id, an unknown treatment and any status other than the two accepted ones all
    // give false.
    if (!treatment_id) return false;
    SQLite::Statement st(conn, "SELECT status FROM health_treatments WHERE id = ?");
    st.bind(1, *treatment_id);
    if (!st.executeStep()) return false;
    const std::string s = normal_status(st.getColumn(0).isNull() ? "" : st.getColumn(0).getString());
    return s == "concluido" || s == "em curso";
}

// Failures here are counted and logged but do not stop the push: rows that are ready can still be
// sent.
void preparation(const DatabaseManager& db, const CloudEnv& env, const AuthSession& session, const std::string& uid,
                 PushResult& r) {
    try {
        const AutoPrepareResult once = auto_prepare_legacy_db_for_cloud_once(db, env, uid);
        r.prepared += once.counters.updated + once.counters.sync_ids + once.counters.marked_pending;
        r.errors += once.counters.errors;
        const AttachResult attach = attach_user_id_to_local_data(db, uid);
        r.prepared += attach.updated + attach.sync_ids + attach.adopted;
        r.errors += attach.errors;
        try {
            // Rows confirmed earlier would be passed over by the export even though an empty cloud
            // no longer has them, so they are marked pending again. The inner try lets the
            // backfill below run even if this check fails.
            if (!_cloud_has_real_data(env, session)) {
                const MarkPendingResult m = _mark_all_active_local_pending(db, uid, "cloud_empty_before_push");
                r.forced_pending = m.marked;
                r.errors += m.errors;
                if (r.forced_pending > 0)
                    sync_log()->info("Cloud vazia: {} registo(s) locais marcados para upload completo.", r.forced_pending);
            }
        } catch (const std::exception& e) {
            ++r.errors;
            sync_log()->error("Falha ao verificar Cloud vazia antes do push. {}", e.what());
        }
        const BackfillResult backfill = _ensure_cloud_local_id_backfill_once(db, env, uid);
        r.local_id_backfill = backfill.marked;
        r.errors += backfill.errors;
    } catch (const std::exception& e) {
        ++r.errors;
        sync_log()->error("Falha ao preparar dados locais antes do sync push. {}", e.what());
    }
}

void purge_confirmed_tombstones(sql::Connection& conn, PushResult& r) {
    try {
        // Children go first so that a deleted parent is not held back by rows that still refer to
        // it. A table that cannot be cleaned is logged and does not keep the others from being
        // purged.
        for (const auto& table : sync_tables_children_first()) {
            const auto cols = column_set(conn, table);
            if (!has(cols, "deleted_at") || !has(cols, "sync_status")) continue;
            try {
                // Only confirmed tombstones are removed; an unsent one must stay, as it is the
                // sole record that the cloud still has to learn of the deletion.
                r.purged += conn.exec("DELETE FROM \"" + table +
                                      "\" WHERE deleted_at IS NOT NULL AND TRIM(deleted_at) <> '' AND sync_status = 'synced'");
            } catch (const std::exception& e) {
                sync_log()->warn("Falha ao limpar tombstones locais em {}. {}", table, e.what());
            }
        }
    } catch (const std::exception& e) {
        ++r.errors;
        sync_log()->error("Falha ao limpar registos apagados depois do push. {}", e.what());
    }
}

}  // namespace

PushResult sync_push(const DatabaseManager& db, const std::optional<AuthSession>& session, const CloudEnv& env) {
    PushResult r;
    // Without a session, with the cloud disabled or with a blank user id, the result is all zeros
    // and the saved sync state is left as it was.
    if (!session || !is_enabled(env)) return r;
    const std::string uid = text::trim(session->user_id);
    if (uid.empty()) return r;

    preparation(db, env, *session, uid, r);

    try {
        sql::Connection conn = db.connect();
        Exporter ex{env, *session, uid, conn};
        bool stopped = false;
        for (const auto& t : sync_tables()) {
            const std::string& table = t.local;
            try {
                // Once stopped, the later tables are not sent; their waiting rows are added to the
                // errors and keep their status for the next push.
                if (stopped) {
                    r.errors += count_unconfirmed(conn, table, uid);
                    continue;
                }
                const auto cols = column_set(conn, table);
                if (!syncable(cols)) continue;
                std::vector<Row> rows;
                {
                    // The rows are read into memory and the statement ends with this block, so no
                    // open SELECT is on the table while set_status updates it.
                    SQLite::Statement st(conn, "SELECT * FROM \"" + table + "\" WHERE " + unconfirmed_where(cols) +
                                                   " LIMIT " + std::to_string(ROWS_PER_TABLE));
                    st.bind(1, uid);
                    while (st.executeStep()) rows.push_back(Row::from_statement(st));
                }
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    const Row& row = rows[i];
                    const std::int64_t id = row.integer("id").value_or(0);
                    // ExportStopped has to be caught inside the row loop: being a runtime_error,
                    // it would otherwise reach the table's handler, which counts one error and
                    // goes on to the next table.
                    try {
                        if (table == "health_treatment_birds" && !treatment_started(conn, row.integer("treatment_id"))) {
                            ex.delete_by_sync_id(table, text::trim(row.text("sync_id").value_or("")),
                                                 "tratamento ainda não iniciado/cancelado");
                            set_status(conn, table, id, true);
                            continue;
                        }
                        const Outcome o = ex.upload(table, id, ex.build_body(table, cols, row));
                        if (o == Outcome::Sent) {
                            set_status(conn, table, id, true);
                            ++r.pushed;
                        } else if (o == Outcome::NewerInCloud) {
                            // The cloud holds a newer write, which the next import brings over this
                            // one; confirmed, so that it does not hold a place among the rows to send.
                            set_status(conn, table, id, true);
                            ++r.skipped;
                        } else {
                            set_status(conn, table, id, false);
                            ++r.errors;
                        }
                    } catch (const ExportStopped&) {
                        sync_log()->warn("Sync push parado: a Cloud não respondeu ou recusou a sessão.");
                        stopped = true;
                        // Counts the row that failed and those after it: with 10 rows and a stop
                        // at index 3, that is 7. Their status is not touched, so they are selected
                        // again.
                        r.errors += static_cast<std::int64_t>(rows.size() - i);
                        break;
                    }
                }
            } catch (const std::exception& e) {
                // Another exception ends this table's loop but not the push. Rows not yet reached
                // keep their status, and the next table is tried.
                ++r.errors;
                sync_log()->error("Falha no sync push da tabela {}. {}", table, e.what());
            }
        }
        purge_confirmed_tombstones(conn, r);
    } catch (const std::exception& e) {
        ++r.errors;
        sync_log()->error("Falha no sync push. {}", e.what());
    }

    // Written after failed pushes too, even when the database could not be opened. last_error is
    // an empty string when nothing failed.
    _write_sync_state(env, Json{{"last_push_at", cloud_now()},
                                {"last_push_result", r.to_json()},
                                {"last_error", r.errors > 0 ? "Erro no envio para a Cloud" : ""}});
    return r;
}

}  // namespace tavrelin::cloud
