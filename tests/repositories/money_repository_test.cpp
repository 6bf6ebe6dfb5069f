/*
 * Runs one set of tests over both the expense and the revenue repository, which behave alike but
 * differ in table, date field, special category and source name. A Twin specialisation supplies
 * those differences at compile time, and raw SQL gets the right table through the "{t}"
 * placeholder. Tests write through the repository, then check the returned entry and the stored
 * row, often moving the frozen clock between writes to tell the stamps apart. Single entries come
 * first, then sources and transactions, then the yearly lists and totals, and finally a file of an
 * older schema.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <vector>

#include "repositories/expense_repository.h"
#include "repositories/revenue_repository.h"
#include "support/money_test_data.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

// What differs between the twins, as the tests see it.
template <class Repo>
struct Twin;

// Both overloads of date reach the same field, one for assigning and one for reading a const
// entry, so a test can write T::date(e) without knowing which twin it runs on.
template <>
struct Twin<ExpenseRepository> {
    using Entry = Expense;
    using Summary = ExpenseSummary;
    // SQL cannot bind a table name as a parameter, so this text is pasted into the statements by
    // q.
    static constexpr const char* TABLE = "expenses";
    static constexpr const char* SOURCE = "bird_purchase";
    static constexpr const char* SPECIAL = "Compra de ave";
    // Differs from SPECIAL only in the case of its first letter, to show that the special total
    // takes the exact category alone.
    static constexpr const char* SPECIAL_LOWER = "compra de ave";
    static Text& date(Entry& e) { return e.expense_date; }
    static const Text& date(const Entry& e) { return e.expense_date; }
    static double special_total(const Summary& s) { return s.purchase_total; }
};

// The member names must match those of the expense twin, since the tests reach both through T. A
// name used by a test but missing here breaks the build.
template <>
struct Twin<RevenueRepository> {
    using Entry = Revenue;
    using Summary = RevenueSummary;
    static constexpr const char* TABLE = "revenues";
    static constexpr const char* SOURCE = "bird_sale";
    static constexpr const char* SPECIAL = "Venda de ave";
    static constexpr const char* SPECIAL_LOWER = "venda de ave";
    static Text& date(Entry& e) { return e.revenue_date; }
    static const Text& date(const Entry& e) { return e.revenue_date; }
    static double special_total(const Summary& s) { return s.sales_total; }
};

// Version 4 in lower case: the third group starts with 4 and the fourth with 8, 9, a or b. The
// anchors rule out extra text around the id.
const std::regex UUID_V4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// The database is declared before the repository and the species, which both need it. Because the
// base class depends on a template parameter, the tests have to reach these members through
// this->.
template <class Repo>
class MoneyRepositoryTest : public ::testing::Test {
protected:
    using T = Twin<Repo>;
    using Entry = typename T::Entry;

    FrozenClock frozen{"2026-03-15 10:30:00"};
    TestDb t;
    Repo repo{t.db};
    std::int64_t species = money::add_species(t.db, "Canários");

    // Builds an entry in the fixture's species without saving it. The id, source and notes keep
    // their defaults, so a test sets only what it is about.
    Entry make(const std::string& date, const std::string& category, double amount,
               const std::string& description = "", Id bird = std::nullopt) const {
        Entry e;
        e.collection_id = species;
        T::date(e) = date;
        e.category = category;
        e.description = description;
        e.amount = amount;
        e.related_bird_id = bird;
        return e;
    }

    // Takes a copy because create writes the new id into the entry it is given; the caller's own
    // entry stays without one.
    std::int64_t add(Entry e) { return *repo.create(e).id; }

    std::int64_t add(const std::string& date, const std::string& category, double amount,
                     const std::string& description = "", Id bird = std::nullopt) {
        return add(make(date, category, amount, description, bird));
    }

    // An entry as generated for a bird. The bird's id serves twice, as the related bird and as
    // source_id, and together with source_type it forms the key that must be unique in the table.
    Entry generated(std::int64_t bird, double amount) const {
        Entry e = make("2024-04-01", T::SPECIAL, amount, "Gerada", bird);
        e.source_type = T::SOURCE;
        e.source_id = bird;
        return e;
    }

    // The statement with every "{t}" replaced by the twin's table.
    static std::string q(std::string text) {
        // Each search starts again from the beginning. The loop ends because neither table name
        // contains "{t}", and 3 is the length of that placeholder.
        for (auto p = text.find("{t}"); p != std::string::npos; p = text.find("{t}"))
            text.replace(p, 3, T::TABLE);
        return text;
    }
    std::string cell(const std::string& text) const { return scalar(t.db, q(text)); }
    long long rows(const std::string& text) const { return count(t.db, q(text)); }
};

using Twins = ::testing::Types<ExpenseRepository, RevenueRepository>;
// Each TYPED_TEST below runs twice, once for each repository.
TYPED_TEST_SUITE(MoneyRepositoryTest, Twins);

// A missing or null id becomes -1 and is not skipped, so it shows up as a mismatch at its own
// position in the list.
std::vector<std::int64_t> ids_of(const std::vector<Row>& rows, const char* key) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.integer(key).value_or(-1));
    return out;
}

TYPED_TEST(MoneyRepositoryTest, CreateStoresTheEntryWithNullForEmptySourceLocalStampAndNewSyncId) {
    using T = typename TestFixture::T;
    const auto bird = money::add_bird(this->t.db, this->species, "Piu", "PT-1");
    auto e = this->make("2024-05-01", "Ração", 12.5, "Saco", bird);
    e.notes = "nota";
    // An empty source type beside a real source_id: the type must be stored as null while the 7 is
    // kept.
    e.source_type = "";
    e.source_id = 7;
    const auto got = this->repo.create(e);

    // Create fills in the id on the caller's entry as well as on the one it returns.
    ASSERT_TRUE(e.id);
    EXPECT_EQ(got.id, e.id);
    EXPECT_EQ(got.collection_id, this->species);
    EXPECT_EQ(T::date(got), "2024-05-01");
    EXPECT_EQ(got.category, "Ração");
    EXPECT_EQ(got.description, "Saco");
    EXPECT_DOUBLE_EQ(got.amount, 12.5);
    EXPECT_EQ(got.related_bird_id, bird);
    EXPECT_EQ(got.source_type, std::nullopt);
    EXPECT_EQ(got.source_id, 7);
    EXPECT_EQ(got.notes, "nota");
    EXPECT_EQ(got.updated_at, "2026-03-15T10:30:00");
    EXPECT_EQ(got.sync_status, "pending");
    EXPECT_FALSE(got.created_at.value_or("").empty());
    ASSERT_TRUE(got.sync_id);
    EXPECT_TRUE(std::regex_match(*got.sync_id, UUID_V4)) << *got.sync_id;

    // No value stores NULL as well, and NULL sources never collide.
    auto other = this->make("2024-05-02", "Outros", 1.0);
    other.source_type = std::nullopt;
    other.source_id = 7;
    const auto second = this->repo.create(other);
    EXPECT_NE(second.sync_id, got.sync_id);
    EXPECT_EQ(this->rows("SELECT COUNT(*) FROM {t} WHERE source_type IS NULL AND source_id = 7"), 2);
}

// Every create names the row for the cloud at once, so deleting it leaves a
// tombstone whether or not the program restarted in between.
TYPED_TEST(MoneyRepositoryTest, DeleteOfANewEntryTombstonesItAsAfterARestart) {
    const auto before = this->add("2024-05-01", "Outros", 3.0);
    const auto sync_before = this->cell("SELECT sync_id FROM {t} WHERE id = " + std::to_string(before));
    const auto after = this->add("2024-05-02", "Outros", 4.0);
    // Initialising again stands for a restart. The first sync id was read before it and the second
    // after it, so neither may be empty.
    this->t.db.initialize();
    const auto sync_after = this->cell("SELECT sync_id FROM {t} WHERE id = " + std::to_string(after));
    EXPECT_NE(sync_before, "");
    EXPECT_NE(sync_after, "");

    // A later time separates the deletion stamps from those written at creation.
    this->frozen.set("2026-03-16 08:00:00");
    this->repo.delete_(before);
    this->repo.delete_(after);

    for (auto [id, sync] : {std::pair{before, sync_before}, std::pair{after, sync_after}}) {
        const std::string where = " FROM {t} WHERE id = " + std::to_string(id);
        // Joining with || gives null as soon as one part is null, so this single comparison also
        // proves that all four columns are filled.
        EXPECT_EQ(this->cell("SELECT deleted_at || '|' || updated_at || '|' || sync_status || '|' || sync_id" + where),
                  "2026-03-16T08:00:00|2026-03-16T08:00:00|pending|" + sync);
        EXPECT_FALSE(this->repo.get_by_id(id));
    }
}

TYPED_TEST(MoneyRepositoryTest, UpdateRewritesTheRowLeavesItPendingAndKeepsTheOtherSyncColumns) {
    using T = typename TestFixture::T;
    auto e = this->make("2024-05-01", "Ração", 12.5, "Saco");
    e.source_type = "manual";
    e.source_id = 3;
    auto stored = this->repo.create(e);
    // Changes the row behind the repository's back. The entry in stored was read earlier and knows
    // neither 'u1' nor 'x', so finding both after the update shows that update does not write
    // those columns from the entry. The 'synced' status has to fall back to 'pending'.
    exec(this->t.db, this->q("UPDATE {t} SET sync_status = 'synced', user_id = 'u1', last_synced_at = 'x' WHERE id = " +
                             std::to_string(*stored.id)));

    this->frozen.set("2026-03-20 09:15:00");
    const auto bird = money::add_bird(this->t.db, this->species, "Piu", std::nullopt);
    T::date(stored) = "2024-06-02";
    stored.category = "Outros";
    stored.description = "Gaiola";
    stored.amount = 30.0;
    stored.related_bird_id = bird;
    // The row was created with "manual"; an empty text on update must clear it to null, as on
    // create.
    stored.source_type = "";
    stored.notes = "n";
    const auto got = this->repo.update(stored);

    ASSERT_TRUE(got);
    EXPECT_EQ(T::date(*got), "2024-06-02");
    EXPECT_EQ(got->category, "Outros");
    EXPECT_EQ(got->description, "Gaiola");
    EXPECT_DOUBLE_EQ(got->amount, 30.0);
    EXPECT_EQ(got->related_bird_id, bird);
    EXPECT_EQ(got->source_type, std::nullopt);
    EXPECT_EQ(got->notes, "n");
    EXPECT_EQ(got->updated_at, "2026-03-20T09:15:00");
    EXPECT_EQ(got->sync_status, "pending");
    EXPECT_EQ(got->user_id, "u1");
    EXPECT_EQ(got->last_synced_at, "x");
    EXPECT_EQ(got->sync_id, stored.sync_id);
    EXPECT_EQ(got->created_at, stored.created_at);

    // Three ways to have no live row to update: an unknown id, no id at all and a tombstone. Each
    // gives an empty result, and none throws.
    auto missing = stored;
    missing.id = 9999;
    EXPECT_FALSE(this->repo.update(missing));
    auto without_id = stored;
    without_id.id = std::nullopt;
    EXPECT_FALSE(this->repo.update(without_id));
    this->repo.delete_(*stored.id);
    EXPECT_FALSE(this->repo.update(stored));
}

TYPED_TEST(MoneyRepositoryTest, MissingRequiredFieldsAndTakenSourcesFailWithoutWriting) {
    using T = typename TestFixture::T;
    // One entry for each required field left out. The field has to be nullopt, since an empty text
    // would be accepted.
    auto no_category = this->make("2024-05-01", "", 1.0);
    no_category.category = std::nullopt;
    auto no_date = this->make("", "Outros", 1.0);
    T::date(no_date) = std::nullopt;
    auto no_species = this->make("2024-05-01", "Outros", 1.0);
    no_species.collection_id = std::nullopt;
    for (auto* e : {&no_category, &no_date, &no_species}) {
        EXPECT_THROW(this->repo.create(*e), SQLite::Exception);
        // After a failed create the entry still has no id, so a caller cannot take it for a saved
        // one.
        EXPECT_FALSE(e->id);
    }
    EXPECT_EQ(this->rows("SELECT COUNT(*) FROM {t}"), 0);
    // Empty texts pass the NOT NULL rules.
    EXPECT_NO_THROW(this->add("", "", 1.0));

    const auto bird = money::add_bird(this->t.db, this->species, "Piu", "PT-1");
    auto first = this->generated(bird, 25.0);
    const auto id = *this->repo.create(first).id;
    // The deleted entry keeps its source, so the row still occupies that source in the table.
    this->repo.delete_(id);
    auto again = this->generated(bird, 30.0);
    // A try block is used because the error code has to be checked as well; ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        this->repo.create(again);
        ADD_FAILURE() << "a source held by a tombstone must stay taken for create";
    } catch (const SQLite::Exception& ex) {
        EXPECT_EQ(ex.getExtendedErrorCode(), SQLITE_CONSTRAINT_UNIQUE);
    }
    auto fresh = this->make("2024-05-01", "Outros", 2.0);
    auto typed = this->repo.create(fresh);
    // Update must not take over a held source either, even when the holder is a tombstone.
    typed.source_type = T::SOURCE;
    typed.source_id = bird;
    EXPECT_THROW(this->repo.update(typed), SQLite::Exception);
    // The one row counted is the tombstone. Neither the failed create nor the failed update added
    // a second holder.
    EXPECT_EQ(this->rows("SELECT COUNT(*) FROM {t} WHERE source_id = " + std::to_string(bird)), 1);
    EXPECT_EQ(this->repo.get_by_id(*typed.id)->source_type, std::nullopt);
}

TYPED_TEST(MoneyRepositoryTest, SaveForSourceKeepsOneRowPerSourceAndRevivesItsTombstone) {
    using T = typename TestFixture::T;
    const auto other_species = money::add_species(this->t.db, "Periquitos");
    const auto bird = money::add_bird(this->t.db, other_species, "Piu", "PT-1");

    auto e = this->generated(bird, 25.0);
    // The entry starts in another species than the fixture's, so the revival further down can show
    // that the row moves.
    e.collection_id = other_species;
    const auto first = this->repo.save_for_source(e);
    ASSERT_TRUE(e.id);
    EXPECT_EQ(first.id, e.id);
    const auto sync_id = first.sync_id;
    ASSERT_TRUE(sync_id);
    EXPECT_TRUE(std::regex_match(*sync_id, UUID_V4));
    // Found in whatever species it lives.
    EXPECT_EQ(this->repo.get_by_source(T::SOURCE, bird)->id, e.id);

    // This entry has no id of its own; save_for_source finds the row by source type and source id
    // and overwrites it.
    auto rewrite = this->generated(bird, 27.0);
    EXPECT_EQ(this->repo.save_for_source(rewrite).id, e.id);
    EXPECT_DOUBLE_EQ(this->repo.get_by_id(*e.id)->amount, 27.0);

    this->repo.delete_(*e.id);
    EXPECT_FALSE(this->repo.get_by_source(T::SOURCE, bird));
    // The plain lookup hides the tombstone, while this one returns it with deleted_at filled.
    const auto buried = this->repo.get_by_source_including_deleted(T::SOURCE, bird);
    ASSERT_TRUE(buried);
    EXPECT_EQ(buried->id, e.id);
    EXPECT_TRUE(buried->deleted_at);

    // Set to 'synced' so that the 'pending' seen after the revival must have been written by it.
    exec(this->t.db, this->q("UPDATE {t} SET sync_status = 'synced'"));
    this->frozen.set("2026-04-01 12:00:00");
    // Carries a new date, text and amount but neither id nor sync id. The revived row takes the
    // former from here and keeps its own two ids.
    auto back = this->generated(bird, 40.0);
    T::date(back) = "2024-07-07";
    back.description = "De novo";
    const auto revived = this->repo.save_for_source(back);
    EXPECT_EQ(back.id, e.id);
    EXPECT_EQ(revived.id, e.id);
    EXPECT_EQ(revived.deleted_at, std::nullopt);
    EXPECT_EQ(revived.sync_status, "pending");
    EXPECT_EQ(revived.updated_at, "2026-04-01T12:00:00");
    EXPECT_EQ(revived.sync_id, sync_id);
    // Moved from Periquitos to the fixture's species, because the species too is taken from the
    // saved entry.
    EXPECT_EQ(revived.collection_id, this->species);
    EXPECT_EQ(T::date(revived), "2024-07-07");
    EXPECT_EQ(revived.description, "De novo");
    EXPECT_DOUBLE_EQ(revived.amount, 40.0);
    EXPECT_EQ(this->repo.get_by_source(T::SOURCE, bird)->id, e.id);
    EXPECT_EQ(this->rows("SELECT COUNT(*) FROM {t} WHERE source_id = " + std::to_string(bird)), 1);

    // Another source type on the same id is another source.
    auto other = this->generated(bird, 5.0);
    // The key is the type and the id together, so the same bird id under another type gets a row
    // of its own.
    other.source_type = "other_source";
    EXPECT_NE(this->repo.save_for_source(other).id, e.id);

    // Without a source there is no key to look up, so the call is refused with an exception and
    // not treated as a plain create.
    auto typed = this->make("2024-05-01", "Outros", 1.0);
    EXPECT_THROW(this->repo.save_for_source(typed), std::invalid_argument);
}

TYPED_TEST(MoneyRepositoryTest, WritesOnTheCallersConnectionCommitAndRollBackWithIt) {
    using T = typename TestFixture::T;
    // Does all its work on one connection inside one transaction and throws only at the very end,
    // so a failure has every earlier write to undo.
    auto write_bird_and_entries = [&](bool fail) {
        this->t.db.transaction([&](sql::Connection& conn) {
            conn.exec("INSERT INTO birds (collection_id, name) VALUES (" + std::to_string(this->species) + ", 'Piu')");
            // Must be read directly after the bird's insert; the next insert on this connection
            // would replace the value with the id of the money entry.
            const auto bird = conn.getLastInsertRowid();
            auto automatic = this->generated(bird, 25.0);
            this->repo.save_for_source(conn, automatic);
            // Reading on the same connection sees the entry before it is committed.
            EXPECT_EQ(this->repo.get_by_source(conn, T::SOURCE, bird)->id, automatic.id);
            EXPECT_EQ(this->repo.get_by_source_including_deleted(conn, T::SOURCE, bird)->id, automatic.id);
            auto typed = this->make("2024-05-01", "Outros", 1.0);
            const auto created = this->repo.create(conn, typed);
            auto changed = created;
            changed.amount = 2.0;
            EXPECT_DOUBLE_EQ(this->repo.update(conn, changed)->amount, 2.0);
            // Leaves a tombstone for the generated entry, so the transaction contains a create, an
            // update and a delete.
            this->repo.delete_(conn, *automatic.id);
            EXPECT_FALSE(this->repo.get_by_id(conn, *automatic.id));
            if (fail) throw std::runtime_error("falhou");
        });
    };
    EXPECT_THROW(write_bird_and_entries(true), std::runtime_error);
    EXPECT_EQ(count(this->t.db, "SELECT COUNT(*) FROM birds"), 0);
    // After the rollback not even the tombstone remains.
    EXPECT_EQ(this->rows("SELECT COUNT(*) FROM {t}"), 0);

    write_bird_and_entries(false);
    EXPECT_EQ(count(this->t.db, "SELECT COUNT(*) FROM birds"), 1);
    // The committed run leaves the typed entry live and the generated one as a tombstone.
    EXPECT_EQ(this->rows("SELECT COUNT(*) FROM {t} WHERE " + sql::live()), 1);
    EXPECT_EQ(this->rows("SELECT COUNT(*) FROM {t} WHERE deleted_at IS NOT NULL"), 1);
}

// The fields compared are species, date, category, description, amount and bird. The exclude
// argument is not one of them: it names a row to skip, so an entry being edited does not match
// itself.
TYPED_TEST(MoneyRepositoryTest, FindPotentialDuplicateComparesTheSixFieldsAsTheFinancesPageNeeds) {
    const auto bird = money::add_bird(this->t.db, this->species, "Piu", "PT-1");
    const auto other_bird = money::add_bird(this->t.db, this->species, "Tico", "PT-2");
    const auto other_species = money::add_species(this->t.db, "Periquitos");
    const auto base = this->add("2024-05-01", "Ração", 10.0, "Saco de milho", bird);
    const auto birdless = this->add("2024-06-01", "Outros", 5.0, "Gaiola");
    // This date is used by no other entry, so a match on it could come only from the tombstone.
    const auto buried = this->add("2024-07-01", "Outros", 5.0, "Gaiola");
    this->repo.delete_(buried);

    struct Case {
        const char* name;
        std::int64_t species_offset;  // 0: the species, 1: another species
        Text date;
        Text category;
        Text description;
        std::optional<double> amount;
        Id bird;
        Id exclude;
        Id expected;
    };
    const Id none;
    // Text is trimmed and only A to Z are folded: "RAção" equals "Ração", but the Ç and Ã of
    // "RAÇÃO" stay different. Amounts are compared in cents: 10.004 gives 1000 like 10.0, while
    // 10.01 gives 1001. A missing amount counts as 0 and so does not match the 5.0 of the stored
    // entry.
    const std::vector<Case> cases = {
        {"identical", 0, "2024-05-01", "Ração", "Saco de milho", 10.0, bird, none, base},
        {"date trimmed", 0, " 2024-05-01 ", "Ração", "Saco de milho", 10.0, bird, none, base},
        {"A to Z folded", 0, "2024-05-01", "RAção", "  SACO de MILHO ", 10.0, bird, none, base},
        {"accented capital differs", 0, "2024-05-01", "RAÇÃO", "Saco de milho", 10.0, bird, none, none},
        {"same cents", 0, "2024-05-01", "Ração", "Saco de milho", 10.004, bird, none, base},
        {"other cents", 0, "2024-05-01", "Ração", "Saco de milho", 10.01, bird, none, none},
        {"no bird for a bird", 0, "2024-05-01", "Ração", "Saco de milho", 10.0, none, none, none},
        {"other bird", 0, "2024-05-01", "Ração", "Saco de milho", 10.0, other_bird, none, none},
        {"itself excluded", 0, "2024-05-01", "Ração", "Saco de milho", 10.0, bird, base, none},
        {"other excluded", 0, "2024-05-01", "Ração", "Saco de milho", 10.0, bird, birdless, base},
        {"other species", 1, "2024-05-01", "Ração", "Saco de milho", 10.0, bird, none, none},
        {"other date", 0, "2024-05-02", "Ração", "Saco de milho", 10.0, bird, none, none},
        {"no bird matches no bird", 0, "2024-06-01", "Outros", "Gaiola", 5.0, none, none, birdless},
        {"bird 0 is no bird", 0, "2024-06-01", "Outros", "Gaiola", 5.0, Id{0}, none, birdless},
        {"tombstones never match", 0, "2024-07-01", "Outros", "Gaiola", 5.0, none, none, none},
        {"no amount reads as 0", 0, "2024-06-01", "Outros", "Gaiola", std::nullopt, none, none, none},
    };
    for (const auto& c : cases) {
        const auto found = this->repo.find_potential_duplicate(c.species_offset ? other_species : this->species,
                                                               c.date, c.category, c.description, c.amount, c.bird,
                                                               c.exclude);
        // A result of nothing is turned into none, so expected hits and expected misses go through
        // the same comparison.
        EXPECT_EQ(found ? found->id : none, c.expected) << c.name;
    }
}

TYPED_TEST(MoneyRepositoryTest, ListByYearTakesTheYearsLiveEntriesNewestFirstWithTheirBird) {
    using T = typename TestFixture::T;
    const auto bird = money::add_bird(this->t.db, this->species, "Piu", "PT-1");
    const auto ringless = money::add_bird(this->t.db, this->species, "Tico", std::nullopt);
    const auto other_species = money::add_species(this->t.db, "Periquitos");
    // Shares its date with dec_second, to show how entries of the same day are ordered.
    const auto dec_first = this->add("2024-12-31", "Outros", 1.0, "", bird);
    const auto jan = this->add("2024-01-05", "Outros", 2.0, "", ringless);
    const auto dec_second = this->add("2024-12-31", "Outros", 3.0);
    // The last day of the year before and the first day of the year after check both edges of the
    // range. The entry with an empty date belongs to no year.
    this->add("2023-12-31", "Outros", 4.0);
    this->add("2025-01-01", "Outros", 5.0);
    this->add("", "Outros", 6.0);
    this->repo.delete_(this->add("2024-06-01", "Outros", 7.0));
    auto elsewhere = this->make("2024-03-03", "Outros", 8.0);
    elsewhere.collection_id = other_species;
    this->add(elsewhere);

    const auto rows = this->repo.list_by_year(this->species, 2024);
    // Newest date first, and on the shared 2024-12-31 the higher id first.
    ASSERT_EQ(ids_of(rows, "id"), (std::vector<std::int64_t>{dec_second, dec_first, jan}));
    // An entry without a bird is still listed, with a null name. A bird without a ring keeps its
    // name and has a null ring.
    EXPECT_EQ(rows[0].text("bird_name"), std::nullopt);
    EXPECT_EQ(rows[1].text("bird_name"), "Piu");
    EXPECT_EQ(rows[1].text("bird_ring"), "PT-1");
    EXPECT_EQ(rows[2].text("bird_name"), "Tico");
    EXPECT_EQ(rows[2].text("bird_ring"), std::nullopt);
    // Wrapping one side in std::string compares the text; two plain char pointers would compare
    // addresses.
    EXPECT_EQ(rows[1].text(T::TABLE == std::string("expenses") ? "expense_date" : "revenue_date"), "2024-12-31");
    EXPECT_TRUE(rows[1].has("sync_status"));
    EXPECT_TRUE(rows[1].has("source_type"));

    EXPECT_TRUE(this->repo.list_by_year(this->species, 2022).empty());
}

TYPED_TEST(MoneyRepositoryTest, YearlySummaryTotalsItemsCategoriesAndMonths) {
    using T = typename TestFixture::T;
    // A year without entries gives zero totals and empty lists.
    const auto empty = this->repo.yearly_summary(this->species, 2024);
    EXPECT_EQ(empty.total_items, 0);
    EXPECT_EQ(empty.total_amount, 0.0);
    EXPECT_EQ(T::special_total(empty), 0.0);
    EXPECT_TRUE(empty.categories.empty());
    EXPECT_TRUE(empty.months.empty());

    this->add("2024-01-10", T::SPECIAL, 25.0);
    this->add("2024-01-20", "Outros", 10.0);
    this->add("2024-03-05", "Outros", 20.0);
    this->add("2024-03-06", T::SPECIAL_LOWER, 25.0);
    // The deleted entry and the one from 2023 are 100 each, large enough to be obvious if either
    // slipped into a total.
    this->repo.delete_(this->add("2024-03-07", T::SPECIAL, 100.0));
    this->add("2023-03-07", T::SPECIAL, 100.0);

    const auto s = this->repo.yearly_summary(this->species, 2024);
    EXPECT_EQ(s.total_items, 4);
    // 25 + 10 + 20 + 25 = 80. Outros makes up 30 of it, and the two spellings of the special
    // category 25 each.
    EXPECT_DOUBLE_EQ(s.total_amount, 80.0);
    EXPECT_DOUBLE_EQ(T::special_total(s), 25.0);  // the exact category only
    ASSERT_EQ(s.categories.size(), 3u);
    EXPECT_EQ(s.categories[0].category, "Outros");
    EXPECT_EQ(s.categories[0].total_items, 2);
    EXPECT_DOUBLE_EQ(s.categories[0].total_amount, 30.0);
    // The names differ only in their first letter, and the capital sorts before the small one.
    EXPECT_EQ(s.categories[1].category, T::SPECIAL);  // equal totals: by name
    EXPECT_EQ(s.categories[2].category, T::SPECIAL_LOWER);
    // February has no entries and gets no row; months are not padded with zeros.
    ASSERT_EQ(s.months.size(), 2u);
    EXPECT_EQ(s.months[0].month_key, "2024-01");
    EXPECT_DOUBLE_EQ(s.months[0].total_amount, 35.0);
    EXPECT_EQ(s.months[1].month_key, "2024-03");
    EXPECT_DOUBLE_EQ(s.months[1].total_amount, 45.0);
}

TYPED_TEST(MoneyRepositoryTest, TotalsByPairCountsAnEntryInEveryLivePairOfTheBirdsParents) {
    auto& db = this->t.db;
    const auto sp = this->species;
    const auto other = money::add_species(db, "Periquitos");
    const auto male = money::add_bird(db, sp, "Rei", "M-1");
    const auto female = money::add_bird(db, sp, "Rainha", std::nullopt);
    const auto chick = money::add_bird(db, sp, "Filho", "C-1");
    money::add_parents(db, chick, male, female);
    const auto orphan = money::add_bird(db, sp, "Sem pais", "C-2");
    const auto male2 = money::add_bird(db, other, "Outro", "M-2");
    const auto female2 = money::add_bird(db, other, "Outra", "F-2");
    // Lives in this species, but its parents are paired only in the other one, so its entry must
    // not reach any row.
    const auto foreign_chick = money::add_bird(db, sp, "Filho de fora", "C-3");
    money::add_parents(db, foreign_chick, male2, female2);
    const auto male3 = money::add_bird(db, sp, "Grande", "M-3");
    const auto female3 = money::add_bird(db, sp, "Grande", "F-3");
    const auto big_chick = money::add_bird(db, sp, "Caro", "C-4");
    money::add_parents(db, big_chick, male3, female3);

    // Two live pairs with the same parents; the third one is tombstoned straight away and must not
    // be listed.
    const auto p1 = money::add_pair(db, sp, male, female);
    const auto p2 = money::add_pair(db, sp, male, female);
    money::tombstone(db, "pairs", money::add_pair(db, sp, male, female));
    money::add_pair(db, other, male2, female2);
    const auto p5 = money::add_pair(db, sp, male3, female3);

    // These two add up to 15 for the chick, and that sum counts in full under both p1 and p2. The
    // totals of the rows can therefore add up to more than was entered.
    this->add("2024-02-01", "Outros", 10.0, "", chick);
    this->add("2024-02-02", "Outros", 5.0, "", chick);
    this->add("2023-02-02", "Outros", 500.0, "", chick);
    this->add("2024-02-03", "Outros", 7.0, "", orphan);
    this->add("2024-02-04", "Outros", 3.0, "", foreign_chick);
    this->add("2024-02-05", "Outros", 50.0, "", big_chick);
    this->repo.delete_(this->add("2024-02-06", "Outros", 900.0, "", chick));

    const auto rows = this->repo.totals_by_pair(sp, 2024);
    // Highest total first: p5 has 50, then p2 and p1 tie at 15 and the higher id leads. The 7 of
    // the bird without parents and the 3 of foreign_chick appear nowhere.
    ASSERT_EQ(ids_of(rows, "pair_id"), (std::vector<std::int64_t>{p5, p2, p1}));
    EXPECT_EQ(rows[1].integer("total_items"), 2);
    EXPECT_DOUBLE_EQ(*rows[1].real("total_amount"), 15.0);
    EXPECT_EQ(rows[2].integer("total_items"), 2);
    EXPECT_EQ(rows[1].text("male_name"), "Rei");
    EXPECT_EQ(rows[1].text("male_ring"), "M-1");
    EXPECT_EQ(rows[1].text("female_name"), "Rainha");
    // A missing ring comes back here as empty text, whereas list_by_year gives null.
    EXPECT_EQ(rows[1].text("female_ring"), "");
}

TYPED_TEST(MoneyRepositoryTest, TotalsByClutchMatchesLiveEggsByRingWithAToZFolded) {
    auto& db = this->t.db;
    const auto sp = this->species;
    const auto other = money::add_species(db, "Periquitos");
    // Written in mixed case so that eggs spelled "pt-AB-1" and "PT-AB-1" match it only through
    // folding.
    const auto ringed = money::add_bird(db, sp, "Piu", "PT-ab-1");
    const auto ringless = money::add_bird(db, sp, "Tico", std::nullopt);
    const auto blank = money::add_bird(db, sp, "Teco", " ");
    const auto accented = money::add_bird(db, sp, "Zé", "PT-É");
    const auto male = money::add_bird(db, sp, "Rei", "M-1");
    const auto female = money::add_bird(db, sp, "Rainha", "F-1");
    const auto pair = money::add_pair(db, sp, male, female);

    // Two eggs of this clutch carry the bird's ring, so its single entry of 10 is counted twice.
    const auto k1 = money::add_clutch(db, sp, pair, std::nullopt, "R-1", "2024-01-01");
    money::add_egg(db, k1, 1, "pt-AB-1");
    money::add_egg(db, k1, 2, "PT-AB-1");
    // This clutch belongs to the other species and still counts, since the species asked for is
    // that of the entry. Its second egg does not match "PT-É", because é and É are not folded.
    const auto k2 = money::add_clutch(db, other, pair, "N-2", std::nullopt, std::nullopt);
    money::add_egg(db, k2, 1, "PT-ab-1");
    money::add_egg(db, k2, 2, "pt-é");
    const auto buried_clutch = money::add_clutch(db, sp, pair, "N-3", "R-3", "2024-01-03");
    money::add_egg(db, buried_clutch, 1, "PT-ab-1");
    money::tombstone(db, "clutches", buried_clutch);
    // The clutch is live but its only egg is a tombstone, so it has nothing to match.
    const auto k4 = money::add_clutch(db, sp, pair, "N-4", "R-4", "2024-01-04");
    money::tombstone(db, "clutch_eggs", money::add_egg(db, k4, 1, "PT-ab-1"));
    // Eggs with no ring or a blank one must not pair up with the birds that have no ring or a
    // blank one; otherwise their 4 and 6 would land here.
    const auto k5 = money::add_clutch(db, sp, pair, "N-5", "R-5", "2024-01-05");
    money::add_egg(db, k5, 1, std::nullopt);
    money::add_egg(db, k5, 2, " ");

    this->add("2024-02-01", "Outros", 10.0, "", ringed);
    this->add("2023-02-01", "Outros", 100.0, "", ringed);
    this->add("2024-02-02", "Outros", 4.0, "", ringless);
    this->add("2024-02-03", "Outros", 6.0, "", blank);
    this->add("2024-02-04", "Outros", 8.0, "", accented);

    const auto rows = this->repo.totals_by_clutch(sp, 2024);
    // Ordered by total: k1 with 2 × 10 = 20 before k2 with 10.
    ASSERT_EQ(ids_of(rows, "clutch_id"), (std::vector<std::int64_t>{k1, k2}));
    EXPECT_EQ(rows[0].integer("total_items"), 2);  // two eggs with that ring
    EXPECT_DOUBLE_EQ(*rows[0].real("total_amount"), 20.0);
    EXPECT_EQ(rows[0].integer("pair_id"), pair);
    // Number, registration and laying date come back as empty text when they were never set.
    EXPECT_EQ(rows[0].text("ninhada_no"), "");
    EXPECT_EQ(rows[0].text("reg_number"), "R-1");
    EXPECT_EQ(rows[0].text("lay_date"), "2024-01-01");
    EXPECT_EQ(rows[1].integer("total_items"), 1);
    EXPECT_EQ(rows[1].text("reg_number"), "");
    EXPECT_EQ(rows[1].text("lay_date"), "");
}

TYPED_TEST(MoneyRepositoryTest, TotalsByBirdGroupsTheYearsEntriesPerRelatedBird) {
    auto& db = this->t.db;
    const auto sold = money::add_bird(db, this->species, "Piu", "PT-1", "sold");
    const auto dear = money::add_bird(db, this->species, "Tico", std::nullopt, "active");
    const auto tied = money::add_bird(db, this->species, "Teco", "PT-3", std::nullopt);
    // The two entries make 50, the same total as the bird called tied, so the order between equals
    // gets tested too.
    this->add("2024-02-01", "Outros", 30.0, "", sold);
    this->add("2024-05-01", "Outros", 20.0, "", sold);
    this->add("2024-03-01", "Outros", 60.0, "", dear);
    this->add("2024-03-02", "Outros", 50.0, "", tied);
    // An entry without a bird has no group to join and is left out of this list altogether.
    this->add("2024-03-03", "Outros", 99.0);
    this->add("2023-03-03", "Outros", 99.0, "", sold);

    const auto rows = this->repo.totals_by_bird(this->species, 2024);
    // The bird with 60 leads. At 50 each, the bird added later comes first, although Piu would
    // precede Teco by name.
    ASSERT_EQ(ids_of(rows, "bird_id"), (std::vector<std::int64_t>{dear, tied, sold}));
    EXPECT_EQ(rows[2].integer("total_items"), 2);
    EXPECT_DOUBLE_EQ(*rows[2].real("total_amount"), 50.0);
    EXPECT_EQ(rows[2].text("bird_name"), "Piu");
    EXPECT_EQ(rows[2].text("bird_status"), "sold");
    EXPECT_EQ(rows[0].text("bird_ring"), "");
    // A null status is returned as empty text.
    EXPECT_EQ(rows[1].text("bird_status"), "");
}

// A file of an older schema, upgraded at start: its rows got sync ids, so they
// tombstone, and its generated entry can be revived for the same source.
TYPED_TEST(MoneyRepositoryTest, WorksOnAnUpgradedOldFile) {
    using T = typename TestFixture::T;
    // Declared before the database, so it is destroyed after it and the folder outlives the open
    // file.
    TempDir dir;
    std::filesystem::create_directories(dir.paths().data_dir());
    // The old tables and rows have to be in the file before initialize runs, since that call is
    // what upgrades them.
    run_script(dir.paths().db_path(), read_fixture("money_old_schema.sql"));
    DatabaseManager db(dir.paths().db_path());
    db.initialize();
    TypeParam repo(db);

    const auto rows = repo.list_by_year(1, 2024);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].text("bird_name"), "Piu");
    // The old file already holds a generated entry for bird 1, which gives the test a source to
    // delete and revive.
    const auto old = repo.get_by_source(T::SOURCE, 1);
    ASSERT_TRUE(old);
    EXPECT_TRUE(std::regex_match(old->sync_id.value_or(""), UUID_V4));

    repo.delete_(*old->id);
    EXPECT_EQ(scalar(db, TestFixture::q("SELECT deleted_at IS NOT NULL FROM {t} WHERE id = ") +
                             std::to_string(*old->id)),
              "1");
    // Built by hand because make would fill in the species of the fixture's own database, while
    // this entry belongs to species 1 of the old file.
    typename TestFixture::Entry e;
    e.collection_id = 1;
    T::date(e) = "2024-08-01";
    e.category = T::SPECIAL;
    e.amount = 30.0;
    e.related_bird_id = 1;
    e.source_type = T::SOURCE;
    e.source_id = 1;
    const auto revived = repo.save_for_source(e);
    // The same id and sync id show that the old row itself was brought back.
    EXPECT_EQ(revived.id, old->id);
    EXPECT_EQ(revived.sync_id, old->sync_id);
    EXPECT_EQ(revived.deleted_at, std::nullopt);

    // Here make is used for its other fields, and the species is then overwritten with that of the
    // old file.
    auto typed = this->make("2024-09-01", "Outros", 1.0);
    typed.collection_id = 1;
    EXPECT_TRUE(repo.create(typed).sync_id);
    // The two old entries, one of them deleted and revived with a date in 2024, plus the one just
    // created.
    EXPECT_EQ(repo.yearly_summary(1, 2024).total_items, 3);
}

}  // namespace
