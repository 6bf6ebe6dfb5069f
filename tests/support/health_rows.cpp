/*
 * Writes test rows for health records directly in SQL. Each health_add function that opens a
 * connection prepares one INSERT, binds its values and returns the new row id, which the caller
 * passes on: bird ids go into a pair, the pair id into a clutch, the clutch id into an egg. Empty
 * texts and absent ids pass through two small binding helpers that turn them into NULL.
 * health_mark_deleted works on rows already there and sets their deleted_at.
 */
#include "support/health_rows.h"

#include <stdexcept>

#include "support/test_support.h"

namespace tavrelin::testing {

namespace {

// Calling bind with only an index binds NULL, so an empty text is stored as a missing value and
// not as ''.
void bind_or_null(SQLite::Statement& st, int i, const std::string& v) {
    if (v.empty()) st.bind(i);
    else st.bind(i, v);
}

void bind_id(SQLite::Statement& st, int i, std::optional<std::int64_t> v) {
    if (v) st.bind(i, static_cast<std::int64_t>(*v));
    else st.bind(i);
}

}  // namespace

std::int64_t health_add_species(const DatabaseManager& db, const std::string& name) { return insert_species(db, name); }

// The status is bound as it is, so an empty status is stored as '' while an empty ring, name or
// cage becomes NULL.
std::int64_t health_add_bird(const DatabaseManager& db, const HealthBird& bird) {
    auto conn = db.connect();
    SQLite::Statement st(conn,
                         "INSERT INTO birds (collection_id, ring_number, name, cage_no, status, species) "
                         "VALUES (?, ?, ?, ?, ?, 'Canário')");
    bind_id(st, 1, bird.collection_id);
    bind_or_null(st, 2, bird.ring);
    bind_or_null(st, 3, bird.name);
    bind_or_null(st, 4, bird.cage);
    st.bind(5, bird.status);
    st.exec();
    // SQLite keeps the last row id per connection, so it has to be read from the connection that
    // ran the insert.
    return conn.getLastInsertRowid();
}

std::int64_t health_add_pair(const DatabaseManager& db, std::optional<std::int64_t> collection_id,
                             std::int64_t male_bird_id, std::int64_t female_bird_id) {
    auto conn = db.connect();
    SQLite::Statement st(conn, "INSERT INTO pairs (collection_id, male_bird_id, female_bird_id) VALUES (?, ?, ?)");
    bind_id(st, 1, collection_id);
    st.bind(2, static_cast<std::int64_t>(male_bird_id));
    st.bind(3, static_cast<std::int64_t>(female_bird_id));
    st.exec();
    return conn.getLastInsertRowid();
}

std::int64_t health_add_clutch(const DatabaseManager& db, std::optional<std::int64_t> collection_id,
                               std::int64_t pair_id, bool closed) {
    auto conn = db.connect();
    SQLite::Statement st(conn, "INSERT INTO clutches (collection_id, pair_id, is_closed) VALUES (?, ?, ?)");
    bind_id(st, 1, collection_id);
    st.bind(2, static_cast<std::int64_t>(pair_id));
    st.bind(3, closed ? 1 : 0);
    st.exec();
    return conn.getLastInsertRowid();
}

std::int64_t health_add_egg(const DatabaseManager& db, std::int64_t clutch_id, int egg_no,
                            const std::string& hatch_date, const std::string& ring, const std::string& bird_status) {
    auto conn = db.connect();
    SQLite::Statement st(conn,
                         "INSERT INTO clutch_eggs (clutch_id, egg_no, hatch_date, ring_number, bird_status) "
                         "VALUES (?, ?, ?, ?, ?)");
    st.bind(1, static_cast<std::int64_t>(clutch_id));
    st.bind(2, egg_no);
    bind_or_null(st, 3, hatch_date);
    bind_or_null(st, 4, ring);
    bind_or_null(st, 5, bird_status);
    st.exec();
    return conn.getLastInsertRowid();
}

// A placeholder can stand for a value but not for a table name, so the name is joined into the SQL
// text and must first match the list exactly. An unknown name throws before a connection is
// opened. An id without a row changes nothing and raises no error.
void health_mark_deleted(const DatabaseManager& db, const std::string& table, std::int64_t id) {
    static const char* const TABLES[] = {"collections", "birds",          "pairs",
                                         "clutches",    "clutch_eggs",    "health_products",
                                         "health_treatments", "health_treatment_birds"};
    bool known = false;
    for (const char* t : TABLES) known = known || table == t;
    if (!known) throw std::invalid_argument("unknown table " + table);
    auto conn = db.connect();
    SQLite::Statement st(conn, "UPDATE " + table + " SET deleted_at = '2026-01-01T00:00:00' WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    st.exec();
}

}  // namespace tavrelin::testing
