/*
 * Sets up the world a bird service test runs in: the species rows go in first, then the services
 * are built on the same database, event bus and source of the current species. Birds are added
 * through the service, while pairs are inserted with plain SQL so that a test can choose their
 * dates.
 */
#include "support/birdsvc_support.h"

#include "core/events.h"
#include "repositories/bird_repository.h"

namespace tavrelin::testing::birdsvc {

World::World()
    : species_a(insert_species(t.db, "Canários")),
      species_b(insert_species(t.db, "Periquitos")),
      current(species_a),
      expenses(ExpenseRepository(t.db), bus, getter()),
      revenues(RevenueRepository(t.db), bus, getter()),
      birds(BirdRepository(t.db), bus, getter(), &expenses, &revenues) {}

SpeciesGetter World::getter() {
    // Captures this, so a later change to `current` is seen on the next call.
    return [this] { return current; };
}

Bird World::add_bird(const std::string& ring, const std::string& sex, const std::string& name) {
    BirdData d;
    d.ring_number = ring;
    d.sex = sex;
    d.name = name;
    Bird b = birds.create_bird(d);
    log.take();
    return b;
}

std::int64_t World::add_pair(std::int64_t male, std::int64_t female, const std::string& start_date,
                             const std::string& updated_at) {
    auto conn = t.db.connect();
    SQLite::Statement st(conn,
                         "INSERT INTO pairs (collection_id, male_bird_id, female_bird_id, start_date, is_active,"
                         " updated_at, sync_id) VALUES (?, ?, ?, ?, 1, ?, lower(hex(randomblob(16))))");
    // `current` must hold a value here; it is dereferenced without a test.
    st.bind(1, static_cast<std::int64_t>(*current));
    st.bind(2, static_cast<std::int64_t>(male));
    st.bind(3, static_cast<std::int64_t>(female));
    // Binding without a value stores NULL, so an empty start date means none.
    if (start_date.empty()) st.bind(4);
    else st.bind(4, start_date);
    st.bind(5, updated_at);
    st.exec();
    return conn.getLastInsertRowid();
}

}  // namespace tavrelin::testing::birdsvc
