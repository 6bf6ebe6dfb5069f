/*
 * Inserts the birds, pairs, clutches and eggs that money tests refer to. The add functions only
 * supply SQL text and a list of arguments; the shared insert function binds them, runs the
 * statement and returns the row id. Ids flow from species to birds, then to pairs, clutches and
 * eggs. tombstone sends an UPDATE through the same function.
 */
#include "support/money_test_data.h"

#include <initializer_list>
#include <variant>

namespace tavrelin::testing::money {

namespace {

using Arg = std::variant<std::monostate, std::int64_t, std::string>;

// An absent optional becomes the monostate alternative, which insert binds as NULL. A present but
// empty string stays an empty string.
Arg opt(const std::optional<std::string>& v) { return v ? Arg{*v} : Arg{}; }

// Arguments are bound by position, so their order must follow the question marks in the SQL text.
// For {species, name, opt(ring), opt(status)} the species gets index 1 and the status index 4,
// since SQLite counts parameters from 1.
std::int64_t insert(const DatabaseManager& db, const std::string& sql_text, std::initializer_list<Arg> args) {
    auto conn = db.connect();
    SQLite::Statement st(conn, sql_text);
    int i = 1;
    for (const auto& a : args) {
        if (const auto* n = std::get_if<std::int64_t>(&a)) st.bind(i, static_cast<std::int64_t>(*n));
        else if (const auto* s = std::get_if<std::string>(&a)) st.bind(i, *s);
        else st.bind(i);
        ++i;
    }
    st.exec();
    return conn.getLastInsertRowid();
}

}  // namespace

std::int64_t add_species(const DatabaseManager& db, const std::string& name) {
    return insert(db, "INSERT INTO collections (name) VALUES (?)", {name});
}

std::int64_t add_bird(const DatabaseManager& db, std::int64_t species, const std::string& name,
                      const std::optional<std::string>& ring, const std::optional<std::string>& status) {
    return insert(db, "INSERT INTO birds (collection_id, name, ring_number, status) VALUES (?, ?, ?, ?)",
                  {species, name, opt(ring), opt(status)});
}

// The row id from insert is dropped, as callers refer to parents through the bird's id.
void add_parents(const DatabaseManager& db, std::int64_t bird, std::int64_t father, std::int64_t mother) {
    insert(db, "INSERT INTO bird_parents (bird_id, father_bird_id, mother_bird_id) VALUES (?, ?, ?)",
           {bird, father, mother});
}

std::int64_t add_pair(const DatabaseManager& db, std::int64_t species, std::int64_t male, std::int64_t female) {
    return insert(db, "INSERT INTO pairs (collection_id, male_bird_id, female_bird_id) VALUES (?, ?, ?)",
                  {species, male, female});
}

std::int64_t add_clutch(const DatabaseManager& db, std::int64_t species, std::int64_t pair,
                        const std::optional<std::string>& ninhada_no, const std::optional<std::string>& reg_number,
                        const std::optional<std::string>& lay_date) {
    return insert(db,
                  "INSERT INTO clutches (collection_id, pair_id, ninhada_no, reg_number, lay_date) "
                  "VALUES (?, ?, ?, ?, ?)",
                  {species, pair, opt(ninhada_no), opt(reg_number), opt(lay_date)});
}

std::int64_t add_egg(const DatabaseManager& db, std::int64_t clutch, int egg_no,
                     const std::optional<std::string>& ring) {
    return insert(db, "INSERT INTO clutch_eggs (clutch_id, egg_no, ring_number) VALUES (?, ?, ?)",
                  {clutch, static_cast<std::int64_t>(egg_no), opt(ring)});
}

// The table name is part of the SQL text because only values can be bound; the id is the single
// argument. The value insert returns is ignored, since an UPDATE creates no row.
void tombstone(const DatabaseManager& db, const std::string& table, std::int64_t id) {
    insert(db, "UPDATE " + table + " SET deleted_at = '2026-01-01T00:00:00' WHERE id = ?", {id});
}

}  // namespace tavrelin::testing::money
