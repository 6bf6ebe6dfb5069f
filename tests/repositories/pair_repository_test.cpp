/*
 * Checks how pairs are stored, searched, tested for duplicates and deleted, running the repository
 * against a database and comparing both its return values and the raw rows. The fixture supplies
 * one live male and one live female plus two species, and its helpers insert further birds and
 * pairs that each test then filters, excludes or deletes. Time comes from a frozen clock, so
 * stamps can be compared as exact text and pairs created in one test tie on time unless the clock
 * is advanced or a row is edited by SQL. The last test drops the fixture and works on a database
 * upgraded from an old schema.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "repositories/bird_repository.h"
#include "repositories/pair_repository.h"
#include "support/repo_birds_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

// Members are initialised in declaration order, and that order matters: the repositories need the
// database, and the two default birds are created through bird(), which uses both birds and sp.
// Moving male or female above those would read members that are not yet built.
class PairRepositoryTest : public ::testing::Test {
protected:
    FrozenClock clock{"2026-03-15 10:30:00"};
    TestDb t;
    BirdRepository birds{t.db};
    PairRepository repo{t.db};
    std::int64_t sp = add_species(t.db, "Canários");
    std::int64_t other = add_species(t.db, "Periquitos");
    std::int64_t male = bird("Rei", "PT-1", "M");
    std::int64_t female = bird("Rainha", "", "F");

    std::int64_t bird(const std::string& name, const std::string& ring, const std::string& sex) {
        return *birds.create(make_bird(sp, name, ring, sex)).id;
    }
    // The species argument changes only the pair's own species; the birds keep theirs. Passing
    // other therefore gives a pair that differs from its siblings in nothing but species, which is
    // what the species filter tests need.
    std::int64_t add(std::int64_t m, std::int64_t f, const std::string& start = "", int active = 1,
                     std::optional<std::int64_t> species = std::nullopt) {
        return *repo.create(make_pair(species.value_or(sp), m, f, start, active)).id;
    }
    // Reads the raw row by id, so it still works once a pair is deleted and get_by_id returns
    // nothing. The column name is pasted into the SQL, so pass only fixed column names.
    std::string col(const std::string& column, std::int64_t id) {
        return scalar(t.db, "SELECT " + column + " FROM pairs WHERE id = " + std::to_string(id));
    }
};

// Keeps the order of the input, so comparing the result with a literal list checks sorting as well
// as membership.
std::vector<std::int64_t> ids(const std::vector<Pair>& pairs) {
    std::vector<std::int64_t> out;
    for (const auto& p : pairs) out.push_back(*p.id);
    return out;
}

// Flattens "no pair" into an empty id, so a lookup that finds nothing fails the comparison instead
// of dereferencing an empty optional.
std::optional<std::int64_t> id_of(const std::optional<Pair>& p) { return p ? p->id : std::nullopt; }

}  // namespace

// ---- writes -------------------------------------------------------------------

TEST_F(PairRepositoryTest, CreateStoresEmptiesAsNullAndReadsBackWithTheBirds) {
    Pair p = make_pair(sp, male, female, "");
    p.end_date = std::nullopt;
    p.cage_no = "";
    p.notes = "primeiro casal";
    const Pair created = repo.create(p);

    ASSERT_TRUE(created.id);
    // Asks the table itself, because an empty string and NULL could look the same once read back
    // into a Pair.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM pairs WHERE start_date IS NULL AND end_date IS NULL"
                          " AND cage_no IS NULL"),
              1);
    EXPECT_FALSE(created.start_date);
    EXPECT_FALSE(created.end_date);
    EXPECT_FALSE(created.cage_no);
    EXPECT_EQ(created.notes, "primeiro casal");
    EXPECT_EQ(created.is_active, 1);
    EXPECT_EQ(created.collection_id, sp);
    EXPECT_EQ(created.male_name, "Rei");
    EXPECT_EQ(created.male_ring, "PT-1");
    EXPECT_EQ(created.female_name, "Rainha");
    EXPECT_FALSE(created.female_ring);
    EXPECT_EQ(created.updated_at, "2026-03-15T10:30:00");
    EXPECT_EQ(created.sync_status, "pending");
    EXPECT_TRUE(is_uuid_v4(created.sync_id));

    // No bird has id 9999, so the insert must throw, and the count staying at 1 shows that no
    // partial row was left.
    EXPECT_THROW(repo.create(make_pair(sp, male, 9999)), std::runtime_error);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM pairs"), 1);
}

TEST_F(PairRepositoryTest, UpdateRewritesThePairAndMarksItPending) {
    Pair p = make_pair(sp, male, female, "2024-01-01");
    p.cage_no = "G1";
    const Pair created = repo.create(p);
    // Puts the row in a synced state behind the repository's back. The struct updated below was
    // read before this ran, so finding 'u1' afterwards shows that update keeps the stored user_id.
    exec(t.db, "UPDATE pairs SET sync_status = 'synced', user_id = 'u1'");
    clock.advance(std::chrono::minutes(5));

    Pair ended = created;
    ended.is_active = 0;
    ended.end_date = "2026-03-15";
    ended.cage_no = "";
    const auto stored = repo.update(ended);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->is_active, 0);
    EXPECT_EQ(stored->end_date, "2026-03-15");
    EXPECT_FALSE(stored->cage_no);
    EXPECT_EQ(stored->updated_at, "2026-03-15T10:35:00");
    EXPECT_EQ(stored->sync_status, "pending");
    EXPECT_EQ(stored->sync_id, created.sync_id);
    EXPECT_EQ(stored->user_id, "u1");
    EXPECT_EQ(stored->male_name, "Rei");

    // An unknown id and a missing id both give an empty result rather than an exception.
    ended.id = 999;
    EXPECT_FALSE(repo.update(ended));
    ended.id = std::nullopt;
    EXPECT_FALSE(repo.update(ended));
}

TEST_F(PairRepositoryTest, DeleteOfAPairWithAClutchLeavesATombstoneBeforeAndAfterARestart) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after restart" : "same session");
        const auto id = add(male, female);
        const auto clutch = add_clutch(t.db, sp, id);
        if (restart) t.db.initialize();
        // Taken before the delete, since the tombstone must keep the same sync_id.
        const std::string sync_id = col("sync_id", id);

        EXPECT_NO_THROW(repo.delete_(id));  // an outright delete would fail on the clutch
        EXPECT_FALSE(repo.get_by_id(id));
        EXPECT_EQ(col("deleted_at", id), "2026-03-15T10:30:00");
        EXPECT_EQ(col("sync_id", id), sync_id);
        EXPECT_EQ(col("sync_status", id), "pending");
        EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutches WHERE deleted_at IS NULL AND id = " +
                                  std::to_string(clutch)),
                  1);
    }
}

TEST_F(PairRepositoryTest, ConnectionFormsShareTheCallersTransaction) {
    // Every call inside passes conn, so each sees the uncommitted work of the ones before it. The
    // final throw must undo all of it: no pairs remain, and only the fixture's two birds.
    EXPECT_THROW(t.db.transaction([&](sql::Connection& conn) {
        const Bird chick = birds.create(conn, make_bird(sp, "Novo", "", "M"));
        const Pair p = repo.create(conn, make_pair(sp, chick.id.value(), female));
        EXPECT_TRUE(repo.bird_has_active_pair(conn, *chick.id));
        EXPECT_EQ(id_of(repo.find_active_duplicate(conn, sp, *chick.id, female)), p.id);
        // The new pair is the only match and is excluded by its own id, so nothing is found.
        EXPECT_FALSE(repo.find_exact_duplicate(conn, sp, *chick.id, female, "", p.id));
        for (Pair active : repo.find_active_pairs_by_bird(conn, sp, *chick.id)) {
            active.is_active = 0;
            EXPECT_TRUE(repo.update(conn, active));
        }
        EXPECT_FALSE(repo.bird_has_active_pair(conn, *chick.id));
        repo.delete_(conn, *p.id);
        throw std::runtime_error("falhou depois");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM pairs"), 0);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds"), 2);
}

// ---- reads --------------------------------------------------------------------

TEST_F(PairRepositoryTest, SearchNeedsBothBirdsLiveAndMatchesNamesAndRingsNewestFirst) {
    const auto blue = bird("Azul", "", "M");
    const auto green = bird("Verde", "XY-9", "F");
    const auto lost = bird("Perdida", "", "F");
    const auto p1 = add(male, female);
    const auto p2 = add(blue, green);
    const auto p3 = add(male, lost);
    birds.delete_(lost);
    // Neither this pair, in another species, nor the next one, deleted at once, may show up in the
    // search, and p3 drops out because its female is deleted. That leaves p2 and p1.
    add(blue, green, "", 1, other);
    repo.delete_(add(male, green));

    EXPECT_EQ(ids(repo.search(sp)), (std::vector<std::int64_t>{p2, p1}));
    const auto orphan = repo.get_by_id(p3);  // its birds are joined whatever their state
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->female_name, "Perdida");

    // Queries are trimmed and ignore ASCII case, so " xy " finds ring XY-9. LIKE wildcards stay
    // active: "R_i" matches Rei, and "%" matches everything. Accents are not folded, so "Rãi" does
    // not find Rainha.
    const struct {
        const char* query;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {" xy ", {p2}},  {"pt-1", {p1}}, {"rainha", {p1}}, {"AZ", {p2}},
        {"R_i", {p1}},   {"%", {p2, p1}}, {"Rãi", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(repo.search(sp, c.query)), c.expected) << c.query;
}

TEST_F(PairRepositoryTest, FindExactDuplicateComparesTheTrimmedStartDate) {
    const auto undated = add(male, female, "");
    const auto dated = add(male, female, "2024-01-01");
    const auto dated_again = add(male, female, "2024-01-01");
    add(male, female, "", 1, other);
    repo.delete_(add(male, female, "2025-01-01"));

    EXPECT_EQ(id_of(repo.find_exact_duplicate(sp, male, female)), undated);
    EXPECT_EQ(id_of(repo.find_exact_duplicate(sp, male, female, std::nullopt)), undated);
    EXPECT_EQ(id_of(repo.find_exact_duplicate(sp, male, female, " 2024-01-01 ")), dated);
    // Two live pairs share this date; the earlier one wins until it is excluded, then the later
    // one is returned.
    EXPECT_EQ(id_of(repo.find_exact_duplicate(sp, male, female, "2024-01-01", dated)), dated_again);
    EXPECT_FALSE(repo.find_exact_duplicate(sp, male, female, "", undated));
    // Male and female are matched by role, so swapped ids find nothing.
    EXPECT_FALSE(repo.find_exact_duplicate(sp, female, male));
    EXPECT_FALSE(repo.find_exact_duplicate(sp, male, female, "2025-01-01"));  // a tombstone
    EXPECT_EQ(repo.find_exact_duplicate(sp, male, female)->male_name, "");    // the bare row
}

TEST_F(PairRepositoryTest, FindActiveDuplicateTakesTheHighestLiveActivePair) {
    const auto first = add(male, female);
    const auto second = add(male, female);
    // This inactive pair, the deleted one and the one in another species are all created after
    // second, so each would win on highest id if its filter were missing.
    add(male, female, "", 0);
    repo.delete_(add(male, female));
    add(male, female, "", 1, other);

    const auto found = repo.find_active_duplicate(sp, male, female);
    EXPECT_EQ(id_of(found), second);
    EXPECT_EQ(found->male_name, "Rei");
    EXPECT_EQ(id_of(repo.find_active_duplicate(sp, male, female, second)), first);
    EXPECT_FALSE(repo.find_active_duplicate(sp, female, male));
}

TEST_F(PairRepositoryTest, BirdHasActivePairLooksAtEverySpecies) {
    const auto elsewhere = add(male, female, "", 1, other);
    EXPECT_TRUE(repo.bird_has_active_pair(male));
    EXPECT_TRUE(repo.bird_has_active_pair(female));
    // Excluding the only active pair leaves none, as when a pair being edited must not count
    // against itself.
    EXPECT_FALSE(repo.bird_has_active_pair(male, elsewhere));
    // Unlike the check above, this lookup is limited to one species, and the pair belongs to the
    // other.
    EXPECT_TRUE(repo.find_active_pairs_by_bird(sp, male).empty());

    add(male, female, "", 0);
    repo.delete_(elsewhere);
    EXPECT_FALSE(repo.bird_has_active_pair(male));
}

TEST_F(PairRepositoryTest, ActivePairsOfABirdComeByLastChangeComparedAsText) {
    const auto f2 = bird("F2", "", "F");
    const auto f3 = bird("F3", "", "F");
    const auto local = add(male, female);
    const auto utc_only = add(male, f2);
    // Only a UTC creation stamp, later in the day: "T" sorts after the blank anyway.
    exec(t.db, "UPDATE pairs SET updated_at = NULL, created_at = '2026-03-15 23:59:59' WHERE id = " +
                   std::to_string(utc_only));
    // Has the same frozen stamp as local, so only the tie-break separates them: the later row
    // comes first.
    const auto same_stamp = add(male, f3);
    add(male, f2, "", 0);
    add(male, f3, "", 1, other);
    repo.delete_(add(male, female));

    // With updated_at NULL, created_at is compared instead. "2026-03-15T10:30:00" and "2026-03-15
    // 23:59:59" first differ at the eleventh character, where "T" is greater than a blank, so
    // utc_only comes last despite its later hour.
    EXPECT_EQ(ids(repo.find_active_pairs_by_bird(sp, male)), (std::vector<std::int64_t>{same_stamp, local, utc_only}));
    EXPECT_EQ(ids(repo.find_active_pairs_by_bird(sp, male, local)), (std::vector<std::int64_t>{same_stamp, utc_only}));
    const auto of_female = repo.find_active_pairs_by_bird(sp, female);
    EXPECT_EQ(ids(of_female), (std::vector<std::int64_t>{local}));
    EXPECT_EQ(of_female[0].female_name, "Rainha");
}

// ---- upgraded database ------------------------------------------------------------

TEST(PairRepositoryUpgraded, ReadsAndWritesADatabaseUpgradedFromAnOldSchema) {
    FrozenClock clock;
    // Declared before db so that it is destroyed after it.
    TempDir dir;
    const DatabaseManager db = upgraded_database(dir, "repo_birds_old_schema.sql");
    PairRepository repo(db);

    const auto old = repo.get_by_id(1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->collection_id, 1);
    EXPECT_EQ(old->male_name, "Pai");
    EXPECT_FALSE(old->cage_no);
    EXPECT_EQ(ids(repo.search(1, "mãe")), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ids(repo.find_active_pairs_by_bird(1, 2)), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(id_of(repo.find_exact_duplicate(1, 1, 2, "2020-02-01")), 1);

    // Female 2 is already in active pair 1; create accepts a second active pair for her, so the
    // lookup below returns two.
    Pair p = make_pair(1, 3, 2, "2026-01-01");
    p.cage_no = "G2";
    const Pair created = repo.create(p);
    EXPECT_EQ(created.cage_no, "G2");
    EXPECT_EQ(repo.find_active_pairs_by_bird(1, 2).size(), 2u);

    repo.delete_(1);  // holds a clutch: a tombstone
    EXPECT_FALSE(repo.get_by_id(1));
    // Bird 1 was only in the deleted pair, so the tombstone no longer counts as active.
    EXPECT_FALSE(repo.bird_has_active_pair(1));
}
