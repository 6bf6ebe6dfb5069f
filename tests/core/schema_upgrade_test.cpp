/*
 * Builds database files in an old or deliberately altered state, runs
 * DatabaseManager::initialize() on them and checks what the upgrade leaves behind. Checks mostly
 * go through separate plain SQLite connections, so they see what is committed in the file and not
 * the manager's own view. Old layouts come from SQL fixtures loaded through OldDb, while TestDb
 * supplies a current database that a test can damage before starting it again. The failure cases
 * install hooks that throw inside an index step, then compare full text dumps taken before and
 * after to prove whether the upgrade was rolled back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

#include "core/schema.h"
#include "repositories/sync_delete_helper.h"
#include "support/log_capture.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

// One column as SQLite reports it. Types and defaults are kept as text, so a default is its SQL
// expression and not its value: a text default keeps its quotes.
struct ColumnInfo {
    std::string name;
    std::string type;
    std::optional<std::string> dflt;
    // Comparing vectors of these checks name, type, default and position at once.
    bool operator==(const ColumnInfo&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print readable
// columns when a comparison fails.
void PrintTo(const ColumnInfo& c, std::ostream* os) {
    *os << c.name << " " << c.type << (c.dflt ? " DEFAULT " + *c.dflt : "");
}

// A database file in its own folder, not yet initialised.
struct OldDb {
    // Member order matters: path is built from dir and db from path. Destruction runs in reverse,
    // so the manager goes away before its folder does.
    TempDir dir;
    fs::path path = dir.path() / "app.db";
    DatabaseManager db{path};
    // The script runs after db has been constructed but before initialize(), which each test calls
    // itself. An empty fixture name runs no script.
    explicit OldDb(const std::string& fixture) {
        if (!fixture.empty()) run_script(path, read_fixture(fixture));
    }
};

// OPEN_READWRITE without OPEN_CREATE makes a wrong path throw instead of quietly creating an empty
// database that would then be compared.
SQLite::Database plain(const fs::path& p) { return SQLite::Database(p.string(), SQLite::OPEN_READWRITE); }

// Rows come back in the table's column order, which the tests rely on to check that new columns
// land at the end. A table that does not exist gives an empty vector, not an error.
std::vector<ColumnInfo> column_info(const fs::path& p, const std::string& table) {
    auto conn = plain(p);
    std::vector<ColumnInfo> out;
    SQLite::Statement st(conn, "SELECT name, type, dflt_value FROM pragma_table_info(?)");
    st.bind(1, table);
    while (st.executeStep())
        out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(),
                       st.getColumn(2).isNull() ? std::nullopt : std::optional(st.getColumn(2).getString())});
    return out;
}

std::vector<std::string> names(const std::vector<ColumnInfo>& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(c.name);
    return out;
}

// Reads only the first column of each row, so tests join several values with || in SQL. NULL
// becomes "<NULL>", and since || with a NULL operand is itself NULL, one missing part turns the
// whole joined text into "<NULL>".
std::vector<std::string> strings(const fs::path& p, const std::string& sql_text) {
    auto conn = plain(p);
    SQLite::Statement st(conn, sql_text);
    std::vector<std::string> out;
    while (st.executeStep()) out.push_back(st.getColumn(0).isNull() ? "<NULL>" : st.getColumn(0).getString());
    return out;
}

std::vector<std::string> user_tables(const fs::path& p) {
    return strings(p, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

// Every table's definition and every row, as text; columns named in skip are left out.
std::string dump(const fs::path& p, const std::set<std::string>& skip = {}) {
    auto conn = plain(p);
    std::string out;
    std::vector<std::string> tables;
    {
        // The schema text goes in first, so an added column or index changes the dump even if no
        // row does. Table names are collected here and read after this statement is finished.
        SQLite::Statement st(conn, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
        while (st.executeStep()) {
            out += st.getColumn(0).getString() + " " + st.getColumn(1).getString() + ": " +
                   st.getColumn(2).getString() + "\n";
            if (st.getColumn(0).getString() == "table") tables.push_back(st.getColumn(1).getString());
        }
    }
    for (const auto& t : tables) {
        // A fixed rowid order keeps two dumps of the same data equal. It also means that this
        // helper works only for tables that have a rowid.
        SQLite::Statement st(conn, "SELECT * FROM \"" + t + "\" ORDER BY rowid");
        while (st.executeStep()) {
            out += t + ":";
            for (int i = 0; i < st.getColumnCount(); ++i) {
                // Entries in skip have the form table.column, for example "app_meta.updated_at". A
                // skipped column is missing from the row text but still appears in the schema
                // part.
                if (skip.count(t + "." + st.getColumnName(i))) continue;
                out += " " + std::string(st.getColumnName(i)) + "=" +
                       (st.getColumn(i).isNull() ? "<NULL>" : st.getColumn(i).getString());
            }
            out += "\n";
        }
    }
    return out;
}

// Lowercase hex only, with the version digit 4 opening the third group and one of 8, 9, a or b
// opening the fourth, as a random UUID requires.
const std::regex UUID_V4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// Test seam for the two index steps; reset whatever happens.
struct HooksGuard {
    explicit HooksGuard(schema::Hooks h) { schema::set_hooks(std::move(h)); }
    ~HooksGuard() { schema::set_hooks({}); }
};

// --- Columns an older database receives -----------------------------------------------------------

struct UpgradeCase {
    const char* fixture;
    const char* table;
    std::vector<ColumnInfo> added;  // in the order they must land at the end
};

void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.fixture << " / " << c.table; }

const std::optional<std::string> NONE;
const std::optional<std::string> ZERO = "0";
const std::optional<std::string> PENDING = "'pending'";

const std::vector<ColumnInfo> SYNC_AND_UPDATED = {{"sync_id", "TEXT", NONE},         {"user_id", "TEXT", NONE},
                                                  {"deleted_at", "TEXT", NONE},      {"last_synced_at", "TEXT", NONE},
                                                  {"sync_status", "TEXT", PENDING}, {"updated_at", "TEXT", NONE}};

// Takes a by value and appends to that copy, so the shared constants and the columns read before
// the upgrade stay unchanged.
std::vector<ColumnInfo> concat(std::vector<ColumnInfo> a, const std::vector<ColumnInfo>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// This array copies the constants above while it is initialised, so they must stay defined before
// it in this file. A fixture may appear several times, once for each table it checks.
const UpgradeCase UPGRADE_CASES[] = {
    {"schema_v1_species_links.sql", "birds", {{"collection_id", "INTEGER", NONE}}},
    {"schema_v1_species_links.sql", "pairs", {{"collection_id", "INTEGER", NONE}}},
    {"schema_v1_clutch_columns.sql", "clutches", {{"collection_id", "INTEGER", NONE}, {"is_closed", "INTEGER", ZERO}}},
    {"schema_v1_bird_details.sql", "birds",
     concat({{"purchase_price", "REAL", NONE},
             {"purchase_date", "TEXT", NONE},
             {"sale_price", "REAL", NONE},
             {"sale_date", "TEXT", NONE},
             {"cage_no", "TEXT", NONE},
             {"cites_name", "TEXT", NONE},
             {"averbamento_ano", "TEXT", NONE}},
            SYNC_AND_UPDATED)},
    {"schema_v1_pair_cage.sql", "pairs", {{"cage_no", "TEXT", NONE}}},
    {"schema_v1_breeder_buyer.sql", "breeder_info",
     {{"buyer_name", "TEXT", NONE},
      {"buyer_nif", "TEXT", NONE},
      {"buyer_bi_cc", "TEXT", NONE},
      {"buyer_phone", "TEXT", NONE},
      {"buyer_address", "TEXT", NONE},
      {"buyer_postal_code", "TEXT", NONE},
      {"buyer_locality", "TEXT", NONE},
      {"buyer_email", "TEXT", NONE},
      {"buyer_district", "TEXT", NONE},
      {"buyer_cites_number", "TEXT", NONE},
      {"excel_template_path", "TEXT", NONE}}},
    {"schema_v1_health_flags.sql", "health_treatments",
     {{"include_cages", "TEXT", NONE},
      {"exclude_cages", "TEXT", NONE},
      {"exclude_rings", "TEXT", NONE},
      {"exclude_inactive", "INTEGER", ZERO},
      {"exclude_active_clutches", "INTEGER", ZERO},
      {"exclude_with_chicks", "INTEGER", ZERO},
      {"exclude_to_ring", "INTEGER", ZERO}}},
    // deleted_at comes with the health columns, the rest of the sync columns after it.
    {"schema_v1_health_flags.sql", "health_treatment_birds",
     {{"deleted_at", "TEXT", NONE},
      {"sync_id", "TEXT", NONE},
      {"user_id", "TEXT", NONE},
      {"last_synced_at", "TEXT", NONE},
      {"sync_status", "TEXT", PENDING}}},
    {"schema_v1_sync_columns.sql", "collections", SYNC_AND_UPDATED},
    {"schema_v1_sync_columns.sql", "clutch_eggs", SYNC_AND_UPDATED},
    {"schema_v1_sync_columns.sql", "expenses", SYNC_AND_UPDATED},
    // Only the missing ones: this table already had updated_at and deleted_at.
    {"schema_v1_sync_columns.sql", "health_products",
     {{"sync_id", "TEXT", NONE}, {"user_id", "TEXT", NONE}, {"last_synced_at", "TEXT", NONE},
      {"sync_status", "TEXT", PENDING}}},
};

class ColumnsAnOlderDatabaseReceives : public ::testing::TestWithParam<UpgradeCase> {};

// Works on one table at first, then widens to the whole file: whatever fixture it started from,
// the upgraded database must offer the same tables, column names and idx_ indexes as a new one.
TEST_P(ColumnsAnOlderDatabaseReceives, AddedAtTheEndWithTypeAndDefaultAndNoReference) {
    const UpgradeCase& c = GetParam();
    OldDb old(c.fixture);
    // These three snapshots must be taken before initialize(), which changes the file in place.
    // old_tables later tells tables that were altered from tables that were created.
    const auto before = column_info(old.path, c.table);
    const auto rows_before = strings(old.path, std::string("SELECT COUNT(*) FROM ") + c.table);
    const auto old_tables = user_tables(old.path);

    old.db.initialize();

    EXPECT_EQ(column_info(old.path, c.table), concat(before, c.added));
    EXPECT_EQ(strings(old.path, std::string("SELECT COUNT(*) FROM ") + c.table), rows_before);
    // Lists the local columns that carry a foreign key. An added column such as collection_id must
    // not be among them, even though its name suggests a link.
    const auto refs = strings(old.path, std::string("SELECT \"from\" FROM pragma_foreign_key_list('") + c.table + "')");
    for (const auto& a : c.added) {
        EXPECT_THAT(refs, ::testing::Not(::testing::Contains(a.name))) << a.name << " must not reference anything";
        // Existing rows read the column's default.
        if (a.dflt) {
            // IS NOT also counts NULL as different, where <> would skip it, so a row left without
            // the default makes this count more than 0.
            EXPECT_EQ(strings(old.path, "SELECT COUNT(*) FROM " + std::string(c.table) + " WHERE " + a.name +
                                            " IS NOT " + *a.dflt),
                      std::vector<std::string>{"0"})
                << a.name;
        }
    }

    // Every table and index of a fresh database exists with the same columns,
    // so every statement naming its columns works; missing tables are fresh.
    TestDb fresh;
    const fs::path fresh_path = fresh.dir.paths().db_path();
    // Stops here on a mismatch, because the loop below looks up each fresh table in the upgraded
    // file as well.
    ASSERT_EQ(user_tables(old.path), user_tables(fresh_path));
    for (const auto& t : user_tables(fresh_path)) {
        auto upgraded = names(column_info(old.path, t));
        auto wanted = names(column_info(fresh_path, t));
        // Only the set of names has to match. An upgraded table has its new columns at the end,
        // while a fresh one may declare them elsewhere.
        std::sort(upgraded.begin(), upgraded.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(upgraded, wanted) << t;
        // Only tables absent from the old file are compared by their SQL text. Tables that were
        // altered keep a definition derived from the old one, so theirs may differ from the fresh
        // text.
        if (std::find(old_tables.begin(), old_tables.end(), t) == old_tables.end()) {
            const std::string q = "SELECT sql FROM sqlite_master WHERE type='table' AND name='" + t + "'";
            EXPECT_EQ(strings(old.path, q), strings(fresh_path, q)) << t << " must be created in its fresh form";
        }
    }
    const std::string idx = "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name";
    EXPECT_EQ(strings(old.path, idx), strings(fresh_path, idx));
    EXPECT_EQ(strings(old.path, "SELECT db_schema_version || '|' || app_version FROM app_meta"),
              std::vector<std::string>{"6|1.8.14"});
}

INSTANTIATE_TEST_SUITE_P(Schema, ColumnsAnOlderDatabaseReceives, ::testing::ValuesIn(UPGRADE_CASES));

TEST(SchemaUpgrade, OldRowsGetPendingSyncIdsAndClosedFlagAndTheNewIndexes) {
    OldDb old("schema_v1_clutch_columns.sql");
    old.db.initialize();
    EXPECT_EQ(strings(old.path, "SELECT is_closed || '|' || sync_status FROM clutches ORDER BY id"),
              (std::vector<std::string>{"0|pending", "0|pending"}));
    EXPECT_EQ(strings(old.path, "SELECT name FROM sqlite_master WHERE type='index' AND name='idx_clutches_pair_closed'"),
              std::vector<std::string>{"idx_clutches_pair_closed"});

    OldDb birds("schema_v1_bird_details.sql");
    birds.db.initialize();
    const auto ids = strings(birds.path, "SELECT sync_id FROM birds ORDER BY id");
    ASSERT_EQ(ids.size(), 3u);
    // A set drops duplicates, so three entries mean three different ids: the backfill must
    // generate one for each row, not one for the whole table.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
    for (const auto& id : ids) EXPECT_TRUE(std::regex_match(id, UUID_V4)) << id;
    // The bounds are compared as text, so this also pins the format. A value with 'T' between date
    // and time would sort after today's upper bound, because 'T' is greater than a space, and
    // would not be counted.
    EXPECT_EQ(strings(birds.path, "SELECT COUNT(*) FROM birds WHERE sync_status = 'pending' AND "
                                  "updated_at BETWEEN datetime('now', '-1 minute') AND datetime('now')"),
              std::vector<std::string>{"3"});
}

// Adding the columns is not enough: the upgraded tables must also accept an insert naming them, a
// soft delete and a save of the breeder data. The clock is frozen so that the deletion time can be
// compared exactly.
TEST(SchemaUpgrade, UpgradedTablesTakeTheProgramsWrites) {
    FrozenClock frozen("2026-03-15 10:30:00");
    OldDb old("schema_v1_bird_details.sql");
    old.db.initialize();
    old.db.transaction([](sql::Connection& c) {
        c.exec("INSERT INTO birds (uuid, collection_id, name, ring_number, sex, purchase_price, purchase_date, "
               "sale_price, sale_date, cage_no, cites_name, averbamento_ano, updated_at) VALUES "
               "('u-9', NULL, 'Novo', 'PT-9', 'M', 10.5, '2024-01-01', NULL, NULL, 'G1', 'Serinus', '2024', "
               "'2026-03-15T10:30:00')");
        EXPECT_TRUE(mark_deleted_or_hard_delete(c, "birds", 1));
    });
    // IFNULL keeps the joined text readable once the ring number is NULL. The expected "-" shows
    // that the soft delete clears the ring number while the row itself remains.
    EXPECT_EQ(strings(old.path, "SELECT deleted_at || '|' || IFNULL(ring_number, '-') FROM birds WHERE id = 1"),
              std::vector<std::string>{"2026-03-15T10:30:00|-"});
    EXPECT_EQ(strings(old.path, "SELECT cage_no FROM birds WHERE uuid = 'u-9'"), std::vector<std::string>{"G1"});

    OldDb breeder("schema_v1_breeder_buyer.sql");
    breeder.db.initialize();
    EXPECT_EQ(breeder.db.get_breeder_info().text("name"), "Ana Sousa");
    breeder.db.save_breeder_info({{"name", "Ana Sousa"}, {"buyer_name", "Rui"}, {"excel_template_path", "/t.xlsx"}});
    EXPECT_EQ(breeder.db.get_breeder_info().text("buyer_name"), "Rui");
    // This field was left out of the save above, and reading it gives an empty string.
    EXPECT_EQ(breeder.db.get_breeder_info().text("nif"), "");
}

// --- Sync ids, species of orphan rows, version stamp -----------------------------------------------

TEST(SchemaUpgrade, SyncIdBackfillFillsOnlyWhatIsMissing) {
    TestDb t;
    exec(t.db,
         "INSERT INTO birds (name, sync_id, updated_at, sync_status) VALUES "
         "('a', NULL, NULL, NULL), ('b', '   ', '', ''), ('c', '', NULL, NULL), "
         "('kept', 'sync-1', '2020-01-01T00:00:00', 'synced'), "
         "('old', NULL, '2021-05-05T05:05:05', 'synced')");
    t.db.initialize();

    const auto fresh = strings(t.dir.paths().db_path(), "SELECT sync_id FROM birds WHERE name IN ('a','b','c','old')");
    ASSERT_EQ(fresh.size(), 4u);
    EXPECT_EQ(std::set<std::string>(fresh.begin(), fresh.end()).size(), 4u);
    for (const auto& id : fresh) EXPECT_TRUE(std::regex_match(id, UUID_V4)) << id;
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE name IN ('a','b','c') AND sync_status = 'pending' AND "
                          "updated_at BETWEEN datetime('now', '-1 minute') AND datetime('now')"),
              3);
    EXPECT_EQ(scalar(t.db, "SELECT sync_id || '|' || updated_at || '|' || sync_status FROM birds WHERE name='kept'"),
              "sync-1|2020-01-01T00:00:00|synced");
    EXPECT_EQ(scalar(t.db, "SELECT updated_at || '|' || sync_status FROM birds WHERE name='old'"),
              "2021-05-05T05:05:05|synced");
}

// Marks the border of what counts as blank. The two blobs holding only spaces or nothing are
// replaced, while a tab is kept, as SQLite's TRIM removes only spaces by default.
TEST(SchemaUpgrade, SyncIdBackfillTakesBlankTextsAndBlobsOnly) {
    TestDb t;
    exec(t.db,
         "INSERT INTO birds (name, sync_id) VALUES ('null', NULL), ('empty', ''), ('blanks', '    '), "
         "('blank blob', x'2020'), ('empty blob', x''), ('lead', ' x'), ('tab', char(9)), ('bang', '!'), "
         "('blob', x'41'), ('number', 5)");
    t.db.initialize();
    // 36 characters is the length of a UUID with its hyphens, and '-4' is where its version group
    // begins, so this selects the rows that received a generated id.
    EXPECT_EQ(strings(t.dir.paths().db_path(),
                      "SELECT name FROM birds WHERE LENGTH(sync_id) = 36 AND sync_id LIKE '%-4%' ORDER BY id"),
              (std::vector<std::string>{"null", "empty", "blanks", "blank blob", "empty blob"}));
    // quote() shows the stored type as well as the value. The blob stays X'41', and the number 5
    // reads back as '5' because the column stores it as text.
    EXPECT_EQ(strings(t.dir.paths().db_path(),
                      "SELECT quote(sync_id) FROM birds WHERE name IN ('lead', 'tab', 'bang', 'blob', 'number') "
                      "ORDER BY id"),
              (std::vector<std::string>{"' x'", "'\t'", "'!'", "X'41'", "'5'"}));
}

// Each case starts from a current database with at most one thing out of date. Any real work must
// also renew the stamp's time, and no work must leave it alone.
TEST(SchemaUpgrade, AStartWithNothingToUpgradeWritesNothingNotEvenTheStamp) {
    struct Case {
        const char* name;
        const char* before;  // run on a current file before the start
        bool stamped;
    };
    const Case cases[] = {
        {"current", "", false},
        {"row without sync id", "INSERT INTO collections (name) VALUES ('Canários')", true},
        {"older stamp", "UPDATE app_meta SET app_version = '1.0.0'", true},
        {"missing index", "DROP INDEX idx_birds_sync_id", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDb t;
        // The marker 'x' is written last, after the case's own SQL, so only initialize() can
        // replace it. For the first case the text starts with a bare semicolon, which SQLite
        // treats as an empty statement.
        exec(t.db, std::string(c.before) + ";UPDATE app_meta SET updated_at = 'x'");
        t.db.initialize();
        // The comparison yields 1 while the marker is still there, so a stamped case expects 0.
        EXPECT_EQ(scalar(t.db, "SELECT updated_at = 'x' FROM app_meta"), c.stamped ? "0" : "1");
    }
}

TEST(SchemaUpgrade, EveryRowOfEverySynchronisedTableHasASyncIdAfterAStart) {
    TestDb t;
    exec(t.db, read_fixture("schema_v6_one_row_each.sql"));
    t.db.initialize();
    for (const auto& table : schema::synchronised_tables()) {
        // Without at least one row the next check would pass on an empty table and prove nothing.
        // A table added to synchronised_tables() therefore needs a row in the fixture too.
        EXPECT_GE(count(t.db, "SELECT COUNT(*) FROM " + table), 1) << table;
        EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM " + table + " WHERE sync_id IS NULL OR TRIM(sync_id) = ''"), 0)
            << table;
    }
}

// Species 3 has a deletion time and is passed over. Species 5 has only spaces there, which counts
// as live, so it wins over 7 as the lowest id. Birds 1 and 2 move to 5, and bird 3 keeps its 7.
TEST(SchemaUpgrade, RowsWithoutSpeciesGoToTheLowestLiveSpecies) {
    TestDb t;
    exec(t.db,
         "INSERT INTO collections (id, name, deleted_at) VALUES (3, 'Apagada', '2025-01-01T00:00:00');"
         "INSERT INTO collections (id, name, deleted_at) VALUES (5, 'Canários', '  ');"
         "INSERT INTO collections (id, name) VALUES (7, 'Periquitos');"
         "INSERT INTO birds (id, name, collection_id) VALUES (1, 'm', NULL), (2, 'f', NULL), (3, 'x', 7);"
         "INSERT INTO pairs (collection_id, male_bird_id, female_bird_id) VALUES (NULL, 1, 2);"
         "INSERT INTO clutches (collection_id, pair_id) VALUES (NULL, 1);");
    t.db.initialize();
    EXPECT_EQ(scalar(t.db, "SELECT group_concat(collection_id) FROM (SELECT collection_id FROM birds ORDER BY id)"),
              "5,5,7");
    EXPECT_EQ(scalar(t.db, "SELECT collection_id FROM pairs"), "5");
    EXPECT_EQ(scalar(t.db, "SELECT collection_id FROM clutches"), "5");

    // With no live species there is nothing to assign, so the bird keeps its NULL and the start
    // still succeeds.
    TestDb only_tombstones;
    exec(only_tombstones.db,
         "INSERT INTO collections (id, name, deleted_at) VALUES (3, 'Apagada', '2025-01-01T00:00:00');"
         "INSERT INTO birds (name, collection_id) VALUES ('m', NULL);");
    only_tombstones.db.initialize();
    EXPECT_EQ(count(only_tombstones.db, "SELECT COUNT(*) FROM birds WHERE collection_id IS NULL"), 1);
}

TEST(SchemaUpgrade, VersionStampInsertsIntoAnEmptyTableElseRewritesTheLowestRow) {
    TestDb t;
    EXPECT_EQ(scalar(t.db, "SELECT COUNT(*) || '|' || db_schema_version || '|' || app_version FROM app_meta"),
              "1|6|1.8.14");
    // Leaves two rows, both out of date. Only id 1 may be rewritten; row 9 must keep version 5 and
    // its marker, so an UPDATE without a WHERE clause would fail here.
    exec(t.db,
         "UPDATE app_meta SET db_schema_version = 4, app_version = '1.2.0', updated_at = NULL;"
         "INSERT INTO app_meta (id, db_schema_version, app_version, updated_at) VALUES (9, 5, '1.7.0', 'x');");
    t.db.initialize();
    EXPECT_EQ(scalar(t.db, "SELECT db_schema_version || '|' || app_version FROM app_meta WHERE id = 1"), "6|1.8.14");
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM app_meta WHERE id = 1 AND "
                          "updated_at BETWEEN datetime('now', '-1 minute') AND datetime('now')"),
              1);
    EXPECT_EQ(scalar(t.db, "SELECT db_schema_version || '|' || app_version || '|' || updated_at FROM app_meta "
                           "WHERE id = 9"),
              "5|1.7.0|x");

    exec(t.db, "DELETE FROM app_meta");
    t.db.initialize();
    EXPECT_EQ(scalar(t.db, "SELECT COUNT(*) || '|' || db_schema_version || '|' || app_version FROM app_meta"),
              "1|6|1.8.14");
}

// Two old layouts are loaded into one file so that more upgrade steps have work the first time.
// Generated sync ids are part of the dump, so replacing even one on the second start would show up
// as a difference.
TEST(SchemaUpgrade, SecondStartChangesNothingButTheVersionStampTime) {
    OldDb old("schema_v1_bird_details.sql");
    run_script(old.path, read_fixture("schema_v1_health_flags.sql"));
    old.db.initialize();
    const auto first = dump(old.path, {"app_meta.updated_at"});
    old.db.initialize();
    EXPECT_EQ(dump(old.path, {"app_meta.updated_at"}), first);
}

// --- Failures during the upgrade -------------------------------------------------------------------

struct IndexStepCase {
    const char* name;
    bool sync_step;  // else the integrity-index step
    const char* logged;
};

void PrintTo(const IndexStepCase& c, std::ostream* os) { *os << c.name; }

const IndexStepCase INDEX_STEPS[] = {
    {"sync", true, "Falha ao criar índices de sync em birds."},
    {"integrity", false, "Falha ao criar índices de integridade."},
};

class LoggedIndexStep : public ::testing::TestWithParam<IndexStepCase> {};

// Returns hooks that make one step throw, either with the transaction still open or after rolling
// it back. The lambdas capture by value because they run after this function has returned.
schema::Hooks failing_hooks(bool sync_step, bool rollback_first) {
    auto fail = [rollback_first](sql::Connection& c) {
        // As when SQLite aborts the whole transaction (full disk, I/O error).
        if (rollback_first) c.exec("ROLLBACK");
        throw std::runtime_error("disk I/O error");
    };
    schema::Hooks h;
    if (sync_step)
        h.before_sync_indexes = [fail](sql::Connection& c, const std::string& table) {
            // The sync step calls its hook with a table name, and failing for birds alone matches
            // the table named in the expected log message.
            if (table == "birds") fail(c);
        };
    else
        h.before_integrity_indexes = fail;
    return h;
}

TEST_P(LoggedIndexStep, FailureIsLoggedAndTheUpgradeGoesOn) {
    LogCapture log("core.database");
    OldDb old("schema_v1_bird_details.sql");
    {
        HooksGuard hooks(failing_hooks(GetParam().sync_step, false));
        old.db.initialize();
    }
    EXPECT_TRUE(log.has("error", GetParam().logged));
    EXPECT_EQ(strings(old.path, "SELECT db_schema_version FROM app_meta"), std::vector<std::string>{"6"});
    // 29 is the full width of birds: the 16 columns of this fixture plus the 13 listed for it in
    // UPGRADE_CASES. The columns must survive the failed index step.
    EXPECT_EQ(column_info(old.path, "birds").size(), 29u);
}

// Once the transaction is gone, carrying on would commit each later statement by itself and leave
// the file half upgraded. This failure must therefore reach the caller, unlike the one in the
// previous test.
TEST_P(LoggedIndexStep, TransactionLostInsideTheStepFailsTheWholeUpgrade) {
    // An old file, and a current one with work left for every later step.
    OldDb old("schema_v1_bird_details.sql");
    TestDb current;
    // Gives the later steps something to write: a stale stamp, a missing index, rows without sync
    // ids and a bird without a species. If a step still ran after the rollback, its change would
    // show in the dump.
    exec(current.db,
         "UPDATE app_meta SET db_schema_version = 5;"
         "DROP INDEX idx_birds_collection_ring;"
         "INSERT INTO collections (name) VALUES ('Canários');"
         "INSERT INTO birds (name) VALUES ('sem espécie');"
         "INSERT INTO health_products (name) VALUES ('Vitamina A');");
    for (const fs::path& p : {old.path, current.dir.paths().db_path()}) {
        SCOPED_TRACE(p.string());
        DatabaseManager db(p);
        // Nothing is skipped in this dump, so even a new time on the version stamp would count as
        // a change.
        const auto before = dump(p);
        {
            HooksGuard hooks(failing_hooks(GetParam().sync_step, true));
            EXPECT_THROW(db.initialize(), std::exception);
        }
        EXPECT_EQ(dump(p), before);
        // Nothing is left half-done: the next start upgrades the file normally.
        db.initialize();
        EXPECT_EQ(column_info(p, "birds").size(), 29u);
        EXPECT_EQ(strings(p, "SELECT db_schema_version FROM app_meta"), std::vector<std::string>{"6"});
    }
}

INSTANTIATE_TEST_SUITE_P(Schema, LoggedIndexStep, ::testing::ValuesIn(INDEX_STEPS),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SchemaUpgrade, AnyOtherFailureRollsTheWholeUpgradeBack) {
    // Two generated expenses with the same source: the unique source index cannot be built.
    OldDb old("schema_v1_sync_columns.sql");
    // Both rows share the source pair ('bird_purchase', 4), which is enough to make the unique
    // index fail.
    run_script(old.path,
               "INSERT INTO expenses (collection_id, expense_date, category, source_type, source_id) VALUES "
               "(1, '2023-02-01', 'Compra de ave', 'bird_purchase', 4), "
               "(1, '2023-02-02', 'Compra de ave', 'bird_purchase', 4)");
    const auto before = dump(old.path);
    EXPECT_THROW(old.db.initialize(), SQLite::Exception);
    // The columns added before the index failed must be gone as well, which the schema part of the
    // dump shows.
    EXPECT_EQ(dump(old.path), before);
}

}  // namespace
