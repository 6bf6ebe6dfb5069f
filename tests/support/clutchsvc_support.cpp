/*
 * Sets up two species and a breeding pair, then lets clutch tests add records around them. Birds
 * and pairs go straight to the repositories, while clutches go through the service. The service
 * and the helpers read the same selected species, so changing that field switches both.
 */
#include "support/clutchsvc_support.h"

#include <algorithm>

#include "core/events.h"

namespace tavrelin::testing::clutchsvc {

// Initialisers run in the order of the member declarations: current must be set before add_bird
// and add_pair read it.
World::World()
    : species_a(insert_species(t.db, "Canários")),
      species_b(insert_species(t.db, "Periquitos")),
      current(species_a),
      clutches(ClutchRepository(t.db), PairRepository(t.db), BirdRepository(t.db), bus, getter()),
      male(add_bird({"M-1", "M", "Canário macho", "Lutino"})),
      female(add_bird({"F-1", "F", "Canário fêmea", "Canela"})),
      pair(add_pair(male, female)) {}

// Reads current at each call. It holds this, so a copied world would still answer from the first.
SpeciesGetter World::getter() {
    return [this] { return current; };
}

// Pass a species when current is empty, since current is read without a check.
std::int64_t World::add_bird(const Parent& p, std::optional<std::int64_t> species) {
    Bird b;
    b.collection_id = species ? *species : *current;
    b.ring_number = p.ring;
    b.sex = p.sex;
    b.species = p.species_text;
    b.mutation_visual = p.mutation;
    b.status = p.status;
    return *bird_repo.create(b).id;
}

std::int64_t World::add_pair(std::int64_t male_id, std::int64_t female_id, std::optional<std::int64_t> species) {
    Pair p;
    p.collection_id = species ? *species : *current;
    p.male_bird_id = male_id;
    p.female_bird_id = female_id;
    return *pair_repo.create(p).id;
}

Clutch World::add_clutch(std::vector<ClutchEggData> eggs, std::optional<std::int64_t> pair_id) {
    ClutchData d;
    d.pair_id = pair_id ? *pair_id : pair;
    d.lay_date = "2024-03-01";
    d.eggs = std::move(eggs);
    Clutch c = clutches.create_clutch(d);
    log.take();
    return c;
}

std::vector<Bird> World::birds_of(std::int64_t species) const {
    auto conn = t.db.connect();
    SQLite::Statement st(conn, "SELECT * FROM birds WHERE collection_id = ? AND deleted_at IS NULL ORDER BY id");
    st.bind(1, static_cast<std::int64_t>(species));
    std::vector<Bird> out;
    while (st.executeStep()) out.push_back(Bird::from_statement(st));
    return out;
}

ClutchEggData chick(const std::string& ring, const std::string& status, const std::string& hatch) {
    ClutchEggData e;
    e.ring_number = ring;
    e.bird_status = status;
    e.hatch_date = hatch;
    return e;
}

// The answer has eight rows whatever is given, and row numbers must be 1 to 8. Number 3 lands at
// index 2; for a repeated number the last one stays.
std::vector<ClutchEggData> rows(std::initializer_list<std::pair<int, ClutchEggData>> at) {
    std::vector<ClutchEggData> out(8);
    for (const auto& [no, egg] : at) out[static_cast<std::size_t>(no - 1)] = egg;
    return out;
}

}  // namespace tavrelin::testing::clutchsvc
