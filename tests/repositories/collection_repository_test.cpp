/*
 * Exercises CollectionRepository against an SQLite test database, comparing what the repository
 * returns with what raw SQL finds in the tables. One fixture supplies a frozen clock, the database
 * and the repository; a second builds on it with two species and their birds, pairs, clutches,
 * eggs, money entries and treatments, so a delete can be followed through related tables. Whether
 * restart runs between the raw inserts and a delete decides the outcome: with it the rows become
 * tombstones, without it most are removed outright or the delete fails. The last test repeats
 * delete and revival on a database upgraded from an early schema.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include "repositories/collection_repository.h"
#include "support/repo_clutch_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
using namespace tavrelin::testing::repo_clutch;

namespace {

std::string id_text(std::int64_t id) { return std::to_string(id); }

// Turns the outcome of a write into a number: 0 when it succeeds, the SQLite code when it throws.
// A write that wrongly succeeds therefore shows up as 0 against SQLITE_CONSTRAINT_UNIQUE.
// Exceptions of other types pass through and fail the test.
int unique_failure_code(const std::function<void()>& write) {
    try {
        write();
    } catch (const SQLite::Exception& e) {
        // The extended code tells a unique violation from the other constraint failures, which
        // share one primary code.
        return e.getExtendedErrorCode();
    }
    return 0;
}

// Members are built in the order they are declared, so the clock is frozen before the database
// opens, and the repository comes last because it needs t.db.
class CollectionRepositoryTest : public ::testing::Test {
protected:
    FrozenClock frozen{"2026-03-15 10:30:00"};
    TestDb t;
    CollectionRepository repo{t.db};

    // Reads by id with no filter on deleted_at, so it also sees tombstones that the repository
    // hides. The columns text may be any SQL expression: "deleted_at IS NULL" comes back as "1"
    // for a live row.
    std::string row(std::int64_t id, const std::string& columns, const std::string& table = "collections") const {
        return scalar(t.db, "SELECT " + columns + " FROM " + table + " WHERE id = " + id_text(id));
    }
};

TEST_F(CollectionRepositoryTest, ReadsSeeLiveSpeciesOnlyWithIdNameAndCreationTime) {
    const auto a = add_species(t.db, "Canários");
    const auto b = add_species(t.db, "Periquitos");
    const auto c = add_species(t.db, "Agapornis");
    // The tombstone is made with raw SQL, so this test of the reads does not lean on delete_.
    exec(t.db, "UPDATE collections SET deleted_at = '2026-01-01T00:00:00', updated_at = 'u', sync_id = 's' WHERE id = " +
                   id_text(b));
    // With both columns filled in every row, the empty updated_at and missing sync_id expected
    // below show that reads leave them out, not that nothing was stored.
    exec(t.db, "UPDATE collections SET updated_at = 'u', sync_id = 's'");

    const auto all = repo.list_all();
    ASSERT_EQ(all.size(), 2u);
    // The order is a, then c, although Agapornis comes before Canários in the alphabet: the list
    // is not sorted by name.
    EXPECT_EQ(all[0].id, a);
    EXPECT_EQ(all[0].name, "Canários");
    EXPECT_EQ(all[1].id, c);
    EXPECT_FALSE(all[0].created_at->empty());
    EXPECT_EQ(all[0].updated_at, "");
    EXPECT_FALSE(all[0].sync_id);

    EXPECT_EQ(repo.get_by_id(a)->name, "Canários");
    EXPECT_FALSE(repo.get_by_id(b));

    struct Case {
        const char* name;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"canários", a},          // A to Z folded
        {"CANáRIOS", a},
        {"CANÁRIOS", std::nullopt},  // accented capitals are not
        {" canários", std::nullopt}, // compared as given
        {"Periquitos", std::nullopt},  // a tombstone is not found
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto found = repo.get_by_name(k.name);
        // A name that finds nothing becomes nullopt, so one comparison covers both the hits and
        // the misses.
        EXPECT_EQ(found ? found->id : std::nullopt, k.expected);
    }
}

TEST_F(CollectionRepositoryTest, CreateStoresASyncIdAtOnceSoAnImmediateDeleteLeavesATombstone) {
    const auto created = repo.create("Canários");
    ASSERT_TRUE(created.id);
    EXPECT_EQ(created.name, "Canários");
    // No restart has run here, so the sync id must come from create itself. It is what lets the
    // delete below keep the row as a tombstone.
    EXPECT_TRUE(is_uuid_v4(row(*created.id, "sync_id")));
    EXPECT_EQ(row(*created.id, "sync_status"), "pending");
    EXPECT_TRUE(is_utc_stamp(row(*created.id, "updated_at")));
    EXPECT_FALSE(created.created_at->empty());

    repo.delete_(*created.id);
    // The deletion stamp is the frozen local time with a T in place of the space.
    EXPECT_EQ(row(*created.id, "deleted_at"), "2026-03-15T10:30:00");
    EXPECT_FALSE(repo.get_by_id(*created.id));
}

TEST_F(CollectionRepositoryTest, CreateRevivesTheTombstoneHoldingExactlyThatName) {
    const auto first = repo.create("Canários");
    const auto bird = add_bird(t.db, *first.id, "Rei", "PT-1", "M");
    // The bird was added by raw SQL and gets its sync id only at this restart. Without it the
    // delete would remove the bird outright, and there would be no tombstone to check at the end.
    restart(t.db);
    const std::string sync_id = row(*first.id, "sync_id");
    repo.delete_(*first.id);
    // The delete stamps updated_at with the local clock; the revival below has to replace that
    // with a UTC stamp.
    ASSERT_EQ(row(*first.id, "updated_at"), "2026-03-15T10:30:00");

    const auto again = repo.create("Canários");
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.name, "Canários");
    EXPECT_EQ(row(*first.id, "deleted_at IS NULL"), "1");
    EXPECT_EQ(row(*first.id, "sync_status"), "pending");
    // The revived row keeps its first sync id, so it remains the same record instead of becoming a
    // second one.
    EXPECT_EQ(row(*first.id, "sync_id"), sync_id);
    EXPECT_TRUE(is_utc_stamp(row(*first.id, "updated_at")));
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM collections"), 1);
    // Its old records stay deleted.
    EXPECT_EQ(row(bird, "deleted_at", "birds"), "2026-03-15T10:30:00");

    // A tombstone of the name in another case holds nothing back: a new row.
    const auto other = repo.create("periquitos");
    repo.delete_(*other.id);
    const auto upper = repo.create("Periquitos");
    EXPECT_NE(upper.id, other.id);
    EXPECT_EQ(row(*other.id, "deleted_at IS NOT NULL"), "1");

    // A live species of exactly that name fails on the table's uniqueness.
    EXPECT_EQ(unique_failure_code([&] { repo.create("Canários"); }), SQLITE_CONSTRAINT_UNIQUE);
    // Three rows: the live Canários, the tombstone periquitos and the live Periquitos. The failed
    // create added none.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM collections"), 3);
}

TEST_F(CollectionRepositoryTest, RenameWritesLiveSpeciesOnly) {
    const auto a = *repo.create("Canários").id;
    const auto b = *repo.create("Periquitos").id;
    // Both columns get values that a rename must replace: 'synced' has to turn into 'pending' and
    // 'antes' into a UTC stamp.
    exec(t.db, "UPDATE collections SET sync_status = 'synced', updated_at = 'antes'");

    const auto renamed = repo.rename(a, "Canários de cor");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "Canários de cor");
    EXPECT_EQ(row(a, "sync_status"), "pending");
    EXPECT_TRUE(is_utc_stamp(row(a, "updated_at")));

    repo.delete_(b);
    // The tombstone b still holds its name under the table's unique rule. Create would revive such
    // a row, but a rename to that name fails and leaves the old name in place.
    EXPECT_EQ(unique_failure_code([&] { repo.rename(a, "Periquitos"); }), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(row(a, "name"), "Canários de cor");

    // With no live row to rename, the result is empty and nothing is thrown. That holds for a
    // tombstone as well as for an id that does not exist.
    EXPECT_FALSE(repo.rename(b, "Outro nome"));
    EXPECT_EQ(row(b, "name"), "Periquitos");
    EXPECT_FALSE(repo.rename(9999, "Outro nome"));
}

// Two species whose every row the cloud may know, linked across species by
// parentage, with health treatments on both sides.
class SpeciesDeleteTest : public CollectionRepositoryTest {
protected:
    // These initialisers run top to bottom after the base fixture is ready, and later ones use the
    // ids of earlier ones: species, then birds, then pairs, then clutches. Moving one above an id
    // it needs would insert an uninitialised value.
    std::int64_t a = add_species(t.db, "Canários");
    std::int64_t b = add_species(t.db, "Periquitos");
    std::int64_t a_father = add_bird(t.db, a, "Pai", "PT-A1", "M");
    std::int64_t a_mother = add_bird(t.db, a, "Mãe", std::nullopt, "F");
    std::int64_t a_child = add_bird(t.db, a, "Filho", "PT-A3");
    std::int64_t a_cross = add_bird(t.db, a, "Cruzado", "PT-A4");
    std::int64_t b_father = add_bird(t.db, b, "Pai B", "PT-B1", "M");
    std::int64_t b_child = add_bird(t.db, b, "Filho B", "PT-B2");
    std::int64_t a_pair = add_pair(t.db, a, a_father, a_mother);
    std::int64_t b_pair = add_pair(t.db, b, b_father, b_child);
    std::int64_t a_clutch = insert(t.db, "INSERT INTO clutches (collection_id, pair_id) VALUES (?, ?)",
                                   {Value{a}, Value{a_pair}});
    std::int64_t b_clutch = insert(t.db, "INSERT INTO clutches (collection_id, pair_id) VALUES (?, ?)",
                                   {Value{b}, Value{b_pair}});
    std::int64_t a_treatment = insert(t.db, "INSERT INTO health_treatments (collection_id, name) VALUES (?, 'Vacina')",
                                      {Value{a}});
    std::int64_t b_treatment = insert(t.db, "INSERT INTO health_treatments (collection_id, name) VALUES (?, 'Vacina')",
                                      {Value{b}});

    void SetUp() override {
        // Three links: a_child has both parents in its own species, b_child has a father from
        // species a, and a_cross has a father from species b. Deleting a must drop the links of
        // a_child and a_cross but keep that of b_child.
        exec(t.db, "INSERT INTO bird_parents (bird_id, father_bird_id, mother_bird_id) VALUES (" + id_text(a_child) +
                       ", " + id_text(a_father) + ", " + id_text(a_mother) + "), (" + id_text(b_child) + ", " +
                       id_text(a_father) + ", NULL), (" + id_text(a_cross) + ", " + id_text(b_father) + ", NULL)");
        for (auto clutch : {a_clutch, b_clutch})
            exec(t.db, "INSERT INTO clutch_eggs (clutch_id, egg_no) VALUES (" + id_text(clutch) + ", 1), (" +
                           id_text(clutch) + ", 2)");
        // The two money tables differ in the name of their date column. Each gets one entry per
        // species.
        for (const char* table : {"expenses", "revenues"}) {
            const std::string date = std::string(table) == "expenses" ? "expense_date" : "revenue_date";
            for (auto species : {a, b})
                exec(t.db, std::string("INSERT INTO ") + table + " (collection_id, " + date +
                               ", category, amount) VALUES (" + id_text(species) + ", '2026-01-01', 'Ração', 5)");
        }
        // Three rows in all: two birds under the treatment of a, one under the treatment of b.
        exec(t.db, "INSERT INTO health_treatment_birds (treatment_id, bird_id) VALUES (" + id_text(a_treatment) +
                       ", " + id_text(a_child) + "), (" + id_text(a_treatment) + ", " + id_text(a_cross) + "), (" +
                       id_text(b_treatment) + ", " + id_text(b_child) + ")");
    }

    // Works only for tables that have a collection_id column; eggs, parent links and treatment
    // birds are counted with queries of their own.
    long long live_rows(const std::string& table, std::int64_t species) const {
        return count(t.db, "SELECT COUNT(*) FROM " + table + " WHERE deleted_at IS NULL AND collection_id = " +
                               id_text(species));
    }
};

TEST_F(SpeciesDeleteTest, TombstonesTheSpeciesWithItsRecordsAndHealthAndKeepsOtherSpeciesWhole) {
    // The restart gives the raw rows their sync ids, so the delete leaves tombstones that can be
    // inspected.
    restart(t.db);
    // Moving the clock a day on means a stamp of 2026-03-16T09:00:00 can come only from this
    // delete and not from the set-up.
    frozen.set("2026-03-16 09:00:00");
    const std::string now = "2026-03-16T09:00:00";
    repo.delete_(a);

    EXPECT_EQ(row(a, "deleted_at || sync_status"), now + "pending");
    for (const char* table : {"birds", "pairs", "clutches", "expenses", "revenues"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(live_rows(table, a), 0);
        // Counts the rows that deviate, so 0 means none was found with another stamp or status. A
        // null deleted_at makes the <> comparison null and is not counted here; the live_rows
        // check above catches that case.
        EXPECT_EQ(count(t.db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE collection_id = " + id_text(a) +
                                  " AND (deleted_at <> '" + now + "' OR updated_at <> '" + now +
                                  "' OR sync_status <> 'pending')"),
                  0);
        EXPECT_EQ(live_rows(table, b), table == std::string("birds") ? 2 : 1);
    }
    // Tombstoned birds give up their ring numbers.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE collection_id = " + id_text(a) +
                              " AND ring_number IS NOT NULL"),
              0);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE clutch_id = " + id_text(a_clutch) +
                              " AND deleted_at = '" + now + "'"),
              2);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE clutch_id = " + id_text(b_clutch) +
                              " AND deleted_at IS NULL"),
              2);

    // The deleted species' birds lose their parent links; the other species'
    // bird keeps its father even though he belonged to the deleted species.
    EXPECT_EQ(scalar(t.db, "SELECT group_concat(bird_id || ':' || COALESCE(father_bird_id, '-'), ',') FROM "
                           "bird_parents"),
              id_text(b_child) + ":" + id_text(a_father));

    // Its health treatments and their bird rows go with it, on the health records' UTC clock.
    EXPECT_TRUE(is_utc_stamp(row(a_treatment, "deleted_at", "health_treatments")));
    EXPECT_EQ(row(a_treatment, "sync_status", "health_treatments"), "pending");
    // The two stamps are compared with each other because the health rows use the UTC clock and
    // not the frozen local text in now.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM health_treatment_birds WHERE treatment_id = " + id_text(a_treatment) +
                              " AND deleted_at IS NOT NULL AND deleted_at = updated_at AND sync_status = 'pending'"),
              2);
    EXPECT_EQ(row(b_treatment, "deleted_at IS NULL", "health_treatments"), "1");
    // Of the three treatment bird rows, two went with species a; the one left belongs to the
    // treatment of b.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM health_treatment_birds WHERE deleted_at IS NULL"), 1);
}

TEST_F(SpeciesDeleteTest, RowsWithoutCloudIdentityAreRemovedOutright) {
    // Rows made since the last start: only the species row itself got a sync id
    // at creation; the rest go outright, the treatment's rows with their birds.
    exec(t.db, "UPDATE collections SET sync_id = 'c-" + id_text(a) + "' WHERE id = " + id_text(a));
    // This link must go first. The father of b_child is about to be removed outright, and a link
    // still pointing at him would make the whole delete fail.
    exec(t.db, "DELETE FROM bird_parents WHERE bird_id = " + id_text(b_child));
    repo.delete_(a);

    EXPECT_EQ(row(a, "deleted_at IS NOT NULL"), "1");
    for (const char* table : {"birds", "pairs", "clutches", "expenses", "revenues"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(t.db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE collection_id = " + id_text(a)), 0);
    }
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE clutch_id = " + id_text(a_clutch)), 0);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM health_treatment_birds WHERE treatment_id = " + id_text(a_treatment)),
              0);
    // The treatment itself stays as a tombstone even without a restart, unlike its bird rows.
    EXPECT_EQ(row(a_treatment, "deleted_at IS NOT NULL", "health_treatments"), "1");
    // Both birds of the other species survive, including the child whose father is gone.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE collection_id = " + id_text(b)), 2);
}

TEST_F(SpeciesDeleteTest, AFailureUndoesTheWholeDelete) {
    // The father of another species' bird has no cloud identity: removing him
    // outright breaks that bird's link, so nothing at all may change.
    const std::string before = scalar(t.db,
                                      "SELECT (SELECT COUNT(*) FROM bird_parents) || '|' || "
                                      "(SELECT COUNT(*) FROM birds WHERE deleted_at IS NULL) || '|' || "
                                      "(SELECT COUNT(*) FROM clutch_eggs WHERE deleted_at IS NULL) || '|' || "
                                      "(SELECT COUNT(*) FROM expenses WHERE deleted_at IS NULL) || '|' || "
                                      "(SELECT COUNT(*) FROM health_treatments WHERE deleted_at IS NULL) || '|' || "
                                      "(SELECT COUNT(*) FROM health_treatment_birds WHERE deleted_at IS NULL) || '|' || "
                                      "(SELECT COUNT(*) FROM collections WHERE deleted_at IS NULL)");
    // There was no restart, so a_father has no sync id, and b_child still points at him.
    EXPECT_THROW(repo.delete_(a), SQLite::Exception);
    EXPECT_EQ(scalar(t.db,
                     "SELECT (SELECT COUNT(*) FROM bird_parents) || '|' || "
                     "(SELECT COUNT(*) FROM birds WHERE deleted_at IS NULL) || '|' || "
                     "(SELECT COUNT(*) FROM clutch_eggs WHERE deleted_at IS NULL) || '|' || "
                     "(SELECT COUNT(*) FROM expenses WHERE deleted_at IS NULL) || '|' || "
                     "(SELECT COUNT(*) FROM health_treatments WHERE deleted_at IS NULL) || '|' || "
                     "(SELECT COUNT(*) FROM health_treatment_birds WHERE deleted_at IS NULL) || '|' || "
                     "(SELECT COUNT(*) FROM collections WHERE deleted_at IS NULL)"),
              before);
    // Fixes the starting counts, so the equality above cannot hold on an empty database: 3 parent
    // links, 4 + 2 birds, 2 eggs in each of 2 clutches, 2 expenses, 2 treatments, 3 treatment
    // birds and 2 species.
    EXPECT_EQ(before, "3|6|4|2|2|3|2");
}

TEST(CollectionRepositoryLegacy, DeletesAndRevivesOnADatabaseUpgradedFromAnEarlySchema) {
    FrozenClock frozen;
    LegacyDb legacy;
    CollectionRepository repo{legacy.db};
    // Folding A to Z also works on the upgraded file: only the small á has to match as written.
    ASSERT_EQ(repo.get_by_name("CANáRIOS")->id, 1);

    repo.delete_(1);
    EXPECT_TRUE(repo.list_all().empty());
    EXPECT_EQ(count(legacy.db, "SELECT COUNT(*) FROM bird_parents"), 0);
    // The three birds remain as tombstones with their rings cleared. Rows without a sync id would
    // have been removed, so the upgrade must have given them one.
    EXPECT_EQ(count(legacy.db, "SELECT COUNT(*) FROM birds WHERE deleted_at IS NOT NULL AND ring_number IS NULL"), 3);
    EXPECT_EQ(count(legacy.db, "SELECT COUNT(*) FROM clutch_eggs WHERE deleted_at IS NOT NULL"), 2);
    EXPECT_EQ(count(legacy.db, "SELECT COUNT(*) FROM pairs WHERE deleted_at IS NOT NULL"), 1);

    // Getting id 1 back shows that create revived the tombstone and did not insert a new species.
    EXPECT_EQ(repo.create("Canários").id, 1);
    EXPECT_EQ(repo.list_all().size(), 1u);
}

}  // namespace
