#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/health_product_data.h"
#include "services/money_service.h"
#include "services/pair_service.h"
#include "services/treatment_payload.h"

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::testing {

// A bird's record with the fields a test names: BirdSpec().name("Sol").ring("PT-1").cage("A1").
class BirdSpec {
public:
    BirdSpec& name(const std::string& v) { return set(&BirdData::name, v); }
    BirdSpec& ring(const std::string& v) { return set(&BirdData::ring_number, v); }
    BirdSpec& sex(const std::string& v) { return set(&BirdData::sex, v); }
    BirdSpec& status(const std::string& v) { return set(&BirdData::status, v); }
    BirdSpec& cage(const std::string& v) { return set(&BirdData::cage_no, v); }
    BirdSpec& species(const std::string& v) { return set(&BirdData::species, v); }
    BirdSpec& sold(const std::string& price, const std::string& date) {
        data_.sale_price = MoneyInput(price);
        return set(&BirdData::sale_date, date);
    }
    operator const BirdData&() const { return data_; }

private:
    BirdSpec& set(std::string BirdData::*field, const std::string& v) {
        data_.*field = v;
        return *this;
    }
    BirdData data_;
};

// Seeds a context's data through its services, so their rules run and their events fire; every
// call gives back the new row's id.
class TestData {
public:
    explicit TestData(AppContext& context) : context_(context) {}

    // A new species; the current one stays current, as the service leaves it.
    std::int64_t species(const std::string& name);
    // A new species made the current one.
    std::int64_t current_species(const std::string& name);

    // A bird of the current species as given.
    Bird bird(const BirdData& data);
    // A canary with a ring, a sex, a name and a status (a sold one gets a price and a date).
    std::int64_t bird(const std::string& ring, const std::string& sex, const std::string& name = "",
                      const std::string& status = "Ativa");
    // A bird whose ring and sex are set over `data`.
    Bird full_bird(const std::string& ring, const std::string& sex = "M", BirdData data = {});

    std::int64_t pair(const PairData& data);
    std::int64_t pair(std::int64_t male, std::int64_t female, const std::string& start = "2026-01-10");
    std::int64_t pair(const Bird& male, const Bird& female, const std::string& start = "2025-05-01");
    void end_pair(std::int64_t pair_id, const std::string& end = "2026-02-01");

    std::int64_t clutch(const ClutchData& data);
    std::int64_t clutch(std::int64_t pair_id, std::vector<ClutchEggData> eggs = {}, bool closed = false,
                        const std::string& lay = "2026-03-01");
    // An egg row: its lay date, hatch date, ring and chick status (the others empty).
    static ClutchEggData egg(const std::string& lay, const std::string& hatch = "", const std::string& ring = "",
                             const std::string& bird_status = "");

    // A money entry's fields (the amount as a number).
    static MoneyEntryData money(const std::string& date, const std::string& category, double amount,
                                const std::string& description = "");
    std::int64_t expense(const MoneyEntryData& data);
    std::int64_t revenue(const MoneyEntryData& data);

    std::int64_t product(const HealthProductData& data);
    // A product with its default dose, duration and a twice-a-day frequency.
    std::int64_t product(const std::string& name, const std::string& dose, const std::string& duration);
    std::int64_t treatment(const TreatmentPayload& payload);
    // A treatment of one bird.
    std::int64_t treatment(std::int64_t bird, const std::string& name, bool scheduled = false);

private:
    AppContext& context_;
};

}  // namespace tavrelin::testing
