#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/event_bus.h"
#include "models/clutch.h"
#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "repositories/pair_repository.h"

// Builders for the pair and alert service tests: birds, pairs and clutches are
// stored straight through the repositories, so a test can set up states the
// pair rules would refuse (two active pairs of one bird, a clutch left open).
namespace tavrelin::testing {

// The date `offset` days from 2026-03-15, the day the tests freeze the clock on.
std::string pairsvc_day(int offset);

struct PairsvcBuilder {
    explicit PairsvcBuilder(const DatabaseManager& db);

    std::int64_t species(const std::string& name) const;
    std::int64_t bird(std::int64_t collection_id, const std::string& name, const std::string& sex,
                      const std::string& ring = "", const std::string& cage = "",
                      const std::string& status = "Ativa") const;
    std::int64_t pair(std::int64_t collection_id, std::int64_t male, std::int64_t female,
                      const std::string& start = "", bool active = true, const std::string& end = "",
                      const std::string& cage = "") const;
    // The eggs take their numbers from their place in the list unless they carry one.
    std::int64_t clutch(std::int64_t collection_id, std::int64_t pair_id, std::vector<ClutchEgg> eggs = {},
                        bool closed = false, const std::string& lay_date = "") const;

    std::string cage_of(std::int64_t bird_id) const;  // "" when none
    void delete_bird(std::int64_t bird_id) const;

    BirdRepository birds;
    PairRepository pairs;
    ClutchRepository clutches;
};

// Egg builders; each leaves every other field empty.
ClutchEgg pairsvc_due(const std::string& expected);
ClutchEgg pairsvc_hatched(const std::string& hatch, const std::string& ring = "",
                          const std::string& chick_status = "Nasceu");
ClutchEgg pairsvc_egg_status(const std::string& egg_status);


}  // namespace tavrelin::testing
