/*
 * Drives ClutchRepository against a test database and checks how clutches and their eggs are
 * created, updated, deleted, searched and rolled back. A test usually writes through the
 * repository, then looks at both the object it returns and the raw rows, since a deleted row can
 * stay in the table while no read returns it. The fixture supplies a stopped clock, one species
 * and one pair, so timestamps can be compared as exact text and change only when a test advances
 * the clock. The last test runs the same calls on an upgraded database of its own.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <SQLiteCpp/Exception.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "repositories/clutch_repository.h"
#include "support/repo_clutch_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
using namespace tavrelin::testing::repo_clutch;

namespace {

// The instant the fixture freezes, in the form the repository stores, with a "T" between date and
// time. The later times written out in the tests are counted from it, so changing one means
// changing the others.
const std::string NOW = "2026-03-15T10:30:00";

// Sets the number and nothing else: the eggs have no id, so an update given this list has to find
// existing rows by egg number. Order, duplicates and numbers below 1 pass through unchanged, which
// lets a test hand in {0, -1, 2, 2}.
std::vector<ClutchEgg> grid(std::initializer_list<std::int64_t> numbers) {
    std::vector<ClutchEgg> eggs;
    for (auto n : numbers) {
        ClutchEgg e;
        e.egg_no = n;
        eggs.push_back(e);
    }
    return eggs;
}

// Index and number differ by one: eggs[2] is egg 3. Tests that change one egg by index rely on
// this.
std::vector<ClutchEgg> eight() { return grid({1, 2, 3, 4, 5, 6, 7, 8}); }

// Keeps the order of the list, so comparing the result checks the order of the eggs as well as
// which ones are there.
std::vector<std::int64_t> numbers_of(const std::vector<ClutchEgg>& eggs) {
    std::vector<std::int64_t> out;
    for (const auto& e : eggs) out.push_back(e.egg_no);
    return out;
}

// A template because search gives full clutches while search_list and list_figure_rows give
// lighter rows. The id is dereferenced unchecked, so it must only be given rows that have one.
template <class Row>
std::vector<std::int64_t> ids_of(const std::vector<Row>& clutches) {
    std::vector<std::int64_t> out;
    for (const auto& c : clutches) out.push_back(*c.id);
    return out;
}

// Members are initialised in the order they are declared, and that order matters: the repository
// needs the database, the birds need the species, and the pair needs both birds. GoogleTest builds
// a new fixture for each test.
class ClutchRepositoryTest : public ::testing::Test {
protected:
    FrozenClock frozen{"2026-03-15 10:30:00"};
    TestDb t;
    ClutchRepository repo{t.db};
    std::int64_t species = add_species(t.db, "Canários");
    std::int64_t male = add_bird(t.db, species, "Rei", "PT-1", "M");
    // Has no ring on purpose, so that a missing ring can be checked next to the male's "PT-1".
    std::int64_t female = add_bird(t.db, species, "Rainha", std::nullopt, "F");
    std::int64_t pair = add_pair(t.db, species, male, female);

    // Leaving out pair_id means the fixture's pair, not "no pair"; a test that wants none must
    // clear the field afterwards. The species is always the fixture's, so a clutch of another
    // species needs collection_id set as well.
    Clutch clutch(std::vector<ClutchEgg> eggs = eight(), std::optional<std::int64_t> pair_id = std::nullopt) const {
        Clutch c;
        c.collection_id = species;
        c.pair_id = pair_id ? *pair_id : pair;
        c.eggs = std::move(eggs);
        return c;
    }

    // Reads the table directly, so it also sees tombstoned eggs, which list_eggs leaves out. The
    // column name is pasted into the SQL text and must be a literal from the test.
    std::string egg_field(std::int64_t clutch_id, std::int64_t egg_no, const std::string& column) const {
        return scalar(t.db, "SELECT " + column + " FROM clutch_eggs WHERE clutch_id = " + std::to_string(clutch_id) +
                                " AND egg_no = " + std::to_string(egg_no));
    }
};

TEST_F(ClutchRepositoryTest, CreateStoresEmptyTextsAsNullWithSyncIdsAndReadsBackJoined) {
    Clutch c = clutch();
    // Two ways to give no text: an empty string here and for lay_date, no value for viveiro_no.
    // Both must read back as no value, while "N-1" shows that real text is kept.
    c.reg_number = "";
    c.viveiro_no = std::nullopt;
    c.ninhada_no = "N-1";
    c.lay_date = "";
    const Clutch stored = repo.create(c);

    ASSERT_TRUE(stored.id);
    EXPECT_FALSE(stored.reg_number);
    EXPECT_FALSE(stored.viveiro_no);
    EXPECT_EQ(stored.ninhada_no, "N-1");
    EXPECT_FALSE(stored.lay_date);
    // The test sets neither the days nor the closed flag, so 18 and 0 are defaults.
    EXPECT_EQ(stored.incubation_days, 18);
    EXPECT_EQ(stored.is_closed, 0);
    EXPECT_EQ(stored.updated_at, NOW);
    EXPECT_EQ(stored.sync_status, "pending");
    // The clutch given to create holds only a pair id; these values are found by following the
    // pair to its two birds.
    EXPECT_EQ(stored.male_name, "Rei");
    EXPECT_EQ(stored.male_ring, "PT-1");
    EXPECT_EQ(stored.male_species, "Serinus canaria");
    EXPECT_EQ(stored.male_mutation, "Rei mut");
    EXPECT_EQ(stored.female_name, "Rainha");
    EXPECT_FALSE(stored.female_ring);

    EXPECT_EQ(numbers_of(stored.eggs), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // One count covers every column of every egg: a row with a single wrong value drops out and
    // the total falls below 8. The sex was never set either, yet must be stored as 'U'.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE sex = 'U' AND lay_date IS NULL AND "
                          "incubation_start IS NULL AND expected_hatch_date IS NULL AND hatch_date IS NULL AND "
                          "ring_number IS NULL AND egg_status IS NULL AND bird_status IS NULL AND notes IS NULL AND "
                          "sync_status = 'pending' AND updated_at = '" + NOW + "'"),
              8);

    // Every new row carries its own sync id from the start.
    std::set<std::string> sync_ids;
    EXPECT_TRUE(is_uuid_v4(stored.sync_id));
    sync_ids.insert(*stored.sync_id);
    for (const auto& egg : stored.eggs) {
        EXPECT_TRUE(is_uuid_v4(egg.sync_id));
        EXPECT_FALSE(egg.lay_date);
        sync_ids.insert(egg.sync_id.value_or(""));
    }
    // One clutch and eight eggs make 9. A repeated id would collapse in the set and give less.
    EXPECT_EQ(sync_ids.size(), 9u);
}

TEST_F(ClutchRepositoryTest, DeleteRightAfterCreateLeavesTombstonesAsAfterARestart) {
    const Clutch stored = repo.create(clutch());
    // Moves the clock so that the time of deletion differs from the time of creation; otherwise an
    // updated_at left untouched would pass.
    frozen.advance(std::chrono::hours(1));
    repo.delete_(*stored.id);

    const std::string later = "2026-03-15T11:30:00";
    // In SQL, joining with || gives NULL as soon as one part is NULL, so this comparison also
    // proves that all four columns are filled.
    EXPECT_EQ(scalar(t.db, "SELECT deleted_at || '|' || updated_at || '|' || sync_status || '|' || sync_id FROM "
                           "clutches WHERE id = " + std::to_string(*stored.id)),
              later + "|" + later + "|pending|" + *stored.sync_id);
    // The eggs get the same deletion time as their clutch.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE deleted_at = '" + later + "'"), 8);
    EXPECT_FALSE(repo.get_by_id(*stored.id));
    EXPECT_TRUE(repo.search(species).empty());
    EXPECT_TRUE(repo.list_eggs(*stored.id).empty());
}

TEST_F(ClutchRepositoryTest, ClutchWithoutCloudIdentityIsRemovedOutrightWithItsEggs) {
    // Inserted by hand because create would give the row a sync id, and delete_ would then leave a
    // tombstone.
    const auto id = insert(t.db, "INSERT INTO clutches (collection_id, pair_id) VALUES (?, ?)",
                           {Value{species}, Value{pair}});
    exec(t.db, "INSERT INTO clutch_eggs (clutch_id, egg_no) VALUES (" + std::to_string(id) + ", 1), (" +
                   std::to_string(id) + ", 2)");
    repo.delete_(id);
    // These counts do not filter on deleted_at, so 0 means the rows are gone and not just marked.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutches"), 0);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs"), 0);
}

TEST_F(ClutchRepositoryTest, EggGridRevivesATombstonedEggInPlace) {
    Clutch stored = repo.create(clutch());
    // Remembered so that the end of the test can tell a revived row from a new one with the same
    // number.
    const std::string egg3_id = egg_field(*stored.id, 3, "id");
    const std::string egg3_sync = egg_field(*stored.id, 3, "sync_id");

    // The list given to update is the whole set of eggs: leaving out 3 deletes it.
    stored.eggs = grid({1, 2, 4, 5, 6, 7, 8});
    stored = *repo.update(stored);
    EXPECT_EQ(numbers_of(stored.eggs), (std::vector<std::int64_t>{1, 2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(egg_field(*stored.id, 3, "deleted_at"), NOW);

    // Separates the revival (10:35) from the tombstone (10:30), so the last check sees a fresh
    // updated_at.
    frozen.advance(std::chrono::minutes(5));
    stored.eggs = eight();
    stored.eggs[2].ring_number = "PT-9";
    stored = *repo.update(stored);
    EXPECT_EQ(numbers_of(stored.eggs), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Tombstones are counted too, so 1 rules out a second egg 3 beside the deleted one.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE egg_no = 3"), 1);
    EXPECT_EQ(std::to_string(*stored.eggs[2].id), egg3_id);
    EXPECT_EQ(stored.eggs[2].sync_id, egg3_sync);
    EXPECT_EQ(stored.eggs[2].ring_number, "PT-9");
    EXPECT_FALSE(stored.eggs[2].deleted_at);
    EXPECT_EQ(stored.eggs[2].updated_at, "2026-03-15T10:35:00");
}

TEST_F(ClutchRepositoryTest, EggGridPassesNumbersNotGivenThroughTheDeletePolicy) {
    Clutch stored = repo.create(clutch(grid({1, 2, 3, 4, 5, 6, 7, 8, 9})));
    const auto id = *stored.id;
    // An egg made before the last start without a sync id goes outright.
    exec(t.db, "INSERT INTO clutch_eggs (clutch_id, egg_no) VALUES (" + std::to_string(id) + ", 10)");

    stored.eggs = eight();
    stored = *repo.update(stored);
    EXPECT_EQ(numbers_of(stored.eggs), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Egg 9 came from create and has a sync id, so it stays as a tombstone; egg 10 has none and
    // its row disappears.
    EXPECT_EQ(egg_field(id, 9, "deleted_at"), NOW);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE egg_no = 10"), 0);

    // Numbers below 1 are skipped; a number given twice keeps the later values.
    stored.eggs = grid({0, -1, 2, 2});
    // Indexes 2 and 3 are both egg 2; the first two entries are the numbers 0 and -1.
    stored.eggs[2].notes = "primeiro";
    stored.eggs[3].notes = "segundo";
    stored = *repo.update(stored);
    ASSERT_EQ(numbers_of(stored.eggs), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(stored.eggs[0].notes, "segundo");
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE egg_no <= 0"), 0);

    // No number at all: every egg of the clutch goes through the policy.
    stored.eggs.clear();
    stored = *repo.update(stored);
    EXPECT_TRUE(stored.eggs.empty());
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE deleted_at IS NULL"), 0);
    // Eggs 1 to 9 remain as tombstones. Egg 10 was removed outright, and 0 and -1 never got a row.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs"), 9);
}

TEST_F(ClutchRepositoryTest, UpdateRewritesTheLiveClutchAndMarksItPending) {
    Clutch stored = repo.create(clutch());
    // Puts the rows in the state they have after a sync, so that "pending" further down can only
    // come from update.
    exec(t.db, "UPDATE clutches SET sync_status = 'synced', last_synced_at = 'x'; UPDATE clutch_eggs SET "
               "sync_status = 'synced'");
    frozen.advance(std::chrono::hours(2));

    stored.reg_number = "R-7";
    stored.lay_date = "";
    stored.incubation_days = 21;
    stored.is_closed = 1;
    stored.eggs[0].lay_date = "2026-03-01";
    stored.eggs[0].sex = "";
    const auto updated = repo.update(stored);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->reg_number, "R-7");
    EXPECT_FALSE(updated->lay_date);
    EXPECT_EQ(updated->incubation_days, 21);
    EXPECT_EQ(updated->is_closed, 1);
    EXPECT_EQ(updated->updated_at, "2026-03-15T12:30:00");
    EXPECT_EQ(updated->sync_status, "pending");
    EXPECT_EQ(updated->sync_id, stored.sync_id);
    // The object passed in was read before 'x' was written to the table, so getting 'x' back shows
    // that update leaves this column alone instead of writing the caller's value.
    EXPECT_EQ(updated->last_synced_at, "x");
    EXPECT_EQ(updated->eggs[0].lay_date, "2026-03-01");
    EXPECT_EQ(updated->eggs[0].sex, "U");
    // Only the first egg was changed, yet all eight are marked pending again.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE sync_status = 'pending'"), 8);
}

TEST_F(ClutchRepositoryTest, UpdateOfATombstonedOrMissingClutchWritesNothing) {
    Clutch stored = repo.create(clutch());
    repo.delete_(*stored.id);
    // A snapshot of the row as one text. Only reg_number needs COALESCE: it is NULL here and would
    // turn the whole text into NULL, while the two times are set by the delete.
    const std::string before = scalar(t.db, "SELECT group_concat(COALESCE(reg_number, '-') || updated_at || "
                                            "deleted_at, ',') FROM clutches");
    // With the clock moved on, even a write that changed nothing but updated_at would show up
    // against the snapshot.
    frozen.advance(std::chrono::hours(1));

    stored.reg_number = "X";
    EXPECT_FALSE(repo.update(stored));
    EXPECT_EQ(scalar(t.db, "SELECT group_concat(COALESCE(reg_number, '-') || updated_at || deleted_at, ',') FROM "
                           "clutches"),
              before);
    // The object still lists its eight eggs, so an update that handled the eggs before checking
    // the clutch would revive them.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE deleted_at IS NULL"), 0);

    stored.id = 9999;
    EXPECT_FALSE(repo.update(stored));
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE clutch_id = 9999"), 0);
}

TEST_F(ClutchRepositoryTest, RefusedWritesLeaveNeitherClutchNorEggs) {
    // Each case starts from a valid clutch and breaks one thing, so the exception has a single
    // cause.
    struct Case {
        const char* what;
        std::function<void(Clutch&)> spoil;
    };
    const std::vector<Case> cases = {
        {"no pair", [](Clutch& c) { c.pair_id = std::nullopt; }},
        {"unknown pair", [](Clutch& c) { c.pair_id = 9999; }},
        {"bad egg sex", [](Clutch& c) { c.eggs[4].sex = "X"; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Clutch c = clutch();
        k.spoil(c);
        EXPECT_THROW(repo.create(c), SQLite::Exception);
        // With the bad sex on the fifth egg, a create that kept what it had written before the
        // failure would leave rows behind.
        EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutches"), 0);
        EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs"), 0);
    }

    Clutch stored = repo.create(clutch());
    Clutch bad = stored;
    bad.reg_number = "mudado";
    bad.eggs[0].notes = "mudado";
    // The change to the first egg is valid and the fault sits in the last, so the checks below
    // show that the valid changes are undone too.
    bad.eggs[7].sex = "X";
    EXPECT_THROW(repo.update(bad), SQLite::Exception);
    const auto kept = repo.get_by_id(*stored.id);
    EXPECT_FALSE(kept->reg_number);
    EXPECT_FALSE(kept->eggs[0].notes);
}

TEST_F(ClutchRepositoryTest, WritesOnTheCallersConnectionStandOrFallWithItsTransaction) {
    // The create itself succeeds; it is the later exception that must undo it. The transaction
    // also has to pass that exception on to the caller.
    EXPECT_THROW(t.db.transaction([&](sql::Connection& conn) {
        repo.create(conn, clutch());
        throw std::runtime_error("a cria foi recusada");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutches"), 0);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs"), 0);

    const auto id = t.db.transaction([&](sql::Connection& conn) {
        Clutch created = repo.create(conn, clutch());
        EXPECT_EQ(created.eggs.size(), 8u);  // read back on the caller's connection
        created.notes = "fechada";
        created.eggs = grid({1, 2});
        const auto updated = repo.update(conn, created);
        // The ASSERT macros return without a value, which does not compile in a lambda that
        // returns an id. The size is therefore guarded by hand, and a failed update shows as 0
        // instead of dereferencing an empty optional.
        EXPECT_EQ(updated ? updated->eggs.size() : 0u, 2u);
        return *created.id;
    });
    // Read outside the transaction, after it has ended, so this sees what was really kept.
    const auto stored = repo.get_by_id(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->notes, "fechada");
    EXPECT_EQ(stored->eggs.size(), 2u);

    t.db.transaction([&](sql::Connection& conn) { repo.delete_(conn, id); });
    EXPECT_FALSE(repo.get_by_id(id));
}

TEST_F(ClutchRepositoryTest, SearchFiltersBySpeciesPairAndTextNewestFirstEachWithItsLiveEggs) {
    const auto ze = add_bird(t.db, species, "Zé", std::nullopt, "M");
    const auto ana = add_bird(t.db, species, "Ana", "PT-2", "F");
    const auto pair_b = add_pair(t.db, species, ze, ana);
    const auto other = add_species(t.db, "Periquitos");
    const auto other_pair = add_pair(t.db, other, add_bird(t.db, other, "Rui", std::nullopt, "M"),
                                     add_bird(t.db, other, "Rita", std::nullopt, "F"));

    Clutch c1 = clutch(grid({1, 2}));
    c1.reg_number = "R-1";
    const auto id1 = *repo.create(c1).id;
    Clutch c2 = clutch(grid({1, 2, 3}), pair_b);
    c2.ninhada_no = "Ninho CA";
    const auto id2 = *repo.create(c2).id;
    // An explicit empty list means no eggs, unlike leaving the argument out, which gives eight.
    Clutch c3 = clutch({});
    c3.viveiro_no = "V2";
    const auto id3 = *repo.create(c3).id;
    Clutch c4 = clutch(grid({1}), other_pair);
    c4.collection_id = other;
    // The same register number as the first clutch but in another species, so a search for "r-1"
    // that ignored the species would find two.
    c4.reg_number = "R-1";
    const auto id4 = *repo.create(c4).id;
    const auto gone = *repo.create(clutch()).id;
    repo.delete_(gone);
    // Marks a single egg inside a live clutch, which must then read back as 1 and 3.
    exec(t.db, "UPDATE clutch_eggs SET deleted_at = 'x' WHERE clutch_id = " + std::to_string(id2) + " AND egg_no = 2");

    const auto all = repo.search(species);
    // The clock has not moved since the first create, so the expected order cannot come from
    // different timestamps; the highest id comes first.
    ASSERT_EQ(ids_of(all), (std::vector<std::int64_t>{id3, id2, id1}));
    EXPECT_TRUE(all[0].eggs.empty());
    EXPECT_EQ(numbers_of(all[1].eggs), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(numbers_of(all[2].eggs), (std::vector<std::int64_t>{1, 2}));
    for (const auto& c : all)
        for (const auto& e : c.eggs) EXPECT_EQ(e.clutch_id, c.id);
    EXPECT_EQ(all[1].male_name, "Zé");
    EXPECT_EQ(all[1].female_ring, "PT-2");

    EXPECT_EQ(ids_of(repo.search(species, "", pair)), (std::vector<std::int64_t>{id3, id1}));
    // The filters combine: "R-1" belongs to a clutch of the other pair, so nothing is left.
    EXPECT_EQ(ids_of(repo.search(species, "R-1", pair_b)), (std::vector<std::int64_t>{}));

    struct Case {
        const char* query;
        std::vector<std::int64_t> expected;
    };
    // "ca" finding only the second clutch also shows that the birds' species is not searched,
    // since "Serinus canaria" contains it.
    const std::vector<Case> cases = {
        {"  r-1 ", {id1}},          // trimmed, A to Z folded, register number
        {"ca", {id2}},              // litter number
        {"v2", {id3}},              // aviary number
        {"zé", {id2}},              // male's name
        {"ZÉ", {}},                 // accented capitals are not folded
        {"ana", {id2}},             // female's name
        {"v_", {id3}},              // "_" is a wildcard
        {"%", {id3, id2, id1}},     // so is "%"
        {"   ", {id3, id2, id1}},   // a blank query keeps all
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.query);
        EXPECT_EQ(ids_of(repo.search(species, k.query)), k.expected);
        EXPECT_EQ(ids_of(repo.search_list(species, k.query)), k.expected);
    }
    EXPECT_EQ(ids_of(repo.search_list(species, "", pair)), (std::vector<std::int64_t>{id3, id1}));
    EXPECT_EQ(ids_of(repo.search_list(species, "R-1", pair_b)), (std::vector<std::int64_t>{}));

    // The page's lighter list carries the same values in the fields it reads.
    exec(t.db, "UPDATE clutch_eggs SET hatch_date = '2026-03-01', ring_number = 'A-1', bird_status = 'Nasceu',"
               " incubation_start = '2026-02-10', sex = 'F' WHERE egg_no = 1");
    const auto full = repo.search(species);
    const auto lean = repo.search_list(species);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(ids_of(lean), ids_of(full));
    // A NULL text reads as empty there.
    const auto v = [](const Text& text) { return text.value_or(""); };
    for (std::size_t i = 0; i < full.size(); ++i) {
        const Clutch& f = full[i];
        const ClutchListRow& l = lean[i];
        // A lighter row hands out its texts as slices that only its own text() can resolve, so
        // this helper is bound to the current row. The eggs' slices go through the clutch row as
        // well.
        const auto w = [&l](TextSlice slice) { return std::string(l.text(slice)); };
        SCOPED_TRACE(*f.id);
        EXPECT_EQ(std::tie(l.collection_id, l.pair_id, l.incubation_days, l.is_closed),
                  std::tie(f.collection_id, f.pair_id, f.incubation_days, f.is_closed));
        EXPECT_EQ((std::vector{w(l.reg_number), w(l.viveiro_no), w(l.ninhada_no), w(l.lay_date), w(l.male_name),
                               w(l.male_ring), w(l.female_name), w(l.female_ring)}),
                  (std::vector{v(f.reg_number), v(f.viveiro_no), v(f.ninhada_no), v(f.lay_date), v(f.male_name),
                               v(f.male_ring), v(f.female_name), v(f.female_ring)}));
        ASSERT_EQ(l.eggs.size(), f.eggs.size());
        for (std::size_t k = 0; k < f.eggs.size(); ++k) {
            const ClutchEgg& fe = f.eggs[k];
            const ClutchListEgg& le = l.eggs[k];
            EXPECT_EQ(le.egg_no, fe.egg_no);
            EXPECT_EQ((std::vector{w(le.lay_date), w(le.incubation_start), w(le.expected_hatch_date),
                                   w(le.hatch_date), w(le.ring_number), w(le.egg_status), w(le.bird_status)}),
                      (std::vector{v(fe.lay_date), v(fe.incubation_start), v(fe.expected_hatch_date),
                                   v(fe.hatch_date), v(fe.ring_number), v(fe.egg_status), v(fe.bird_status)}));
        }
    }
    // The rows of a pair's figures hold the same in the fields those read.
    const auto figures = repo.list_figure_rows(species);
    ASSERT_EQ(ids_of(figures), ids_of(full));
    // Compares fewer fields than the loop above: the names and rings of the birds, the clutch's
    // numbers, the incubation days and the eggs' incubation start are left out.
    for (std::size_t i = 0; i < full.size(); ++i) {
        const Clutch& f = full[i];
        const ClutchListRow& r = figures[i];
        SCOPED_TRACE(*f.id);
        EXPECT_EQ(std::tie(r.collection_id, r.pair_id, r.is_closed), std::tie(f.collection_id, f.pair_id, f.is_closed));
        EXPECT_EQ(std::string(r.text(r.lay_date)), v(f.lay_date));
        ASSERT_EQ(r.eggs.size(), f.eggs.size());
        for (std::size_t k = 0; k < f.eggs.size(); ++k) {
            const ClutchEgg& fe = f.eggs[k];
            const ClutchListEgg& re = r.eggs[k];
            const auto w = [&r](TextSlice slice) { return std::string(r.text(slice)); };
            EXPECT_EQ(re.egg_no, fe.egg_no);
            EXPECT_EQ((std::vector{w(re.lay_date), w(re.expected_hatch_date), w(re.hatch_date), w(re.ring_number),
                                   w(re.egg_status), w(re.bird_status)}),
                      (std::vector{v(fe.lay_date), v(fe.expected_hatch_date), v(fe.hatch_date), v(fe.ring_number),
                                   v(fe.egg_status), v(fe.bird_status)}));
        }
    }
    // Index 2 is the first clutch, as the newest comes first. Its egg 1 got the ring in the UPDATE
    // above, while egg 2 has no hatch date and reads as empty.
    EXPECT_EQ(lean[2].text(lean[2].eggs[0].ring_number), "A-1");
    EXPECT_EQ(lean[2].text(lean[2].eggs[1].hatch_date), "");

    // A clutch whose pair and birds were deleted is still read, under their names.
    exec(t.db, "UPDATE pairs SET deleted_at = 'x'; UPDATE birds SET deleted_at = 'x'");
    EXPECT_EQ(ids_of(repo.search(species, "", pair)), (std::vector<std::int64_t>{id3, id1}));
    EXPECT_EQ(repo.get_by_id(id1)->male_name, "Rei");
    // get_by_id reads any species.
    EXPECT_EQ(repo.get_by_id(id4)->male_name, "Rui");
}

// Uses no fixture, because the database comes with its own species, pair and clutch, which the
// test reaches as species 1 and pair 1.
TEST(ClutchRepositoryLegacy, WorksOnADatabaseUpgradedFromAnEarlySchema) {
    FrozenClock frozen;
    LegacyDb legacy;
    ClutchRepository repo{legacy.db};

    // The upgrade puts the old clutch into the first species and gives it a sync id.
    auto found = repo.search(1, "l-1");
    ASSERT_EQ(found.size(), 1u);
    // A copy, since found[0] is needed unchanged later to compare the id of the first egg.
    Clutch old = found[0];
    EXPECT_EQ(old.is_closed, 0);
    EXPECT_EQ(old.male_name, "Velho");
    EXPECT_EQ(numbers_of(old.eggs), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(old.eggs[0].ring_number, "OLD-3");

    old.eggs = eight();
    // eight() gives blank eggs, so the ring number has to be filled in again to be part of the
    // update.
    old.eggs[0].ring_number = "OLD-3";
    old.eggs[0].bird_status = "Nasceu";
    const auto updated = repo.update(old);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->eggs.size(), 8u);
    // The same id means the old egg row was updated in place and not replaced.
    EXPECT_EQ(updated->eggs[0].id, found[0].eggs[0].id);

    Clutch fresh;
    fresh.collection_id = 1;
    fresh.pair_id = 1;
    fresh.eggs = eight();
    const auto created = repo.create(fresh);
    EXPECT_TRUE(is_uuid_v4(created.sync_id));

    repo.delete_(*old.id);
    repo.delete_(*created.id);
    EXPECT_TRUE(repo.search(1).empty());
    EXPECT_EQ(count(legacy.db, "SELECT COUNT(*) FROM clutches WHERE deleted_at IS NOT NULL"), 2);
    // Two clutches of eight eggs. The two old eggs are among them, so they too were kept as
    // tombstones and not removed outright.
    EXPECT_EQ(count(legacy.db, "SELECT COUNT(*) FROM clutch_eggs WHERE deleted_at IS NOT NULL"), 16);
}

}  // namespace
