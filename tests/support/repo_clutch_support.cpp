/*
 * Prepares species, birds and pairs for the clutch tests and checks the form of stored values. The
 * add functions hand SQL and values to one insert function, which binds them by type and returns
 * the new id. LegacyDb instead starts from a script with the old tables and then upgrades them,
 * and restart runs that same initialize step on rows a test has added.
 */
#include "support/repo_clutch_support.h"

#include <cctype>
#include <filesystem>

namespace tavrelin::testing::repo_clutch {

namespace {
// Runs the script before returning the path, so the old tables exist by the time DatabaseManager
// is built from that path.
std::filesystem::path legacy_db_path(const TempDir& dir) {
    std::filesystem::create_directories(dir.paths().data_dir());
    const auto path = dir.paths().db_path();
    run_script(path, read_fixture("repo_clutch_legacy.sql"));
    return path;
}
}  // namespace

// Members are built in the order they are declared, so dir is ready when legacy_db_path uses it.
// Declaring db before dir would break this.
LegacyDb::LegacyDb() : db(legacy_db_path(dir)) { db.initialize(); }

// Values are bound in list order from index 1, and one that holds no integer, double or string
// becomes NULL.
std::int64_t insert(const DatabaseManager& db, const std::string& sql_text, const std::vector<Value>& values) {
    auto conn = db.connect();
    SQLite::Statement st(conn, sql_text);
    int i = 1;
    for (const auto& v : values) {
        if (const auto* n = std::get_if<std::int64_t>(&v)) st.bind(i, static_cast<std::int64_t>(*n));
        else if (const auto* d = std::get_if<double>(&v)) st.bind(i, *d);
        else if (const auto* s = std::get_if<std::string>(&v)) st.bind(i, *s);
        else st.bind(i);
        ++i;
    }
    st.exec();
    return conn.getLastInsertRowid();
}

std::int64_t add_species(const DatabaseManager& db, const std::string& name) {
    return insert(db, "INSERT INTO collections (name) VALUES (?)", {Value{name}});
}

std::int64_t add_bird(const DatabaseManager& db, std::int64_t collection_id, const std::string& name,
                      std::optional<std::string> ring, const std::string& sex) {
    // The visual mutation is made from the name, so a bird called "Velha" gets "Velha mut".
    return insert(db,
                  "INSERT INTO birds (collection_id, name, ring_number, sex, species, mutation_visual) "
                  "VALUES (?, ?, ?, ?, ?, ?)",
                  {Value{collection_id}, Value{name}, ring ? Value{*ring} : Value{}, Value{sex},
                   Value{"Serinus canaria"}, Value{name + " mut"}});
}

std::int64_t add_pair(const DatabaseManager& db, std::int64_t collection_id, std::int64_t male, std::int64_t female) {
    return insert(db, "INSERT INTO pairs (collection_id, male_bird_id, female_bird_id) VALUES (?, ?, ?)",
                  {Value{collection_id}, Value{male}, Value{female}});
}

void restart(const DatabaseManager& db) { db.initialize(); }

// The length check comes first and makes the fixed positions below valid to read. Dashes must
// stand at 8, 13, 18 and 23 and nowhere else; position 14 holds the version and 19 the variant.
bool is_uuid_v4(const std::optional<std::string>& text) {
    if (!text || text->size() != 36) return false;
    const std::string& s = *text;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (s[i] == '-')) return false;
        if (!dash && !(std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    }
    return s[14] == '4' && std::string("89ab").find(s[19]) != std::string::npos;
}

// Checks the shape only, not the ranges: "2026-03-15 10:30:00" passes, as would a month of 99,
// while a "T" at position 10 fails.
bool is_utc_stamp(const std::string& text) {
    if (text.size() != 19) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 4 || i == 7) {
            if (c != '-') return false;
        } else if (i == 10) {
            if (c != ' ') return false;
        } else if (i == 13 || i == 16) {
            if (c != ':') return false;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace tavrelin::testing::repo_clutch
