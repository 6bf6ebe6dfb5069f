#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/row.h"
#include "support/test_support.h"

// Plain-SQL builders for the species and clutch tests, so they need no other
// repository. Rows are inserted without a sync id, as an older program or a
// row made since the last start would leave them.
namespace tavrelin::testing::repo_clutch {

// A database made by an early version of the program (fixture
// repo_clutch_legacy.sql: species "Canários" id 1; birds 1 Velho OLD-1, 2 Velha,
// 3 Cria OLD-3 child of 1 and 2; pair 1 of birds 1 and 2; clutch 1 "L-1" with
// eggs 1 and 2), then upgraded by initialize.
struct LegacyDb {
    TempDir dir;
    DatabaseManager db;
    LegacyDb();
};

// Runs one INSERT with bound values on its own connection; returns the new id.
std::int64_t insert(const DatabaseManager& db, const std::string& sql_text, const std::vector<Value>& values = {});

std::int64_t add_species(const DatabaseManager& db, const std::string& name);
std::int64_t add_bird(const DatabaseManager& db, std::int64_t collection_id, const std::string& name,
                      std::optional<std::string> ring = std::nullopt, const std::string& sex = "U");
std::int64_t add_pair(const DatabaseManager& db, std::int64_t collection_id, std::int64_t male, std::int64_t female);

// What the next start does to the rows: every row of the synchronised tables
// gets a sync id, so a later delete leaves tombstones.
void restart(const DatabaseManager& db);

// A version-4 UUID in lower-case canonical form.
bool is_uuid_v4(const std::optional<std::string>& text);

// "YYYY-MM-DD HH:MM:SS" (the database's UTC clock form).
bool is_utc_stamp(const std::string& text);

}  // namespace tavrelin::testing::repo_clutch
