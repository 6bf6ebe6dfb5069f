/*
 * Builds birds, pairs and clutches for service tests by filling model objects and handing them to
 * the repositories. PairsvcBuilder returns the stored ids, so a test goes from species to birds,
 * to a pair, to a clutch. The free egg functions make ClutchEgg values that are stored only once
 * they are passed to clutch(). Dates come from pairsvc_day, which counts from a fixed day.
 */
#include "support/pairsvc_support.h"

#include <chrono>

#include "shared/validation/validation.h"
#include "support/repo_birds_support.h"

namespace tavrelin::testing {

// Adding to sys_days counts real calendar days, so month ends are handled: offset 17 gives
// 2026-04-01 and offset -15 gives 2026-02-28. The clock is not read.
std::string pairsvc_day(int offset) {
    using namespace std::chrono;
    const sys_days today{year_month_day{year{2026}, March, day{15}}};
    return validation::format_iso_date(year_month_day{today + days{offset}});
}

// All three repositories work on the same database, so an id returned by one can be used with the
// others.
PairsvcBuilder::PairsvcBuilder(const DatabaseManager& db) : birds(db), pairs(db), clutches(db) {}

std::int64_t PairsvcBuilder::species(const std::string& name) const { return add_species(pairs.database(), name); }

std::int64_t PairsvcBuilder::bird(std::int64_t collection_id, const std::string& name, const std::string& sex,
                                  const std::string& ring, const std::string& cage, const std::string& status) const {
    Bird b = make_bird(collection_id, name, ring, sex, status);
    b.cage_no = cage;
    // The id is dereferenced unchecked, so this relies on create returning a record with its id
    // set.
    return *birds.create(b).id;
}

std::int64_t PairsvcBuilder::pair(std::int64_t collection_id, std::int64_t male, std::int64_t female,
                                  const std::string& start, bool active, const std::string& end,
                                  const std::string& cage) const {
    Pair p = make_pair(collection_id, male, female, start, active ? 1 : 0);
    p.end_date = end;
    p.cage_no = cage;
    return *pairs.create(p).id;
}

std::int64_t PairsvcBuilder::clutch(std::int64_t collection_id, std::int64_t pair_id, std::vector<ClutchEgg> eggs,
                                    bool closed, const std::string& lay_date) const {
    Clutch c;
    c.collection_id = collection_id;
    c.pair_id = pair_id;
    c.is_closed = closed ? 1 : 0;
    c.lay_date = lay_date;
    // Numbers of 1 or less are replaced by the place in the list, larger ones are kept: 1, 1, 5
    // becomes 1, 2, 5. An explicit 1 in third place therefore becomes 3.
    for (std::size_t i = 0; i < eggs.size(); ++i)
        if (eggs[i].egg_no <= 1) eggs[i].egg_no = static_cast<std::int64_t>(i) + 1;
    c.eggs = std::move(eggs);
    return *clutches.create(c).id;
}

std::string PairsvcBuilder::cage_of(std::int64_t bird_id) const {
    return scalar(pairs.database(), "SELECT cage_no FROM birds WHERE id = " + std::to_string(bird_id));
}

void PairsvcBuilder::delete_bird(std::int64_t bird_id) const { birds.delete_(bird_id); }

// The lay date is fixed at 2026-03-05, ten days before the base day, whatever hatch date is
// expected.
ClutchEgg pairsvc_due(const std::string& expected) {
    ClutchEgg e;
    e.lay_date = pairsvc_day(-10);
    e.expected_hatch_date = expected;
    return e;
}

ClutchEgg pairsvc_hatched(const std::string& hatch, const std::string& ring, const std::string& chick_status) {
    ClutchEgg e;
    e.hatch_date = hatch;
    e.ring_number = ring;
    e.bird_status = chick_status;
    return e;
}

ClutchEgg pairsvc_egg_status(const std::string& egg_status) {
    ClutchEgg e;
    e.egg_status = egg_status;
    return e;
}

}  // namespace tavrelin::testing
