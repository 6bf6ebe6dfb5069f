#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/cloud_config.h"
#include "core/database.h"
#include "models/auth_session.h"

// Bringing the local database into shape for a cloud account.
namespace tavrelin::cloud {

struct AttachResult {
    std::int64_t updated = 0, sync_ids = 0, adopted = 0, errors = 0;
    Json to_json() const;
};

struct LegacyPrepareResult {
    std::int64_t updated = 0, sync_ids = 0, adopted = 0, marked_pending = 0, errors = 0;
    Json to_json() const;
};

struct AutoPrepareResult {
    LegacyPrepareResult counters;
    bool already_done = false;
    // updated, sync_ids, marked_pending, errors, already_done (and adopted when it ran).
    Json to_json() const;
};

struct MarkPendingResult {
    std::int64_t marked = 0, errors = 0;
    std::string reason;
    Json to_json() const;
};

struct BackfillResult {
    std::int64_t marked = 0, errors = 0;
    Json to_json() const;
};

struct BootstrapCleanupResult {
    std::int64_t removed = 0;
    bool cloud_has_data = false;
    Json to_json() const;
};

// The app_settings entries of the engine (the table is created when missing).
// No value when the read failed.
std::optional<std::string> read_app_setting(const DatabaseManager& db, const std::string& key);
// Inserts or replaces; a failure is logged, not thrown.
// False (the failure logged) when the value could not be stored.
bool write_app_setting(const DatabaseManager& db, const std::string& key, const std::string& value);

std::string auto_prepare_key(const std::string& user_id);
std::string rebuild_after_restore_key(const std::string& user_id);

// Every row gets a sync id and the user's id; other accounts' live rows are adopted.
AttachResult attach_user_id_to_local_data(const DatabaseManager& db, const std::string& user_id);
// Attach, then every live row of the user pending with a fresh updated_at.
LegacyPrepareResult prepare_legacy_db_for_cloud(const DatabaseManager& db, const std::string& user_id);
// The rows new to the account (no sync id, no user id, or another account's)
// made pending with a fresh updated_at, then attach. Rows the account already
// holds keep their status and stamp: a fresh one would make them newer than
// every edit made elsewhere since they were imported or sent.
LegacyPrepareResult prepare_rows_new_to_account(const DatabaseManager& db, const std::string& user_id);
// prepare_rows_new_to_account once per database and user; a database born from
// the account's import has nothing to prepare.
AutoPrepareResult auto_prepare_legacy_db_for_cloud_once(const DatabaseManager& db, const CloudEnv& env,
                                                        const std::string& user_id);
// Every live row of the user pending, updated_at kept.
MarkPendingResult _mark_all_active_local_pending(const DatabaseManager& db, const std::string& user_id,
                                                 const std::string& reason);
// Once per installation (the sync-state file): every live row of the user pending.
BackfillResult _ensure_cloud_local_id_backfill_once(const DatabaseManager& db, const CloudEnv& env,
                                                    const std::string& user_id);
// Whether the user's cloud holds any record (the finance tables are not read);
// a table that cannot be read counts as empty.
bool _cloud_has_real_data(const CloudEnv& env, const std::optional<AuthSession>& session);
// Removes the lone empty species of a fresh installation when the cloud holds
// data. A delete the foreign keys refuse throws (the import counts it).
BootstrapCleanupResult cleanup_empty_bootstrap_collection_before_pull(const DatabaseManager& db, const CloudEnv& env,
                                                                      const std::optional<AuthSession>& session);

}  // namespace tavrelin::cloud
