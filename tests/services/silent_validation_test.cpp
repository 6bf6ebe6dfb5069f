/*
 * Runs SilentValidation over small databases and reads back what its pass repaired: text is
 * trimmed, blank ring numbers and end dates become NULL, a missing sex becomes U and negative
 * amounts turn positive. The fixture seeds a few related rows; a test then adds dirty ones, runs
 * the pass and compares columns. Other tests cover a repair that would collide, a failure that
 * undoes the whole pass, and older files lacking tables or columns. The last one follows the note
 * kept at clean_state_path(), which lets a file already found clean be passed over while it still
 * matches its check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "services/silent_validation.h"
#include "core/file_state.h"
#include "support/log_capture.h"
#include "support/safety_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

class SilentValidationTest : public ::testing::Test {
protected:
    TestDb t;

    // Rows added by the tests refer to these ids: pairs use birds 1 and 2, expenses and revenues
    // use collection 1. Tests that insert birds of their own start at id 10 to stay clear of them.
    void SetUp() override {
        exec(t.db, "INSERT INTO collections (id, name) VALUES (1, 'Canários')");
        exec(t.db, "INSERT INTO birds (id, name, sex) VALUES (1, 'Pai', 'M'), (2, 'Mãe', 'F')");
        exec(t.db, "INSERT INTO pairs (id, male_bird_id, female_bird_id, start_date) VALUES (1, 1, 2, '2026-01-01')");
    }
    void run() { SilentValidation(t.dir.paths()).run(); }
    // COALESCE gives NULL a visible text, so a test can tell a removed ring from an empty one.
    std::string ring(int id) {
        return scalar(t.db, "SELECT COALESCE(ring_number, '<NULL>') FROM birds WHERE id = " + std::to_string(id));
    }
};

}  // namespace

TEST_F(SilentValidationTest, EachCleanUpRepairsItsColumnAndLeavesTheSyncStateAlone) {
    // T0 is no real timestamp, so a repair that stamped updated_at would overwrite it and be
    // noticed. Bird 10 has blanks around its texts and no sex; bird 11 has a cage of blanks only.
    exec(t.db,
         "INSERT INTO birds (id, name, ring_number, cage_no, cites_name, sex, updated_at, sync_status) VALUES "
         "(10, '  Zé  ', ' PT-1 ', ' 3 ', ' Serinus ', NULL, 'T0', 'synced'),"
         "(11, 'Rui', 'PT-2', '   ', NULL, 'M', 'T0', 'synced')");
    exec(t.db, "UPDATE pairs SET cage_no = ' 4 ', end_date = ' ', updated_at = 'T0', sync_status = 'synced'");
    exec(t.db, "INSERT INTO pairs (id, male_bird_id, female_bird_id, start_date, end_date) VALUES (2, 1, 2, '', '')");
    exec(t.db, "INSERT INTO pairs (id, male_bird_id, female_bird_id, end_date) VALUES (3, 1, 2, '2026-02-01')");
    exec(t.db,
         "INSERT INTO clutches (id, pair_id, reg_number, viveiro_no, updated_at, sync_status) "
         "VALUES (1, 1, ' 7 ', ' V8 ', 'T0', 'synced')");
    exec(t.db,
         "INSERT INTO expenses (collection_id, expense_date, category, amount, updated_at, sync_status) "
         "VALUES (1, '2026-01-01', 'Ração', -12.5, 'T0', 'synced'), (1, '2026-01-02', 'Ração', 3, 'T0', 'synced')");
    // This row is marked deleted, to show that the pass does not filter such rows out.
    exec(t.db,
         "INSERT INTO revenues (collection_id, revenue_date, category, amount, deleted_at) "
         "VALUES (1, '2026-01-01', 'Venda', -40, '2026-01-05T10:00:00')");

    run();

    // In SQL a NULL operand makes the whole concatenation NULL, so this comparison also proves
    // that none of the five columns is NULL.
    EXPECT_EQ(scalar(t.db, "SELECT name || '|' || ring_number || '|' || cage_no || '|' || cites_name || '|' || sex "
                           "FROM birds WHERE id = 10"),
              "Zé|PT-1|3|Serinus|U");
    // The brackets make an empty text visible: a cage of blanks becomes empty text, unlike a ring
    // of blanks, which becomes NULL.
    EXPECT_EQ(scalar(t.db, "SELECT '[' || cage_no || ']' FROM birds WHERE id = 11"), "[]");
    EXPECT_EQ(scalar(t.db, "SELECT cage_no || '|' || COALESCE(end_date, '<NULL>') FROM pairs WHERE id = 1"),
              "4|<NULL>");
    EXPECT_EQ(scalar(t.db, "SELECT COALESCE(end_date, '<NULL>') FROM pairs WHERE id = 2"), "<NULL>");
    EXPECT_EQ(scalar(t.db, "SELECT end_date FROM pairs WHERE id = 3"), "2026-02-01");
    EXPECT_EQ(scalar(t.db, "SELECT reg_number || '|' || viveiro_no FROM clutches"), "7|V8");
    // The inner query fixes the order before the amounts are joined: -12.5 becomes 12.5, and the 3
    // that was already positive stays 3.0.
    EXPECT_EQ(scalar(t.db, "SELECT group_concat(amount, ',') FROM (SELECT amount FROM expenses ORDER BY id)"),
              "12.5,3.0");
    EXPECT_EQ(scalar(t.db, "SELECT amount FROM revenues"), "40.0");  // tombstones too
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE id IN (10, 11) AND (updated_at <> 'T0' OR "
                          "sync_status <> 'synced')"),
              0);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM pairs WHERE id = 1 AND updated_at = 'T0' AND sync_status = 'synced'"),
              1);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM expenses WHERE updated_at = 'T0' AND sync_status = 'synced'"), 2);
}

TEST_F(SilentValidationTest, ARingOfBlanksBecomesNoRingSoSeveralCanCoexist) {
    // Trimming alone would leave three equal empty texts. NULLs do not clash with one another in
    // an SQLite unique index, so three birds without a ring can stand side by side.
    exec(t.db, "INSERT INTO birds (id, name, ring_number) VALUES (20, 'a', '   '), (21, 'b', ' '), (22, 'c', '')");
    run();
    EXPECT_EQ(ring(20), "<NULL>");
    EXPECT_EQ(ring(21), "<NULL>");
    EXPECT_EQ(ring(22), "<NULL>");
}

TEST_F(SilentValidationTest, ARepairThatWouldCollideIsSkippedAndTheOthersStillCommit) {
    // Bird 31 would become PT-9, which bird 30 already holds. Birds 32 and 33 both trim to PT-7,
    // so the first repair takes the ring and the second has to be given up.
    exec(t.db,
         "INSERT INTO birds (id, name, ring_number) VALUES "
         "(30, 'x', 'PT-9'), (31, 'y', 'PT-9 '), (32, 'z', ' PT-7 '), (33, 'w', ' PT-7')");
    exec(t.db,
         "INSERT INTO expenses (collection_id, expense_date, category, amount) VALUES (1, '2026-01-01', 'Ração', -5)");
    run();
    EXPECT_EQ(ring(30), "PT-9");
    EXPECT_EQ(ring(31), "PT-9 ");  // left as it was
    EXPECT_EQ(ring(32), "PT-7");
    EXPECT_EQ(ring(33), " PT-7");  // its repair would now collide with 32
    EXPECT_EQ(scalar(t.db, "SELECT amount FROM expenses"), "5.0");
}

TEST_F(SilentValidationTest, AnyOtherFailureLeavesTheDatabaseAsItWas) {
    exec(t.db, "INSERT INTO birds (id, name, ring_number) VALUES (40, 'x', ' PT-40 ')");
    // The amount of -8 makes the pass update this column, which fires the trigger. SQLite accepts
    // the unknown function when the trigger is created and fails only when an update has to use
    // it.
    exec(t.db,
         "INSERT INTO revenues (collection_id, revenue_date, category, amount) VALUES (1, '2026-01-01', 'Venda', -8)");
    // A broken trigger makes the last repairs fail after the first ones ran.
    exec(t.db, "CREATE TRIGGER broken AFTER UPDATE OF amount ON revenues BEGIN SELECT no_such_function(); END");
    run();
    // The blanks around the ring are back, so the earlier repair was undone with the failed one.
    // run() also has to return normally, since an exception would fail the test.
    EXPECT_EQ(ring(40), " PT-40 ");
    EXPECT_EQ(scalar(t.db, "SELECT amount FROM revenues"), "-8.0");
}

TEST(SilentValidationOnOlderFiles, MissingTablesAndColumnsAreSkipped) {
    TempDir dir;
    const fs::path db = dir.paths().db_path();
    fs::create_directories(db.parent_path());
    // Here birds has none of the other text columns and pairs lacks start_date, while the
    // remaining tables do not exist. The ring must still be trimmed.
    run_script(db,
               "CREATE TABLE birds (id INTEGER PRIMARY KEY, ring_number TEXT);"
               "CREATE TABLE pairs (id INTEGER PRIMARY KEY, end_date TEXT);"
               "INSERT INTO birds VALUES (1, ' A1 ');"
               "INSERT INTO pairs VALUES (1, ' ');");
    SilentValidation(dir.paths()).run();
    SQLite::Database conn(db.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(conn.execAndGet("SELECT ring_number FROM birds").getString(), "A1");
    EXPECT_EQ(conn.execAndGet("SELECT end_date FROM pairs").getString(), " ");  // no start_date: left alone

    TempDir empty;
    SilentValidation(empty.paths()).run();  // no database: nothing happens
    EXPECT_FALSE(fs::exists(empty.paths().db_path()));
}

namespace {

// The file as a preflight vouches for it: last written an hour ago, checked now.
CheckedFileState checked_now(const fs::path& db) {
    // The hour puts the last write clearly before the check. The state is read after the time is
    // set, so that it describes the file as it now stands.
    fs::last_write_time(db, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto state = read_database_file_state(db);
    EXPECT_TRUE(state.has_value());
    return {state.value_or(DatabaseFileState{}), fs::file_time_type::clock::now()};
}

// Whether a pass was skipped shows only in the log, so the capture has to exist before run() is
// called.
bool pass_skipped(const SilentValidation& validation, const std::optional<CheckedFileState>& check) {
    LogCapture logs("services.silent_validation");
    validation.run(check);
    return logs.has("info", "não repetidas");
}

}  // namespace

TEST_F(SilentValidationTest, AFileFoundCleanIsNotReadAgainUntilItChanges) {
    const fs::path db = t.dir.paths().db_path();
    const SilentValidation validation(t.dir.paths());

    // The first pass with this check reads the file, finds nothing to repair and leaves the note;
    // the second finds the note and skips.
    const CheckedFileState clean = checked_now(db);
    EXPECT_FALSE(pass_skipped(validation, clean));
    EXPECT_TRUE(fs::exists(validation.clean_state_path()));
    EXPECT_TRUE(pass_skipped(validation, clean));
    // The close has no check: its pass always runs, and a clean one keeps the note.
    EXPECT_FALSE(pass_skipped(validation, std::nullopt));
    EXPECT_TRUE(pass_skipped(validation, clean));

    // Written since the check: the pass runs and repairs, and the repair drops the note.
    exec(t.db, "UPDATE birds SET name = ' Pai ' WHERE id = 1");
    // The check is the same value as before, but it describes the file before this update and no
    // longer fits it.
    EXPECT_FALSE(pass_skipped(validation, clean));
    EXPECT_EQ(scalar(t.db, "SELECT name FROM birds WHERE id = 1"), "Pai");
    EXPECT_FALSE(fs::exists(validation.clean_state_path()));

    // A dirty file checked sound is repaired and not noted; once clean it is.
    exec(t.db, "UPDATE birds SET name = ' Mãe ' WHERE id = 2");
    const CheckedFileState dirty = checked_now(db);
    EXPECT_FALSE(pass_skipped(validation, dirty));
    EXPECT_EQ(scalar(t.db, "SELECT name FROM birds WHERE id = 2"), "Mãe");
    EXPECT_FALSE(fs::exists(validation.clean_state_path()));
    // The repair itself wrote to the file, so the earlier check is stale and a new one is needed.
    // The next pass finds nothing to do and writes the note, and the one after it skips.
    const CheckedFileState repaired = checked_now(db);
    EXPECT_FALSE(pass_skipped(validation, repaired));
    EXPECT_TRUE(pass_skipped(validation, repaired));
}
