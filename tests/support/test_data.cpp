/*
 * Builds test records by filling the services' own input structs and passing them to the services
 * of one AppContext. The short overloads take a few plain values, fill a struct and hand it to the
 * overload that takes the full struct, so each kind of row has one call into its service. Rows
 * depend on each other by id: birds come before their pair, and a pair before its clutch. The
 * context is held by reference and must outlive this object.
 */
#include "support/test_data.h"

#include <utility>

#include "core/app_context.h"
#include "services/collection_service.h"
#include "services/expense_service.h"
#include "services/health_service.h"
#include "services/revenue_service.h"

namespace tavrelin::testing {

std::int64_t TestData::current_species(const std::string& name) {
    const std::int64_t id = species(name);
    // Set after creation, so birds added from here on belong to the new species.
    context_.current_collection_id = id;
    return id;
}

std::int64_t TestData::species(const std::string& name) {
    // Relies on the service returning the record with its id filled in; the other creators that
    // dereference an id do the same.
    return *context_.collection_service->create_collection(name).id;
}

Bird TestData::bird(const BirdData& data) { return context_.bird_service->create_bird(data); }

std::int64_t TestData::bird(const std::string& ring, const std::string& sex, const std::string& name,
                            const std::string& status) {
    BirdSpec spec;
    spec.ring(ring).sex(sex).name(name).status(status).species("Canário");
    // A sold bird gets price "10" and date "2026-02-01"; with other statuses both fields keep
    // their defaults.
    if (status == "Vendida") spec.sold("10", "2026-02-01");
    // BirdSpec converts to const BirdData&, which selects the overload returning the whole Bird.
    return *bird(spec).id;
}

// data is taken by value, so the caller's copy is untouched; a ring or sex already in it is
// overwritten.
Bird TestData::full_bird(const std::string& ring, const std::string& sex, BirdData data) {
    data.ring_number = ring;
    data.sex = sex;
    return bird(data);
}

std::int64_t TestData::pair(const PairData& data) { return *context_.pair_service->create_pair(data).id; }

std::int64_t TestData::pair(std::int64_t male, std::int64_t female, const std::string& start) {
    PairData d;
    d.male_bird_id = male;
    d.female_bird_id = female;
    d.start_date = start;
    return pair(d);
}

std::int64_t TestData::pair(const Bird& male, const Bird& female, const std::string& start) {
    // Both birds must have been saved, since their ids are dereferenced. The default start here is
    // 2025-05-01, while the overload taking ids defaults to 2026-01-10.
    return pair(*male.id, *female.id, start);
}

void TestData::end_pair(std::int64_t pair_id, const std::string& end) {
    context_.pair_service->terminate_pair(pair_id, end);
}

std::int64_t TestData::clutch(const ClutchData& data) { return *context_.clutch_service->create_clutch(data).id; }

std::int64_t TestData::clutch(std::int64_t pair_id, std::vector<ClutchEggData> eggs, bool closed,
                              const std::string& lay) {
    ClutchData d;
    d.pair_id = pair_id;
    d.lay_date = lay;
    // The eggs keep their own lay dates; the clutch's date is not copied into them.
    d.eggs = std::move(eggs);
    d.is_closed = closed;
    return clutch(d);
}

ClutchEggData TestData::egg(const std::string& lay, const std::string& hatch, const std::string& ring,
                            const std::string& bird_status) {
    ClutchEggData e;
    e.lay_date = lay;
    e.hatch_date = hatch;
    e.ring_number = ring;
    e.bird_status = bird_status;
    return e;
}

// Saves nothing: the same struct can be passed to expense() or revenue().
MoneyEntryData TestData::money(const std::string& date, const std::string& category, double amount,
                               const std::string& description) {
    MoneyEntryData d;
    d.entry_date = date;
    d.category = category;
    d.amount = amount;
    d.description = description;
    return d;
}

std::int64_t TestData::expense(const MoneyEntryData& data) {
    return *context_.expense_service->create_expense(data).id;
}

std::int64_t TestData::revenue(const MoneyEntryData& data) {
    return *context_.revenue_service->create_revenue(data).id;
}

std::int64_t TestData::product(const HealthProductData& data) { return context_.health_service->save_product(data); }

std::int64_t TestData::product(const std::string& name, const std::string& dose, const std::string& duration) {
    HealthProductData p;
    p.name = name;
    p.default_dose = dose;
    p.default_duration_days = duration;
    // Fixed for products made from plain values; pass a HealthProductData to use another
    // frequency.
    p.default_frequency = "2x/dia";
    return product(p);
}

std::int64_t TestData::treatment(const TreatmentPayload& payload) {
    return context_.health_service->create_treatment(payload);
}

std::int64_t TestData::treatment(std::int64_t bird, const std::string& name, bool scheduled) {
    // Fields not set below keep the payload's defaults.
    TreatmentPayload p;
    p.name = name;
    p.bird_id = bird;
    p.schedule_enabled = scheduled;
    return treatment(p);
}

}  // namespace tavrelin::testing
