#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/database.h"

// Rows of the tables the health records read (species, birds, pairs, clutches,
// eggs), written with plain statements so health tests need no repository.
namespace tavrelin::testing {

struct HealthBird {
    std::optional<std::int64_t> collection_id{};
    std::string ring{};  // empty: no ring (NULL)
    std::string name{};
    std::string cage{};  // empty: no cage (NULL)
    std::string status = "Ativo";
};

std::int64_t health_add_species(const DatabaseManager& db, const std::string& name);
std::int64_t health_add_bird(const DatabaseManager& db, const HealthBird& bird);
std::int64_t health_add_pair(const DatabaseManager& db, std::optional<std::int64_t> collection_id,
                             std::int64_t male_bird_id, std::int64_t female_bird_id);
std::int64_t health_add_clutch(const DatabaseManager& db, std::optional<std::int64_t> collection_id,
                               std::int64_t pair_id, bool closed = false);
// An egg; empty texts are stored as NULL.
std::int64_t health_add_egg(const DatabaseManager& db, std::int64_t clutch_id, int egg_no,
                            const std::string& hatch_date = "", const std::string& ring = "",
                            const std::string& bird_status = "");
// Marks a row of one of the program's tables as deleted.
void health_mark_deleted(const DatabaseManager& db, const std::string& table, std::int64_t id);

}  // namespace tavrelin::testing
