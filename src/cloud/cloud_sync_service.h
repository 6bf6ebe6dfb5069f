#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/cloud_config.h"
#include "core/database.h"
#include "models/auth_session.h"

// The synchronisation engine: export of local changes, import of the cloud's,
// and the rebuild of the cloud after a restore. Qt-free; nothing here throws
// for a failed request: failures are counted in `errors` and logged.
namespace tavrelin::cloud {

struct PushResult {
    std::int64_t pushed = 0, errors = 0, skipped = 0, prepared = 0, purged = 0, local_id_backfill = 0,
                 forced_pending = 0;
    Json to_json() const;
};

struct PullResult {
    std::int64_t pulled = 0, errors = 0, skipped = 0, bootstrap_removed = 0;
    Json to_json() const;
};

struct RebuildResult {
    std::int64_t deleted = 0, prepared = 0, pushed = 0, errors = 0;
    Json to_json() const;
};

struct CloudDeleteResult {
    std::int64_t deleted = 0, errors = 0;
};

// Sends the user's new, changed and deleted rows. Does nothing (all counters 0,
// no sync state written) unless the cloud is switched on and a session is given.
PushResult sync_push(const DatabaseManager& db, const std::optional<AuthSession>& session, const CloudEnv& env);

// Brings the user's cloud rows into the local database, under the same switch.
PullResult sync_pull(const DatabaseManager& db, const std::optional<AuthSession>& session, const CloudEnv& env);

// Records that the cloud is to be rebuilt from this (restored) database.
bool mark_cloud_rebuild_after_restore(const DatabaseManager& db, const std::string& user_id);

// Carries out a pending rebuild for the session's user; no value when none was
// pending. The request stays pending until the cloud deletions have succeeded.
std::optional<RebuildResult> handle_pending_cloud_rebuild_after_restore(const DatabaseManager& db,
                                                                        const std::optional<AuthSession>& session,
                                                                        const CloudEnv& env);

RebuildResult rebuild_cloud_from_local(const DatabaseManager& db, const std::optional<AuthSession>& session,
                                       const CloudEnv& env);
CloudDeleteResult delete_cloud_user_data(const std::optional<AuthSession>& session, const CloudEnv& env);

}  // namespace tavrelin::cloud
