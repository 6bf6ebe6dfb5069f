/*
 * Empties one user's cloud tables and fills them again from the local database. The deletions run
 * first, then the local rows are prepared, then sync_push sends them; the counters of the three
 * steps are added into one RebuildResult, which is also written to the sync state file. A restore
 * only sets a per-user setting, and the handler for pending rebuilds later reads it and starts the
 * same sequence.
 */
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

Json RebuildResult::to_json() const {
    return Json{{"deleted", deleted}, {"prepared", prepared}, {"pushed", pushed}, {"errors", errors}};
}

// The id is trimmed here and in the handler alike, so " 7 " and "7" lead to the same setting key.
// A blank id stores nothing and returns false.
bool mark_cloud_rebuild_after_restore(const DatabaseManager& db, const std::string& user_id) {
    const std::string uid = text::trim(user_id);
    if (uid.empty()) return false;
    return write_app_setting(db, rebuild_after_restore_key(uid), "1");
}

CloudDeleteResult delete_cloud_user_data(const std::optional<AuthSession>& session, const CloudEnv& env) {
    CloudDeleteResult r;
    if (!session || text::trim(session->user_id).empty()) return r;
    const std::string query = query_by_user(text::trim(session->user_id));
    // Children go before their parents, so no row is deleted while rows of another table still
    // refer to it. A failed table is counted and the loop goes on. The counters count tables, not
    // rows: with one refusal among five tables, deleted is 4 and errors is 1.
    for (const auto& table : sync_tables_children_first()) {
        try {
            const RestResult res = _request_as_user(env, "DELETE", cloud_table_name(table), *session, Json(), query);
            if (res.ok) {
                ++r.deleted;
            } else {
                ++r.errors;
                sync_log()->warn("Falha ao apagar {} da Cloud durante reconstrução: {}", table, json_text(res.reply));
            }
        } catch (const std::exception& e) {
            ++r.errors;
            sync_log()->error("Erro ao apagar {} da Cloud durante reconstrução. {}", table, e.what());
        }
    }
    return r;
}

namespace {

// The rebuild; `deletions_done` runs once every cloud table was emptied.
template <class F>
RebuildResult rebuild(const DatabaseManager& db, const std::optional<AuthSession>& session, const CloudEnv& env,
                      F&& deletions_done) {
    RebuildResult r;
    if (!session || text::trim(session->user_id).empty()) {
        // A missing user counts as an error here, whereas the handler for pending rebuilds returns
        // no value in that case.
        r.errors = 1;
        return r;
    }
    const std::string uid = text::trim(session->user_id);
    const CloudDeleteResult del = delete_cloud_user_data(session, env);
    r.deleted = del.deleted;
    r.errors += del.errors;
    // One failed table is enough to skip the callback. The prepare and push steps run either way.
    if (del.errors == 0) deletions_done();
    // Has to come before sync_push, which then works on the prepared rows.
    const LegacyPrepareResult prep = prepare_legacy_db_for_cloud(db, uid);
    r.prepared = prep.updated + prep.sync_ids + prep.marked_pending;
    r.errors += prep.errors;
    const PushResult push = sync_push(db, session, env);
    r.pushed = push.pushed;
    r.errors += push.errors;
    _write_sync_state(env, Json{{"last_rebuild_at", cloud_now()}, {"last_rebuild_result", r.to_json()}});
    return r;
}

}  // namespace

RebuildResult rebuild_cloud_from_local(const DatabaseManager& db, const std::optional<AuthSession>& session,
                                       const CloudEnv& env) {
    return rebuild(db, session, env, [] {});
}

std::optional<RebuildResult> handle_pending_cloud_rebuild_after_restore(const DatabaseManager& db,
                                                                        const std::optional<AuthSession>& session,
                                                                        const CloudEnv& env) {
    if (!session || text::trim(session->user_id).empty()) return std::nullopt;
    const std::string key = rebuild_after_restore_key(text::trim(session->user_id));
    try {
        const auto flag = read_app_setting(db, key);
        // An absent setting and any value other than "1" both mean that nothing is pending; the
        // callback below writes "" to end the request.
        if (!flag || *flag != "1") return std::nullopt;
        sync_log()->info("Restauro com Cloud ligada detetado; a reconstruir Cloud a partir deste PC.");
        // Taken only once the cloud copy is gone: an offline start leaves it pending for the next one.
        return rebuild(db, session, env, [&] { write_app_setting(db, key, ""); });
    } catch (const std::exception& e) {
        sync_log()->error("Falha ao processar reconstrução Cloud pós-restauro. {}", e.what());
        RebuildResult r;
        r.errors = 1;
        return r;
    }
}

}  // namespace tavrelin::cloud
