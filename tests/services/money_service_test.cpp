/*
 * Holds the expense and the revenue service to the same rules by running one typed suite over
 * both. A test reaches its service through Twin, which maps common names to that service's calls,
 * table, event and messages. The World underneath supplies the database, the services, a clock
 * that can be set, the current species and a log of emitted events. Tests steer by assigning
 * w.current, and w.log.take() returns the events so far and empties the log, so it is also called
 * to discard those of the setup. Two plain tests at the end cover which date an automatic entry
 * gets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/domain_error.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "support/birdsvc_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
using Events = std::vector<std::string>;

namespace {

// What differs between the twins, as the tests see it.
template <class Service>
struct Twin;

// The primary template has no body, so a service without its own specialisation stops the build.
// The messages are compared whole, so a change of wording in the service has to be repeated here.
template <>
struct Twin<ExpenseService> {
    using Entry = Expense;
    static constexpr const char* TABLE = "expenses";
    static constexpr const char* EVENT = "expense_changed";
    static constexpr const char* SOURCE = "bird_purchase";
    static constexpr const char* LABEL = "A data da despesa";
    static constexpr const char* NOT_FOUND = "Despesa não encontrada.";
    static constexpr const char* DUPLICATE = "Parece existir já uma despesa igual. Evitei gravar um duplicado.";
    static constexpr const char* SPECIAL = "Compra de ave";
    static constexpr const char* OTHER = "Ração";
    // Serves the calls that have the same name in both services, such as list_years and
    // get_summary. Those whose names differ need the wrappers below.
    static const ExpenseService& service(birdsvc::World& w) { return w.expenses; }
    static Entry create(birdsvc::World& w, const MoneyEntryData& d) { return w.expenses.create_expense(d); }
    static Entry update(birdsvc::World& w, std::int64_t id, const MoneyEntryData& d) {
        return w.expenses.update_expense(id, d);
    }
    static void remove(birdsvc::World& w, std::int64_t id) { w.expenses.delete_expense(id); }
    static std::optional<Entry> get(birdsvc::World& w, std::int64_t id) { return w.expenses.get_expense(id); }
    static std::vector<Row> list(birdsvc::World& w, int year) { return w.expenses.list_expenses(year); }
    static double special_total(birdsvc::World& w, int year) { return w.expenses.get_summary(year).purchase_total; }
    static void sync(birdsvc::World& w, const Bird& b) { w.expenses.sync_purchase_expense(b); }
    // Returns a reference into the entry, so the entry has to outlive its use.
    static const Text& date(const Entry& e) { return e.expense_date; }
    // A bird whose record calls for its automatic entry.
    static void qualify(Bird& b, double price, const std::string& date) {
        b.origin = "Compra";
        b.purchase_price = price;
        b.purchase_date = date;
    }
};

// The sale side must offer the same member names as the purchase side, because the typed tests
// compile against both.
template <>
struct Twin<RevenueService> {
    using Entry = Revenue;
    static constexpr const char* TABLE = "revenues";
    static constexpr const char* EVENT = "revenue_changed";
    static constexpr const char* SOURCE = "bird_sale";
    static constexpr const char* LABEL = "A data da receita";
    static constexpr const char* NOT_FOUND = "Receita não encontrada.";
    static constexpr const char* DUPLICATE = "Parece existir já uma receita igual. Evitei gravar um duplicado.";
    static constexpr const char* SPECIAL = "Venda de ave";
    static constexpr const char* OTHER = "Serviços";
    static const RevenueService& service(birdsvc::World& w) { return w.revenues; }
    static Entry create(birdsvc::World& w, const MoneyEntryData& d) { return w.revenues.create_revenue(d); }
    static Entry update(birdsvc::World& w, std::int64_t id, const MoneyEntryData& d) {
        return w.revenues.update_revenue(id, d);
    }
    static void remove(birdsvc::World& w, std::int64_t id) { w.revenues.delete_revenue(id); }
    static std::optional<Entry> get(birdsvc::World& w, std::int64_t id) { return w.revenues.get_revenue(id); }
    static std::vector<Row> list(birdsvc::World& w, int year) { return w.revenues.list_revenues(year); }
    static double special_total(birdsvc::World& w, int year) { return w.revenues.get_summary(year).sales_total; }
    static void sync(birdsvc::World& w, const Bird& b) { w.revenues.sync_sale_revenue(b); }
    static const Text& date(const Entry& e) { return e.revenue_date; }
    // Status decides here, where the purchase side looks at origin. Only the Bird object in memory
    // changes, and sync is then handed that object.
    static void qualify(Bird& b, double price, const std::string& date) {
        b.status = "Vendida";
        b.sale_price = price;
        b.sale_date = date;
    }
};

template <class Service>
class MoneyServiceTest : public ::testing::Test {
protected:
    using T = Twin<Service>;
    // GoogleTest builds a new fixture for each test, so every test starts with its own World and
    // no rows from another.
    birdsvc::World w;

    // The defaults give an entry with no description and no related bird. Amounts may be text as a
    // user types it or a number, since MoneyInput takes both.
    static MoneyEntryData entry(const std::string& date, const std::string& category, MoneyInput amount,
                                const std::string& description = "", Id bird = std::nullopt) {
        MoneyEntryData d;
        d.entry_date = date;
        d.category = category;
        d.amount = amount;
        d.description = description;
        d.related_bird_id = bird;
        return d;
    }

    // Turns a refusal into its message so that it can be compared. The text "(accepted)" equals no
    // expected message, so a call that wrongly goes through fails the comparison. Exceptions of
    // other types pass through and fail the test.
    std::string refusal(const std::function<void()>& call) {
        try {
            call();
        } catch (const DomainError& e) {
            return e.what();
        }
        return "(accepted)";
    }

    // Deleted entries stay in the table with deleted_at set, so they are filtered out here. The
    // count covers every species, not just the current one.
    long long live() { return count(w.t.db, std::string("SELECT COUNT(*) FROM ") + T::TABLE + " WHERE deleted_at IS NULL"); }
};

using Services = ::testing::Types<ExpenseService, RevenueService>;
// Runs each typed test once per service. Inside them fixture members need this->, because the base
// class depends on the type parameter.
TYPED_TEST_SUITE(MoneyServiceTest, Services);

TYPED_TEST(MoneyServiceTest, TypedAmountsAreReadAsDecimalsAndRounded) {
    using T = typename TestFixture::T;
    struct Case {
        MoneyInput typed;
        double stored;
    };
    // A comma or a point marks the decimals, spaces may group the digits, and a sign or euro
    // symbol is accepted. 3.456 is stored as 3.46. 1e9 is the largest amount used here that
    // passes; one cent more is refused in the next test.
    const std::vector<Case> cases = {{"12,5 €", 12.5}, {"1 234,56", 1234.56}, {"+7", 7.0},
                                     {"3.456", 3.46},   {18, 18.0},            {"1 000 000 000", 1e9}};
    int day = 1;
    for (const Case& c : cases) {
        // Each case gets its own day, so none can be taken for a repeat of another. The day is not
        // padded, which the service accepts.
        const auto e = T::create(this->w, this->entry("2026-03-" + std::to_string(day++), T::OTHER, c.typed));
        EXPECT_DOUBLE_EQ(e.amount, c.stored);
    }
    // Events(n, name) is a vector of n copies: one event for each entry created.
    EXPECT_EQ(this->w.log.take(), Events(cases.size(), T::EVENT));
}

// Many entries are wrong in several ways at once, so the message shows which check comes first:
// species, readable amount, date, category, amount above zero, related bird, and last the repeat.
TYPED_TEST(MoneyServiceTest, ValidationOrderAndEveryRefusal) {
    using T = typename TestFixture::T;
    auto& w = this->w;
    const Bird bird = w.add_bird("PT-1");
    const Bird gone = w.add_bird("PT-2");
    // A deleted bird has to be refused with the same message as an id that never existed.
    w.birds.delete_bird(*gone.id);
    T::create(w, this->entry("2026-03-01", T::OTHER, "10", "Saco de 5 kg", bird.id));
    // Drops the events of the setup, so the final check sees only what the refused calls emit.
    w.log.take();

    struct Case {
        std::string expected;
        MoneyEntryData data;
        bool no_species = false;
    };
    const std::string label = T::LABEL;
    // An amount of "0" is readable, so it gets past the first amount check and is refused only
    // after date and category. The last case matches the stored entry once normalised: 2026-3-1
    // becomes 2026-03-01, 10,004 rounds to 10.00, and the description is compared without outer
    // spaces or case.
    const std::vector<Case> cases = {
        {"Nenhuma espécie ativa selecionada.", this->entry("", "", "abc"), true},
        {"Valor inválido.", this->entry("", "", "abc")},
        {"Valor inválido.", this->entry("2026-03-01", T::OTHER, "")},
        {"Valor inválido.", this->entry("2026-03-01", T::OTHER, "nan")},
        {"Valor inválido.", this->entry("2026-03-01", T::OTHER, "inf")},
        {"Valor inválido.", this->entry("2026-03-01", T::OTHER, "-inf")},
        {"Valor inválido.", this->entry("2026-03-01", T::OTHER, "1e999")},
        {"Valor inválido.", this->entry("2026-03-01", T::OTHER, std::numeric_limits<double>::quiet_NaN())},
        // Finite, but a year's total of a few of them would not be.
        {"Valor inválido.", this->entry("2026-03-01", T::OTHER, 1e308)},
        {"Valor inválido.", this->entry("2026-03-01", T::OTHER, "1000000000,01")},
        {label + " é obrigatória.", this->entry("  ", "", "0")},
        {label + " inválida. Usa o formato AAAA-MM-DD.", this->entry("01/03/2026", "", "0")},
        {"A categoria é obrigatória.", this->entry("2026-03-01", " ", "0")},
        {"Categoria inválida.", this->entry("2026-03-01", "outros", "0")},
        {"O valor deve ser superior a zero.", this->entry("2026-03-01", "Outros", "0", "", 9999)},
        {"O valor deve ser superior a zero.", this->entry("2026-03-01", "Outros", "-3")},
        {"A ave relacionada não existe.", this->entry("2026-03-01", "Outros", "5", "", 9999)},
        {"A ave relacionada não existe.", this->entry("2026-03-01", "Outros", "5", "", gone.id)},
        {T::DUPLICATE, this->entry("2026-3-1", T::OTHER, "10,004", "  saco de 5 KG ", bird.id)},
    };
    for (const Case& c : cases) {
        // A current species of 0 counts as none selected. Assigning on every pass also restores
        // species A after such a case.
        w.current = c.no_species ? std::optional<std::int64_t>(0) : w.species_a;
        EXPECT_EQ(this->refusal([&] { T::create(w, c.data); }), c.expected);
    }
    // The one live row is the entry made in the setup, so no refused call stored anything.
    EXPECT_EQ(this->live(), 1);
    EXPECT_TRUE(w.log.take().empty());
}

// Date, category, amount and description stay the same throughout, apart from the case of one
// letter, so only the bird or the species can make an entry new.
TYPED_TEST(MoneyServiceTest, ARepeatNeedsTheSameBirdAndTheSameSpecies) {
    using T = typename TestFixture::T;
    auto& w = this->w;
    const Bird a = w.add_bird("PT-1");
    const Bird b = w.add_bird("PT-2");
    T::create(w, this->entry("2026-03-01", T::OTHER, "10", "Vacina", a.id));
    EXPECT_NO_THROW(T::create(w, this->entry("2026-03-01", T::OTHER, "10", "Vacina", b.id)));
    EXPECT_NO_THROW(T::create(w, this->entry("2026-03-01", T::OTHER, "10", "Vacina")));
    // Having no bird is compared like a value of its own: the first entry without one was
    // accepted, the second is a repeat, and "vacina" still matches "Vacina".
    EXPECT_EQ(this->refusal([&] { T::create(w, this->entry("2026-03-01", T::OTHER, "10", "vacina")); }),
              T::DUPLICATE);
    w.current = w.species_b;
    EXPECT_NO_THROW(T::create(w, this->entry("2026-03-01", T::OTHER, "10", "Vacina")));
}

TYPED_TEST(MoneyServiceTest, UpdateFindsTheEntryFirstThenRewritesItWhole) {
    using T = typename TestFixture::T;
    auto& w = this->w;
    const auto e = T::create(w, this->entry("2026-3-5", T::OTHER, "10", "Saco", std::nullopt));
    EXPECT_EQ(T::date(e), "2026-03-05");

    // With no species selected and blank data, an unknown id still gives the not-found message. An
    // existing id gets as far as the species check, which shows that the lookup comes first.
    w.current = std::nullopt;
    EXPECT_EQ(this->refusal([&] { T::update(w, 9999, this->entry("", "", "")); }), T::NOT_FOUND);
    EXPECT_EQ(this->refusal([&] { T::update(w, *e.id, this->entry("", "", "")); }),
              "Nenhuma espécie ativa selecionada.");

    // Updating while another species is current moves the entry to that species, as the check of
    // collection_id below shows.
    w.current = w.species_b;
    MoneyEntryData same = this->entry("2026-03-05", T::OTHER, "10", "Saco");
    auto u = T::update(w, *e.id, same);  // not its own repeat
    EXPECT_EQ(u.collection_id, w.species_b);
    EXPECT_EQ(u.id, e.id);
    same.description = "";  // left out: emptied
    u = T::update(w, *e.id, same);
    EXPECT_EQ(u.description, "");
    // One create and two updates. The two refused updates emitted nothing.
    EXPECT_EQ(w.log.take(), Events(3, T::EVENT));
}

TYPED_TEST(MoneyServiceTest, DeleteRemovesOnlyALiveEntryAndAlwaysEmits) {
    using T = typename TestFixture::T;
    auto& w = this->w;
    const auto e = T::create(w, this->entry("2026-03-05", T::OTHER, "10"));
    T::remove(w, *e.id);
    // The table holds a single row, so the query needs no filter.
    const std::string stamp = scalar(w.t.db, std::string("SELECT deleted_at FROM ") + T::TABLE);
    EXPECT_FALSE(stamp.empty());
    EXPECT_FALSE(T::get(w, *e.id));
    // Moves the clock so that a second stamp, if one were written, would differ from the first.
    w.frozen.advance(std::chrono::hours(1));
    T::remove(w, *e.id);  // already gone: the tombstone keeps its date
    T::remove(w, 9999);
    EXPECT_EQ(scalar(w.t.db, std::string("SELECT deleted_at FROM ") + T::TABLE), stamp);
    // One create and three removals: removing a deleted or unknown id emits as well.
    EXPECT_EQ(w.log.take(), Events(4, T::EVENT));
}

// The clock is set on both sides of midnight at New Year because the list of years follows the
// current date, not the stored entries: none exist yet.
TYPED_TEST(MoneyServiceTest, ListsYearsAndSummariesAcrossAYearBoundary) {
    using T = typename TestFixture::T;
    auto& w = this->w;
    w.frozen.set("2025-12-31 23:59:00");
    // The range runs from three years back to two ahead: 2025 gives 2022 to 2027, and a minute
    // later 2026 gives 2023 to 2028.
    EXPECT_EQ(T::service(w).list_years(), (std::vector<int>{2022, 2023, 2024, 2025, 2026, 2027}));
    w.frozen.set("2026-01-01 00:00:00");
    EXPECT_EQ(T::service(w).list_years(), (std::vector<int>{2023, 2024, 2025, 2026, 2027, 2028}));

    const Bird bird = w.add_bird("PT-1", "U", "Piu");
    T::create(w, this->entry("2025-12-31", T::SPECIAL, "30", "", bird.id));
    T::create(w, this->entry("2026-01-01", T::OTHER, "5"));
    T::create(w, this->entry("2026-01-20", T::SPECIAL, "12,5", "", bird.id));
    T::create(w, this->entry("2026-02-01", T::OTHER, "2"));
    w.current = w.species_b;
    // Falls in the same year and category but under species B. If the species filter were lost, 99
    // would show up in the 2026 totals below.
    T::create(w, this->entry("2026-02-01", T::OTHER, "99"));
    w.current = w.species_a;

    const auto s2025 = T::service(w).get_summary(2025);
    EXPECT_EQ(s2025.total_items, 1);
    EXPECT_DOUBLE_EQ(T::special_total(w, 2025), 30.0);
    ASSERT_EQ(s2025.months.size(), 1u);
    EXPECT_EQ(s2025.months[0].month_key, "2025-12");

    const auto s2026 = T::service(w).get_summary(2026);
    EXPECT_EQ(s2026.total_items, 3);
    // 5 + 12.5 + 2 = 19.5, without the entry of December 2025 and the one of species B.
    EXPECT_DOUBLE_EQ(s2026.total_amount, 19.5);
    EXPECT_DOUBLE_EQ(T::special_total(w, 2026), 12.5);
    ASSERT_EQ(s2026.categories.size(), 2u);
    // The special category comes first with 12.5 against 5 + 2 = 7, although the other has more
    // items, so the order does not follow the item count.
    EXPECT_EQ(s2026.categories[0].category, T::SPECIAL);
    EXPECT_EQ(s2026.categories[1].total_items, 2);
    ASSERT_EQ(s2026.months.size(), 2u);
    EXPECT_EQ(s2026.months[0].month_key, "2026-01");
    // January holds 5 + 12.5 = 17.5. Months without entries get no row, hence two months and not
    // twelve.
    EXPECT_DOUBLE_EQ(s2026.months[0].total_amount, 17.5);

    // A year without entries gives zeros and empty lists, not a refusal.
    const auto empty = T::service(w).get_summary(2024);
    EXPECT_EQ(empty.total_items, 0);
    EXPECT_EQ(empty.total_amount, 0.0);
    EXPECT_TRUE(empty.categories.empty());
    EXPECT_TRUE(empty.months.empty());

    const auto rows = T::list(w, 2026);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text("category"), T::OTHER);  // newest date first
    EXPECT_EQ(rows[1].text("bird_name"), "Piu");
    EXPECT_EQ(rows[1].text("bird_ring"), "PT-1");
    const auto by_bird = T::service(w).list_by_bird(2026);
    // Entries without a related bird are left out, so only the 12.5 of January remains.
    ASSERT_EQ(by_bird.size(), 1u);
    EXPECT_EQ(by_bird[0].integer("bird_id"), bird.id);
    EXPECT_EQ(by_bird[0].real("total_amount"), 12.5);

    w.current = std::nullopt;
    EXPECT_EQ(this->refusal([&] { T::list(w, 2026); }), "Nenhuma espécie ativa selecionada.");
    EXPECT_EQ(this->refusal([&] { T::service(w).get_summary(2026); }), "Nenhuma espécie ativa selecionada.");
}

// The automatic entry given a stored bird directly; the bird service's own use is tested with it.
TYPED_TEST(MoneyServiceTest, AutomaticEntryIsOneRowPerSourceAndSurvivesAHandEdit) {
    using T = typename TestFixture::T;
    auto& w = this->w;
    Bird b = w.add_bird("PT-1", "U", "Piu");
    // Changes only the copy held here. Sync works from the bird it is given, so nothing has to be
    // saved first.
    T::qualify(b, 25.0, "2026-02-02");
    T::sync(w, b);
    ASSERT_EQ(this->live(), 1);
    const std::int64_t id = std::stoll(scalar(w.t.db, std::string("SELECT id FROM ") + T::TABLE));

    // Edited by hand it stays the bird's entry, and the next save of the bird rewrites it.
    const auto edited = T::update(w, id, this->entry("2026-02-03", T::OTHER, "26"));
    // The hand edit supplies no source, yet type and id stay on the row. They tie it to the bird,
    // and the next sync rewrites this same row.
    EXPECT_EQ(edited.source_type, T::SOURCE);
    EXPECT_EQ(edited.source_id, b.id);
    T::sync(w, b);
    const auto back = T::get(w, id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->category, T::SPECIAL);
    EXPECT_EQ(back->amount, 25.0);
    EXPECT_EQ(T::date(*back), "2026-02-02");

    // Deleted by hand it comes back as the same row at the next save.
    T::remove(w, id);
    T::sync(w, b);
    EXPECT_EQ(this->live(), 1);
    // Counts deleted rows too. A total of 1 proves that the old row was revived and no second one
    // inserted beside it.
    EXPECT_EQ(count(w.t.db, std::string("SELECT COUNT(*) FROM ") + T::TABLE), 1);
    EXPECT_EQ(T::get(w, id)->id, id);

    // A price of 0 no longer applies: removed, and removing again is a no-op without an event.
    w.log.take();
    T::qualify(b, 0.0, "2026-02-02");
    T::sync(w, b);
    T::sync(w, b);
    EXPECT_EQ(this->live(), 0);
    // Two syncs, one event: the first removes the entry and the second finds nothing to do.
    // Removing by id differs, as it emits every time.
    EXPECT_EQ(w.log.take(), Events{T::EVENT});
}

TEST(ExpenseAutomaticEntry, DateIsThePurchaseDateElseTheBirthDateElseToday) {
    birdsvc::World w;
    struct Case {
        std::string purchase_date, birth_date, expected;
    };
    // The last case expects 2026-03-15 although the clock is never set in this test: it is the
    // date at which a new World starts.
    const std::vector<Case> cases = {
        {"2026-01-05", "2025-06-01", "2026-01-05"}, {"", "2025-06-01", "2025-06-01"}, {"", "", "2026-03-15"}};
    for (const Case& c : cases) {
        Bird b = w.add_bird("");
        // Another wording than the "Compra" used in Twin, and it calls for the automatic entry
        // just the same.
        b.origin = "adquirido";
        b.purchase_price = 10.0;
        b.purchase_date = c.purchase_date;
        b.birth_date = c.birth_date;
        w.expenses.sync_purchase_expense(b);
        // Rows pile up over the loop, one per bird, so the query has to pick the one made for this
        // bird.
        EXPECT_EQ(scalar(w.t.db, "SELECT expense_date FROM expenses WHERE source_id = " + std::to_string(*b.id)),
                  c.expected);
    }
}

TEST(RevenueAutomaticEntry, DateIsTheSaleDateElseToday) {
    birdsvc::World w;
    Bird b = w.add_bird("PT-5", "F", "Mimi");
    // As with origin above, this second wording for a sold bird must count like "Vendida".
    b.status = "sold";
    b.sale_price = 40.0;
    b.sale_date = "";
    w.revenues.sync_sale_revenue(b);
    // Joins date and description in SQL because scalar reads a single value. The date falls back
    // to the World's today, and the description is built from the bird's name with its ring in
    // brackets.
    EXPECT_EQ(scalar(w.t.db, "SELECT revenue_date || ' ' || description FROM revenues"),
              "2026-03-15 Venda da ave: Mimi [PT-5]");
}

}  // namespace
