/*
 * Deleting a row has two outcomes here: one that carries a cloud identity stays as a stamped
 * tombstone, and one without is removed for good. Each test loads a small fixture under a frozen
 * clock, sets the identity columns by SQL, deletes inside a transaction and reads the row back.
 * The returned bool is true for a tombstone and false both for an outright removal and for an
 * unknown id, so row counts have to tell those two apart. The conditional form returns a number of
 * rows that covers both outcomes together.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "core/schema.h"
#include "repositories/sync_delete_helper.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

// The third group must start with 4 and the fourth with 8, 9, a or b. Only lower-case digits
// match, so an upper-case id would fail.
const std::regex UUID_V4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// Gives one deletion its own transaction and hands the helper's result or exception on to the
// test. Steps that must succeed or fail together call the helper directly within one transaction
// instead.
bool remove(const DatabaseManager& db, const std::string& table, std::int64_t id) {
    return db.transaction([&](sql::Connection& c) { return mark_deleted_or_hard_delete(c, table, id); });
}

// Species 1 with two birds, a pair, a clutch with one egg and one row in every
// other synchronised table, none known to the cloud yet (created since the last start).
struct Aviary : TestDb {
    // The TestDb base is built before this member, and the constructor body runs after it, so the
    // fixture is loaded with the clock already frozen.
    FrozenClock frozen{"2026-03-15 10:30:00"};
    Aviary() { exec(db, read_fixture("schema_v6_one_row_each.sql")); }
};

TEST(DeletePolicy, RowWithSyncIdBecomesATombstoneAndABirdGivesItsRingUp) {
    Aviary a;
    // The row starts as synced with an old updated_at, so the pending status and the new stamp
    // checked below can only come from the deletion.
    exec(a.db, "UPDATE birds SET sync_id = 'sync-b1', sync_status = 'synced', updated_at = '2025-01-01T00:00:00', "
               "notes = 'Nota' WHERE id = 1");
    const std::string created = scalar(a.db, "SELECT created_at FROM birds WHERE id = 1");

    EXPECT_TRUE(remove(a.db, "birds", 1));
    // Joining with || gives NULL as soon as one operand is NULL. The cleared ring therefore needs
    // IFNULL, or the whole text would be lost.
    EXPECT_EQ(scalar(a.db, "SELECT sync_id || '|' || deleted_at || '|' || updated_at || '|' || sync_status || '|' || "
                           "IFNULL(ring_number, 'NULL') || '|' || notes || '|' || created_at FROM birds WHERE id = 1"),
              "sync-b1|2026-03-15T10:30:00|2026-03-15T10:30:00|pending|NULL|Nota|" + created);
    // Its pair still refers to it: a tombstone never breaks a reference.
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM pairs WHERE male_bird_id = 1"), 1);
    // A new bird in the same collection takes the ring at once, which the tombstone must not
    // prevent.
    exec(a.db, "INSERT INTO birds (collection_id, name, ring_number) VALUES (1, 'Outro', 'PT-1')");

    // Deleting the tombstone again stamps it anew.
    a.frozen.set("2026-03-16 08:00:00");
    // Set back to synced so that the second deletion has to mark the row pending again by itself.
    exec(a.db, "UPDATE birds SET sync_status = 'synced' WHERE id = 1");
    EXPECT_TRUE(remove(a.db, "birds", 1));
    EXPECT_EQ(scalar(a.db, "SELECT deleted_at || '|' || sync_status FROM birds WHERE id = 1"),
              "2026-03-16T08:00:00|pending");
}

TEST(DeletePolicy, RowWithOnlyAUserIdGetsANewSyncId) {
    Aviary a;
    // A sync id of two spaces counts as missing, so the user id alone decides for a tombstone and
    // the blank must be replaced by a generated id.
    exec(a.db, "UPDATE expenses SET user_id = 'user-1', sync_id = '  '");
    EXPECT_TRUE(remove(a.db, "expenses", 1));
    EXPECT_TRUE(std::regex_match(scalar(a.db, "SELECT sync_id FROM expenses WHERE id = 1"), UUID_V4));
    EXPECT_EQ(scalar(a.db, "SELECT deleted_at FROM expenses WHERE id = 1"), "2026-03-15T10:30:00");
}

TEST(DeletePolicy, OnlyABirdTombstoneClearsTheRing) {
    Aviary a;
    // The sync id puts the egg on the tombstone path, where a bird would lose its ring; the egg
    // keeps PT-9.
    exec(a.db, "UPDATE clutch_eggs SET sync_id = 'sync-e1'");
    EXPECT_TRUE(remove(a.db, "clutch_eggs", 1));
    EXPECT_EQ(scalar(a.db, "SELECT ring_number FROM clutch_eggs WHERE id = 1"), "PT-9");
}

TEST(DeletePolicy, RowWithoutCloudIdentityIsRemovedOutright) {
    Aviary a;
    exec(a.db, "UPDATE revenues SET sync_id = ' ', user_id = ''");  // blank is no identity
    EXPECT_FALSE(remove(a.db, "revenues", 1));
    EXPECT_FALSE(remove(a.db, "clutch_eggs", 1));
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM revenues"), 0);
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM clutch_eggs"), 0);
    // A table without sync columns: always outright, even with ids in other tables.
    exec(a.db, "INSERT INTO bird_parents (bird_id, father_bird_id) VALUES (2, 1)");
    EXPECT_FALSE(remove(a.db, "bird_parents", 1));
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM bird_parents"), 0);
}

TEST(DeletePolicy, UnknownIdIsFalseAndChangesNothing) {
    Aviary a;
    // False is also the answer for an outright removal, hence the check that both birds are still
    // live.
    EXPECT_FALSE(remove(a.db, "birds", 999));
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM birds WHERE deleted_at IS NULL"), 2);
}

TEST(DeletePolicy, OutrightDeleteOfAReferencedRowFailsAndLeavesItInPlace) {
    Aviary a;
    // The egg's removal succeeds first, then the pair's violates the foreign key. The exception
    // leaves the callback, and the rollback brings the egg back too.
    EXPECT_THROW(a.db.transaction([](sql::Connection& c) {
        mark_deleted_or_hard_delete(c, "clutch_eggs", 1);
        mark_deleted_or_hard_delete(c, "pairs", 1);  // the clutch still refers to it
    }),
                 SQLite::Exception);
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM pairs"), 1);
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM clutch_eggs"), 1);  // the whole operation is undone
}

TEST(DeletePolicy, AfterARestartEveryDeleteOfEveryTableLeavesATombstone) {
    Aviary a;
    a.db.initialize();  // gives every row a sync id
    // The loop follows the schema's own list, so a table added there is tested here as well,
    // provided the fixture has a row with id 1 for it. The order is free because tombstones keep
    // their references intact.
    for (const auto& table : schema::synchronised_tables()) {
        EXPECT_TRUE(remove(a.db, table, 1)) << table;
        EXPECT_EQ(scalar(a.db, "SELECT deleted_at || '|' || sync_status FROM " + table + " WHERE id = 1"),
                  "2026-03-15T10:30:00|pending")
            << table;
    }
}

TEST(DeletePolicy, DeleteWhereHandlesLiveRowsAndTombstonesAlike) {
    Aviary a;
    // Clutch 1 ends up with a tombstone, a live egg with a sync id and an egg with no identity.
    // Clutch 2 holds one egg that the condition must not touch.
    exec(a.db,
         "UPDATE clutch_eggs SET sync_id = 'sync-e1', deleted_at = '2026-01-01T00:00:00' WHERE id = 1;"
         "INSERT INTO clutch_eggs (clutch_id, egg_no, sync_id) VALUES (1, 2, 'sync-e2'), (1, 3, NULL);"
         "INSERT INTO clutches (collection_id, pair_id) VALUES (1, 1);"
         "INSERT INTO clutch_eggs (clutch_id, egg_no) VALUES (2, 1);");
    const int n = a.db.transaction([](sql::Connection& c) {
        return mark_where_deleted_or_hard_delete(c, "clutch_eggs", DeleteWhere::ClutchId, {std::int64_t{1}});
    });
    // Two rows stamped plus one removed outright make 3.
    EXPECT_EQ(n, 3);
    // Egg 3 is missing because it was removed, and egg 1 shows the new stamp in place of its
    // January one.
    EXPECT_EQ(scalar(a.db, "SELECT group_concat(egg_no || ':' || deleted_at) FROM "
                           "(SELECT * FROM clutch_eggs WHERE clutch_id = 1 ORDER BY egg_no)"),
              "1:2026-03-15T10:30:00,2:2026-03-15T10:30:00");
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM clutch_eggs WHERE clutch_id = 2 AND deleted_at IS NULL"), 1);

    const int by_species = a.db.transaction([](sql::Connection& c) {
        return mark_where_deleted_or_hard_delete(c, "expenses", DeleteWhere::CollectionId, {std::int64_t{1}});
    });
    EXPECT_EQ(by_species, 1);
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM expenses"), 0);
}

TEST(DeletePolicy, ValuesAreBoundAndAConditionMatchingNothingGivesZero) {
    Aviary a;
    // None of the three equals clutch id 1: 42 is another number, the text would match all rows if
    // it were pasted into the SQL, and NULL equals nothing.
    for (const Value& v : std::vector<Value>{std::int64_t{42}, std::string("1 OR 1=1"), std::monostate{}}) {
        const int n = a.db.transaction([&](sql::Connection& c) {
            return mark_where_deleted_or_hard_delete(c, "clutch_eggs", DeleteWhere::ClutchId, {v});
        });
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM clutch_eggs"), 1);
}

TEST(DeletePolicy, RefusesTablesOutsideItsListAndConditionsWithoutTheirValue) {
    Aviary a;
    // Names must match the list exactly. "Birds" is refused although SQLite itself ignores case in
    // table names.
    for (const char* table : {"app_settings", "breeder_info", "sqlite_master", "Birds", "birds WHERE 1=1; --",
                              "birds; DROP TABLE pairs", ""}) {
        EXPECT_THROW(remove(a.db, table, 1), std::invalid_argument) << table;
        EXPECT_THROW(a.db.transaction([&](sql::Connection& c) {
            return mark_where_deleted_or_hard_delete(c, table, DeleteWhere::CollectionId, {std::int64_t{1}});
        }),
                     std::invalid_argument)
            << table;
    }
    // The condition takes exactly one value, so both none and two are refused before any row
    // changes.
    for (const std::vector<Value>& params :
         {std::vector<Value>{}, std::vector<Value>{std::int64_t{1}, std::int64_t{2}}}) {
        EXPECT_THROW(a.db.transaction([&](sql::Connection& c) {
            return mark_where_deleted_or_hard_delete(c, "clutch_eggs", DeleteWhere::ClutchId, params);
        }),
                     std::invalid_argument);
    }
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM birds"), 2);
    EXPECT_EQ(count(a.db, "SELECT COUNT(*) FROM clutch_eggs"), 1);
}

}  // namespace
