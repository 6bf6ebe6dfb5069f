/*
 * Fills a test database with birds, pairs, clutches, eggs and money, then checks what read_figures
 * counts and sums from it and which bird find_ring returns. The fixture's helpers insert a row
 * and, for pairs, clutches and eggs, set the columns under test with a following UPDATE. The day
 * is handed to read_figures as an argument, so the counts do not depend on the clock. Rows have to
 * be written before the read, because the figures are compared as returned by that one call.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "modules/geral/overview_figures.h"
#include "support/money_test_data.h"
#include "support/test_support.h"

namespace tavrelin::modules::overview {
namespace {

using namespace std::chrono;
using testing::exec;
namespace m = testing::money;

// The egg dates below are chosen by their distance from this day, so moving it means reworking
// them.
constexpr year_month_day TODAY = year{2026} / 3 / 15;

// GoogleTest builds a new fixture for each test, so ids and counts start afresh. The database
// member has to stay declared first: the two species are inserted through it by the initialisers
// that follow.
struct OverviewFiguresTest : ::testing::Test {
    testing::TestDb t;
    std::int64_t canaries = m::add_species(t.db, "Canários");
    std::int64_t budgies = m::add_species(t.db, "Periquitos");

    std::int64_t pair(bool active) {
        const auto male = m::add_bird(t.db, canaries, "M", std::nullopt);
        const auto female = m::add_bird(t.db, canaries, "F", std::nullopt);
        const auto p = m::add_pair(t.db, canaries, male, female);
        exec(t.db, fmt::format("UPDATE pairs SET is_active = {} WHERE id = {}", active ? 1 : 0, p));
        return p;
    }
    std::int64_t clutch(std::int64_t pair_id, bool closed) {
        const auto c = m::add_clutch(t.db, canaries, pair_id, std::nullopt, std::nullopt, std::nullopt);
        exec(t.db, fmt::format("UPDATE clutches SET is_closed = {} WHERE id = {}", closed ? 1 : 0, c));
        return c;
    }
    // `set`: the columns to give the egg, as SQL assignments.
    std::int64_t egg(std::int64_t clutch_id, const std::string& set) {
        // Static, so the number goes on rising across tests in one run and no two eggs of a clutch
        // share it. Its value depends on which tests ran before; do not assert on it.
        static int no = 0;
        const auto e = m::add_egg(t.db, clutch_id, ++no, std::nullopt);
        exec(t.db, fmt::format("UPDATE clutch_eggs SET {} WHERE id = {}", set, e));
        return e;
    }
    void money(const char* table, std::int64_t species, const std::string& date, const std::string& category,
               double amount) {
        // The two money tables name their date column differently; any table other than "expenses"
        // is taken to have revenue_date.
        const char* column = std::string(table) == "expenses" ? "expense_date" : "revenue_date";
        exec(t.db, fmt::format("INSERT INTO {} (collection_id, {}, category, amount) VALUES ({}, '{}', '{}', {})",
                               table, column, species, date, category, amount));
    }
};

// Canários gives three birds ("Ativa", the empty status and "Retida") and Periquitos gives "Azul",
// which is added without a status: four in all. The sold, dead and transferred ones drop out
// whatever their letter case or language.
TEST_F(OverviewFiguresTest, CountsTheActiveStockOfEverySpecies) {
    for (const char* status : {"Ativa", "", "Retida", "Vendida", "Falecido", "transferida", "SOLD"})
        m::add_bird(t.db, canaries, status, std::nullopt, std::string(status));
    m::add_bird(t.db, budgies, "Azul", std::nullopt, std::nullopt);
    m::tombstone(t.db, "birds", m::add_bird(t.db, budgies, "Apagada", std::nullopt));
    m::tombstone(t.db, "collections", m::add_species(t.db, "Apagada"));
    const Figures f = read_figures(t.db, TODAY, std::nullopt);
    EXPECT_EQ(f.birds, 4);
    EXPECT_EQ(f.species, 2);
}

// One open clutch holds an egg on each side of every limit, so a count that is off by one day
// changes a figure.
TEST_F(OverviewFiguresTest, EggFiguresAgainstTodayWithClosedClutchesLeftOut) {
    const auto working = pair(true);
    const auto open = clutch(working, false);
    egg(open, "expected_hatch_date = '2026-03-15'");                               // today: upcoming, births today
    egg(open, "expected_hatch_date = '2026-03-22'");                               // in seven days: upcoming
    egg(open, "expected_hatch_date = '2026-03-23'");                               // in eight: nothing
    egg(open, "expected_hatch_date = '2026-03-14'");                               // yesterday: overdue, idle pair
    // Either sign of hatching is enough to drop an egg: here the bird status without a hatch date,
    // two lines below a hatch date without a bird status.
    egg(open, "expected_hatch_date = '2026-03-15', bird_status = 'Nasceu'");      // hatched: nothing
    egg(open, "expected_hatch_date = '2026-03-15', egg_status = 'NÃO FECUNDADO'");  // clear: nothing
    egg(open, "expected_hatch_date = '2026-03-16', hatch_date = '2026-03-14'");    // hatched: nothing
    egg(open, "lay_date = '2026-03-08', egg_status = 'Fecundado'");               // candled already
    // Seven days after laying. Candling covers the fifth to the tenth day, so of the eggs without
    // a status those laid on 10, 8 and 5 March count and the one of 4 March does not.
    egg(open, "lay_date = '2026-03-08'");                                          // to candle
    egg(open, "lay_date = '2026-03-05'");                                          // ten days: to candle
    egg(open, "lay_date = '2026-03-10'");                                          // five days: to candle
    egg(open, "lay_date = '2026-03-04'");                                          // eleven: no longer
    m::tombstone(t.db, "clutch_eggs", egg(open, "expected_hatch_date = '2026-03-15'"));

    // A closed clutch's eggs are no longer expected, however old.
    const auto closed = clutch(pair(true), true);
    egg(closed, "expected_hatch_date = '2026-01-10'");
    egg(closed, "lay_date = '2026-03-08'");
    // An ended pair is never idle, though its egg is late.
    egg(clutch(pair(false), false), "expected_hatch_date = '2026-03-10'");

    const Figures f = read_figures(t.db, TODAY, std::nullopt);
    EXPECT_EQ(f.upcoming, 2);
    EXPECT_EQ(f.births_today, 1);
    // The eggs due on 14 March and on 10 March. The second belongs to an ended pair, so ending a
    // pair leaves its egg overdue and only takes the pair out of the idle count.
    EXPECT_EQ(f.overdue, 2);
    EXPECT_EQ(f.candling, 3);
    EXPECT_EQ(f.idle_pairs, 1);
}

// The two idle pairs are those whose eggs carry no egg_status, 14 days after laying and 10 days
// after incubation began. The middle one is nine days in and already has a status.
TEST_F(OverviewFiguresTest, AnOldClutchWithoutEggStatusesMakesItsActivePairIdle) {
    const auto p = pair(true);
    egg(clutch(p, false), "lay_date = '2026-03-01', hatch_date = '2026-03-14', bird_status = 'Nasceu'");
    egg(clutch(pair(true), false), "incubation_start = '2026-03-06', egg_status = 'Fecundado'");
    egg(clutch(pair(true), false), "incubation_start = '2026-03-05'");
    const Figures f = read_figures(t.db, TODAY, std::nullopt);
    EXPECT_EQ(f.idle_pairs, 2);
    // None of the eggs is given an expected hatch date, and the one lay date is 14 days back, past
    // the candling days.
    EXPECT_EQ(f.overdue + f.upcoming + f.candling + f.births_today, 0);
}

TEST_F(OverviewFiguresTest, MoneyOfTheChosenYearAndWhatCameBeforeAcrossSpecies) {
    money("expenses", canaries, "2026-01-04", "Ração", 10);
    money("expenses", canaries, "2026-03-09", "Ração", 5);
    money("expenses", budgies, "2026-03-20", "Outros", 20);
    money("revenues", budgies, "2026-03-21", "Venda de ave", 50);
    money("expenses", canaries, "2025-06-01", "Outros", 7);
    money("revenues", canaries, "2025-06-02", "Reserva", 3);
    money("expenses", canaries, "2019-02-02", "Outros", 100);
    money("expenses", canaries, "2015-02-02", "Outros", 999);
    // Id 6 is the 2015 expense: it is the sixth row put into expenses, and revenues number their
    // own rows. Adding an expense above it would make this hit another row.
    m::tombstone(t.db, "expenses", 6);

    Figures f = read_figures(t.db, TODAY, std::nullopt);
    EXPECT_EQ(f.year, 2026);
    EXPECT_EQ(f.years.front(), 2019);  // the tombstone's 2015 adds no year
    EXPECT_EQ(f.years.back(), LAST_LISTED_YEAR);
    // 2019 is listed because it has money, and then 2023 to the last listed year; the years
    // between are not filled in.
    EXPECT_EQ(f.years.size(), 1u + (LAST_LISTED_YEAR - 2023 + 1));
    // 10 + 5 + 20, across both species and including 20 March, which lies after TODAY.
    EXPECT_DOUBLE_EQ(f.expenses, 35);
    EXPECT_DOUBLE_EQ(f.revenues, 50);
    EXPECT_DOUBLE_EQ(f.previous_expenses, 7);
    EXPECT_DOUBLE_EQ(f.previous_revenues, 3);
    // Everything before the chosen year: 7 from 2025 and 100 from 2019. The previous year's figure
    // above holds the 7 alone.
    EXPECT_DOUBLE_EQ(f.carried_expenses, 107);
    EXPECT_DOUBLE_EQ(f.carried_revenues, 3);
    ASSERT_EQ(f.expense_categories.size(), 2u);
    // One entry of 20 comes before the two of "Ração" that add up to 15, so the order does not
    // follow the number of items.
    EXPECT_EQ(f.expense_categories[0].category, "Outros");
    EXPECT_EQ(f.expense_categories[1].total_items, 2);
    ASSERT_EQ(f.revenue_categories.size(), 1u);
    ASSERT_EQ(f.months.size(), 12u);
    EXPECT_EQ(f.months[0].month_label, "Jan");
    EXPECT_DOUBLE_EQ(f.months[0].expenses, 10);
    EXPECT_DOUBLE_EQ(f.months[2].expenses, 25);
    EXPECT_DOUBLE_EQ(f.months[2].revenues, 50);
    EXPECT_EQ(f.months[2].month_key, "2026-03");

    EXPECT_EQ(read_figures(t.db, TODAY, 2019).year, 2019);
    // The sole earlier expense is the tombstoned one of 2015, so nothing is carried into 2019.
    EXPECT_DOUBLE_EQ(read_figures(t.db, TODAY, 2019).carried_expenses, 0);
    // A year no longer offered falls back to today's.
    EXPECT_EQ(read_figures(t.db, TODAY, 2011).year, 2026);
}

// The two rings differ by an accent alone. "pt-ab-1" finds Lua though Sol was added first, so
// accents are not stripped, and "á" does not match "Á" because folding stops at plain letters.
TEST_F(OverviewFiguresTest, RingSearchFoldsOnlyAToZAndTakesTheFirstBird) {
    m::add_bird(t.db, budgies, "Sol", std::string("PT-ÁB-1"));
    m::add_bird(t.db, canaries, "Lua", std::string("PT-AB-1"));
    const auto found = find_ring(t.db, "pt-ab-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ring_number, "PT-AB-1");
    EXPECT_EQ(found->name, "Lua");
    EXPECT_FALSE(find_ring(t.db, "pt-áb-1"));
    EXPECT_TRUE(find_ring(t.db, "PT-ÁB-1"));
}

}  // namespace
}  // namespace tavrelin::modules::overview
