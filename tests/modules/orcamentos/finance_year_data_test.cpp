/*
 * Checks how build_year_data() turns a year's totals and rows into what the finances page
 * displays. The input is filled by hand, so neither a window nor a database is needed. The display
 * choice and the optional filter are passed beside it, and the tests compare the quick figures,
 * the movement list, the categories, the months and the bird balances that come back.
 */
#include <gtest/gtest.h>

#include "modules/orcamentos/finance_year_data.h"

namespace tavrelin::modules::finance {
namespace {

using namespace std::chrono;

// Expense and revenue rows name their date column differently, so the caller passes the name:
// expense_date or revenue_date.
Row entry(std::int64_t id, const char* date_column, const std::string& date, double amount,
          const std::string& category = "Outros") {
    Row r;
    r.set("id", id);
    r.set(date_column, date);
    r.set("amount", amount);
    r.set("category", category);
    return r;
}

// A missing key gives a question mark, which cannot be mistaken for the dash that stands for no
// value.
std::string quick(const YearData& d, const std::string& key) {
    for (const auto& [k, v] : d.quick_read)
        if (k == key) return v;
    return "?";
}

YearInput year_2026() {
    YearInput in;
    in.year = 2026;
    // Fixed in mid-March, so March is the current month wherever a test does not change it.
    in.today = year{2026} / 3 / 15;
    return in;
}

TEST(FinanceYearData, QuickReadOfTheYear) {
    struct Case {
        const char* name;
        std::vector<MoneyMonthTotal> expenses;
        std::vector<MoneyMonthTotal> revenues;
        std::string best, worst, negative, active, average, current;
    };
    // Months without movements stay out of the best and worst: with March alone at 34 - 10 = 24,
    // March is both. The average still divides by twelve, so 24 gives 2.00, and 20 + 20 - 5 = 35
    // gives 2.92. In the last case March is empty, which makes the current month zero and not a
    // dash.
    const std::vector<Case> cases{
        {"nothing", {}, {}, "—", "—", "0", "0", "€0.00", "€0.00"},
        {"march only", {{"2026-03", 10.0}}, {{"2026-03", 34.0}}, "Mar • €24.00", "Mar • €24.00", "0", "1", "€2.00",
         "€24.00"},
        {"tied best is the earliest",
         {{"2026-05", 5.0}},
         {{"2026-02", 20.0}, {"2026-04", 20.0}},
         "Fev • €20.00", "Mai • €-5.00", "1", "3", "€2.92", "€0.00"},
    };
    for (const auto& c : cases) {
        YearInput in = year_2026();
        in.expense_summary.months = c.expenses;
        in.revenue_summary.months = c.revenues;
        const YearData d = build_year_data(in, Display::All, {});
        EXPECT_EQ(quick(d, "best_month"), c.best) << c.name;
        EXPECT_EQ(quick(d, "worst_month"), c.worst) << c.name;
        EXPECT_EQ(quick(d, "negative_months"), c.negative) << c.name;
        EXPECT_EQ(quick(d, "active_months"), c.active) << c.name;
        EXPECT_EQ(quick(d, "avg_balance"), c.average) << c.name;
        EXPECT_EQ(quick(d, "current_month"), c.current) << c.name;
        EXPECT_EQ(d.months.size(), 12u) << c.name;
    }
    YearInput other = year_2026();
    // Today lies in 2026, so no month of 2025 is the current one and the dash is expected.
    other.year = 2025;
    EXPECT_EQ(quick(build_year_data(other, Display::All, {}), "current_month"), "—");

    // The year's first and last months are the current month's own.
    for (const auto& [today, wanted] :
         {std::pair{year{2026} / 1 / 1, "€1.00"}, std::pair{year{2026} / 12 / 31, "€12.00"}}) {
        YearInput in = year_2026();
        in.today = today;
        // The neighbouring months hold different amounts, so a result one month off would show
        // 2.00 or 11.00.
        in.revenue_summary.months = {{"2026-01", 1.0}, {"2026-02", 2.0}, {"2026-11", 11.0}, {"2026-12", 12.0}};
        EXPECT_EQ(quick(build_year_data(in, Display::All, {}), "current_month"), wanted);
    }
}

TEST(FinanceYearData, MovementsSortNewestFirstAndNarrowByDisplayThenFilter) {
    YearInput in = year_2026();
    // Id 4 appears among both the expenses and the revenues, so an id names a movement only
    // together with its type.
    in.expenses = {entry(4, "expense_date", "2026-03-02", 5), entry(7, "expense_date", "2026-01-09", 1),
                   entry(9, "expense_date", "", 1)};
    in.revenues = {entry(4, "revenue_date", "2026-03-02", 8), entry(3, "revenue_date", "2026-03-02", 8, "Reserva")};
    in.expense_summary.categories = {{"Outros", 3, 7.0}};
    in.revenue_summary.categories = {{"Outros", 1, 8.0}, {"Reserva", 1, 8.0}};

    // Puts the type before the id, as in expense:4, to keep the two lists apart.
    const auto order = [](const YearData& d) {
        std::vector<std::string> out;
        for (const auto& m : d.movements) out.push_back(m.entry_type + ":" + std::to_string(m.id));
        return out;
    };
    const YearData all = build_year_data(in, Display::All, {});
    // On the shared date expense 4 comes before revenue 4, and that before revenue 3. The expense
    // without a date goes last.
    EXPECT_EQ(order(all), (std::vector<std::string>{"expense:4", "revenue:4", "revenue:3", "expense:7", "expense:9"}));

    EXPECT_EQ(order(build_year_data(in, Display::Revenues, {})), (std::vector<std::string>{"revenue:4", "revenue:3"}));

    const YearData outros = build_year_data(in, Display::All, FinanceCategoryFilter{2026, "expense", "Outros"});
    // The filter carries the entry type too, so revenue 4 is left out although its category is
    // also Outros.
    EXPECT_EQ(order(outros), (std::vector<std::string>{"expense:4", "expense:7", "expense:9"}));
    ASSERT_EQ(outros.categories.size(), 1u);
    EXPECT_EQ(outros.categories[0].entry_type, "expense");

    const YearData march = build_year_data(in, Display::All, FinanceMonthFilter{2026, "2026-03"});
    EXPECT_EQ(order(march), (std::vector<std::string>{"expense:4", "revenue:4", "revenue:3"}));
    // A month filter cuts the month list down to that month, where it otherwise has twelve.
    ASSERT_EQ(march.months.size(), 1u);
    EXPECT_EQ(march.months[0].month_label, "Mar");
    // The cards cover the whole year whatever the narrowing.
    EXPECT_EQ(march.categories.size(), 3u);
}

TEST(FinanceYearData, BirdRowsJoinBothListsAndSortByBalance) {
    YearInput in = year_2026();
    Row bought;
    bought.set("bird_id", std::int64_t{5});
    bought.set("bird_name", std::string("Sol"));
    bought.set("bird_ring", std::string(""));
    bought.set("bird_status", std::string("Vendida"));
    bought.set("total_items", std::int64_t{1});
    bought.set("total_amount", 30.0);
    // Copied from the expense row to keep the same bird id, which is what the two rows are joined
    // by.
    Row sold = bought;
    sold.set("total_amount", 80.0);
    Row other;
    other.set("bird_id", std::int64_t{6});
    other.set("total_items", std::int64_t{2});
    other.set("total_amount", 10.0);
    in.expense_birds = {bought, other};
    in.revenue_birds = {sold};
    const YearData d = build_year_data(in, Display::All, {});
    ASSERT_EQ(d.birds.size(), 2u);
    EXPECT_EQ(d.birds[0].bird_label, "#5 • Sol [s/anilha]");
    // 80 from the sale less 30 for the purchase. Bird 6 has expenses of 10 and no revenue, so it
    // comes second.
    EXPECT_DOUBLE_EQ(d.birds[0].balance, 50.0);
    EXPECT_EQ(d.birds[0].expense_items + d.birds[0].revenue_items, 2);
    // This row has neither name nor ring, and the label falls back to Ave and s/anilha. An empty
    // ring text, as on bird 5, counts as none.
    EXPECT_EQ(d.birds[1].bird_label, "#6 • Ave [s/anilha]");
}

}  // namespace
}  // namespace tavrelin::modules::finance
