#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/database.h"
#include "models/bird.h"
#include "models/pair.h"
#include "support/test_support.h"

// Small builders shared by the bird and pair repository tests.
namespace tavrelin::testing {

std::int64_t add_species(const DatabaseManager& db, const std::string& name);

Bird make_bird(std::int64_t collection_id, const std::string& name, const std::string& ring = "",
               const std::string& sex = "U", const std::string& status = "Ativa");

Pair make_pair(std::int64_t collection_id, std::int64_t male_id, std::int64_t female_id,
               const std::string& start_date = "", int is_active = 1);

// Inserts a clutch or an egg directly; the egg fields left empty stay NULL.
std::int64_t add_clutch(const DatabaseManager& db, std::int64_t collection_id, std::int64_t pair_id,
                        const std::string& lay_date = "");

struct EggData {
    std::string lay_date = "";
    std::string incubation_start = "";
    std::string expected_hatch_date = "";
    std::string hatch_date = "";
    std::string ring_number = "";
    std::string egg_status = "";
    std::string bird_status = "";
    std::string notes = "";
    std::string sex = "U";
};
std::int64_t add_egg(const DatabaseManager& db, std::int64_t clutch_id, int egg_no, const EggData& egg = {});

// Marks a row of one of the program's tables as a tombstone without the repositories.
void tombstone(const DatabaseManager& db, const std::string& table, std::int64_t id);

// A database made from an old-schema fixture and brought up to date by initialize().
DatabaseManager upgraded_database(const TempDir& dir, const std::string& fixture);

bool is_uuid_v4(const std::optional<std::string>& text);

}  // namespace tavrelin::testing
