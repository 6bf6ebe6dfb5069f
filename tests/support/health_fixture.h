#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/event_bus.h"
#include "core/events.h"
#include "services/health_service.h"
#include "support/health_rows.h"
#include "support/test_support.h"

namespace tavrelin::testing {

// A health service on a fresh database with the clock frozen on 2026-03-15,
// a settable current species and a count of health_changed events.
class HealthTest : public ::testing::Test {
protected:
    HealthTest() {
        bus.subscribe(events::HEALTH_CHANGED, [this](const EventArg&) { ++events_seen; });
    }

    // An individual treatment of one bird; other fields as given.
    std::int64_t individual(std::int64_t bird_id, const std::string& name, const std::string& start = "",
                            const std::string& end = "", const std::string& product = "") {
        TreatmentPayload p;
        p.name = name;
        p.bird_id = bird_id;
        p.start_date = start;
        p.end_date = end;
        p.product_name = product;
        return service.create_treatment(p);
    }

    std::string field(const std::string& table, std::int64_t id, const std::string& column) {
        return scalar(t.db, "SELECT " + column + " FROM " + table + " WHERE id = " + std::to_string(id));
    }

    FrozenClock clock{"2026-03-15 10:30:00"};
    TestDb t;
    EventBus bus;
    std::optional<std::int64_t> current_species;
    int events_seen = 0;
    HealthService service{t.db, &bus, [this] { return current_species; }};
};

}  // namespace tavrelin::testing
