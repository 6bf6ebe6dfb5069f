#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/cloud_config.h"
#include "core/database.h"
#include "support/fake_supabase.h"
#include "support/test_support.h"

namespace tavrelin::testing {

// One installation of the program: its own data folder (database, cloud
// settings pointing at the fake, sync state) and an initialised database.
struct Installation {
    TempDir data;
    TempDir keys;
    cloud::CloudEnv env;
    DatabaseManager db;

    explicit Installation(const FakeSupabase& fake);

    // A local write as the repositories make it: local "T" time, left pending.
    std::int64_t insert(const std::string& table, const nlohmann::ordered_json& values);
    void update(const std::string& table, std::int64_t id, const nlohmann::ordered_json& values);
    // The repositories' delete: a tombstone for a row the cloud may know.
    void remove(const std::string& table, std::int64_t id);
    std::string text(const std::string& table, std::int64_t id, const std::string& column) const;
    std::optional<std::int64_t> id_by_sync(const std::string& table, const std::string& sync_id) const;
};


}  // namespace tavrelin::testing
