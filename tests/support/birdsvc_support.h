#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "services/bird_service.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "support/event_log.h"
#include "support/test_support.h"

// A database with two species and the bird and money services wired as the
// program wires them, for the service tests.
namespace tavrelin::testing::birdsvc {

using testing::EventLog;

struct World {
    FrozenClock frozen{"2026-03-15 10:30:00"};
    TestDb t;
    std::int64_t species_a;
    std::int64_t species_b;
    // What the getter answers; set to nullopt or 0 for "no species".
    std::optional<std::int64_t> current;
    EventBus bus;
    EventLog log{bus};
    ExpenseService expenses;
    RevenueService revenues;
    BirdService birds;

    World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    SpeciesGetter getter();
    // A bird of the current species with that ring, through the service; the log is cleared.
    Bird add_bird(const std::string& ring, const std::string& sex = "U", const std::string& name = "");
    // An active pair written directly, with its own start date and last change.
    std::int64_t add_pair(std::int64_t male, std::int64_t female, const std::string& start_date,
                          const std::string& updated_at = "2024-01-01T00:00:00");
};

}  // namespace tavrelin::testing::birdsvc
