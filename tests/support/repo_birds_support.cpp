/*
 * Supplies bird, pair, clutch and egg data for repository tests in two ways. The make functions
 * only fill a model object, which the test stores itself, while the add functions write a row at
 * once and return its id. Further helpers stamp a row as deleted, build an upgraded database from
 * an old script and check the form of a UUID.
 */
#include "support/repo_birds_support.h"

#include <filesystem>
#include <regex>
#include <stdexcept>

namespace tavrelin::testing {

namespace {
// Turns an empty text into NULL, so optional columns look unset and do not hold ''.
void bind_or_null(SQLite::Statement& st, int i, const std::string& v) {
    if (v.empty()) st.bind(i);
    else st.bind(i, v);
}
}  // namespace

std::int64_t add_species(const DatabaseManager& db, const std::string& name) { return insert_species(db, name); }

Bird make_bird(std::int64_t collection_id, const std::string& name, const std::string& ring, const std::string& sex,
               const std::string& status) {
    Bird b;
    b.collection_id = collection_id;
    b.name = name;
    b.ring_number = ring;
    b.sex = sex;
    b.status = status;
    return b;
}

Pair make_pair(std::int64_t collection_id, std::int64_t male_id, std::int64_t female_id,
               const std::string& start_date, int is_active) {
    Pair p;
    p.collection_id = collection_id;
    p.male_bird_id = male_id;
    p.female_bird_id = female_id;
    p.start_date = start_date;
    p.is_active = is_active;
    return p;
}

std::int64_t add_clutch(const DatabaseManager& db, std::int64_t collection_id, std::int64_t pair_id,
                        const std::string& lay_date) {
    auto conn = db.connect();
    SQLite::Statement st(conn, "INSERT INTO clutches (collection_id, pair_id, lay_date) VALUES (?, ?, ?)");
    st.bind(1, static_cast<std::int64_t>(collection_id));
    st.bind(2, static_cast<std::int64_t>(pair_id));
    bind_or_null(st, 3, lay_date);
    st.exec();
    return conn.getLastInsertRowid();
}

// An EggData left at its defaults gives a row with only the clutch, the number and sex "U" filled
// in.
std::int64_t add_egg(const DatabaseManager& db, std::int64_t clutch_id, int egg_no, const EggData& e) {
    auto conn = db.connect();
    SQLite::Statement st(conn,
                         "INSERT INTO clutch_eggs (clutch_id, egg_no, lay_date, incubation_start, expected_hatch_date,"
                         " hatch_date, ring_number, egg_status, bird_status, notes, sex)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, static_cast<std::int64_t>(clutch_id));
    st.bind(2, egg_no);
    bind_or_null(st, 3, e.lay_date);
    bind_or_null(st, 4, e.incubation_start);
    bind_or_null(st, 5, e.expected_hatch_date);
    bind_or_null(st, 6, e.hatch_date);
    bind_or_null(st, 7, e.ring_number);
    bind_or_null(st, 8, e.egg_status);
    bind_or_null(st, 9, e.bird_status);
    bind_or_null(st, 10, e.notes);
    // Sex skips the NULL helper, so an empty sex would be stored as ''.
    st.bind(11, e.sex);
    st.exec();
    return conn.getLastInsertRowid();
}

// The name is joined into the SQL text, so it has to match one of four tables in full. "birds"
// passes; "collections" throws before a connection is opened.
void tombstone(const DatabaseManager& db, const std::string& table, std::int64_t id) {
    static const std::regex known("^(birds|pairs|clutches|clutch_eggs)$");
    if (!std::regex_match(table, known)) throw std::invalid_argument("unknown table " + table);
    auto conn = db.connect();
    SQLite::Statement st(conn, "UPDATE " + table + " SET deleted_at = '2026-01-01T00:00:00' WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    st.exec();
}

// The order matters: SQLite creates a missing file but not its folder, and the old tables must be
// in the file before initialize() runs, or there would be nothing to upgrade.
DatabaseManager upgraded_database(const TempDir& dir, const std::string& fixture) {
    std::filesystem::create_directories(dir.paths().data_dir());
    run_script(dir.paths().db_path(), read_fixture(fixture));
    DatabaseManager db(dir.paths().db_path());
    db.initialize();
    return db;
}

// The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
// Upper-case digits and an absent text give false.
bool is_uuid_v4(const std::optional<std::string>& text) {
    static const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return text && std::regex_match(*text, v4);
}

}  // namespace tavrelin::testing
