#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "repositories/bird_repository.h"
#include "repositories/pair_repository.h"
#include "services/clutch_service.h"
#include "support/event_log.h"
#include "support/test_support.h"

// A database with two species, a pair and the clutch service wired as the
// program wires it, for the clutch service tests.
namespace tavrelin::testing::clutchsvc {

using testing::EventLog;

struct Parent {
    std::string ring;
    std::string sex;
    std::string species_text;
    std::string mutation;
    std::string status = "Ativa";
};

struct World {
    FrozenClock frozen{"2026-03-15 10:30:00"};
    TestDb t;
    std::int64_t species_a;
    std::int64_t species_b;
    // What the getter answers; nullopt for "no species".
    std::optional<std::int64_t> current;
    EventBus bus;
    EventLog log{bus};
    BirdRepository bird_repo{t.db};
    PairRepository pair_repo{t.db};
    ClutchService clutches;
    std::int64_t male;
    std::int64_t female;
    std::int64_t pair;

    World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    SpeciesGetter getter();
    // Stored directly, no event; of the given species, else the current one.
    std::int64_t add_bird(const Parent& p, std::optional<std::int64_t> species = std::nullopt);
    std::int64_t add_pair(std::int64_t male_id, std::int64_t female_id,
                          std::optional<std::int64_t> species = std::nullopt);
    // An open clutch of the pair (the world's own by default) with these rows; the log is cleared.
    Clutch add_clutch(std::vector<ClutchEggData> eggs = {}, std::optional<std::int64_t> pair_id = std::nullopt);
    // The live birds of a species by id.
    std::vector<Bird> birds_of(std::int64_t species) const;
};

// An egg row holding a ring, a chick status and a hatch date.
ClutchEggData chick(const std::string& ring, const std::string& status, const std::string& hatch = "2024-03-19");
// Rows 1 to n from the given ones, the others empty.
std::vector<ClutchEggData> rows(std::initializer_list<std::pair<int, ClutchEggData>> at);

}  // namespace tavrelin::testing::clutchsvc
