/*
 * Turns one year's summaries and row lists into the figures the finances page shows. The cards'
 * totals come straight from the summaries, while movements, months and birds are rebuilt here from
 * rows and month sums. build_year_data works in a fixed order: it collects and sorts, fills twelve
 * months, merges the birds, takes the quick read, and only then narrows the lists. The display
 * choice and the filter therefore leave the totals, the quick read and the birds as they were.
 */
#include "modules/orcamentos/finance_year_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "shared/ui/money_text.h"

namespace tavrelin::modules::finance {

namespace {

// Expense and revenue rows name their date column differently, so the caller passes both the type
// and the column. A field without a value becomes 0 or empty text, and the movement is still
// listed.
Movement movement_of(const Row& row, const char* entry_type, const char* date_column) {
    Movement m;
    m.entry_type = entry_type;
    m.id = row.integer("id").value_or(0);
    m.entry_date = row.text(date_column).value_or("");
    m.category = row.text("category").value_or("");
    m.description = row.text("description").value_or("");
    m.amount = row.real("amount").value_or(0.0);
    m.bird_name = row.text("bird_name").value_or("");
    m.bird_ring = row.text("bird_ring").value_or("");
    return m;
}

// Two decimals, a point and no thousands separator, with any minus after the sign: 1234.5 gives
// "€1234.50" and -5 gives "€-5.00".
std::string euro(double x) { return fmt::format("€{:.2f}", x); }

// Tests the two totals rather than the balance: a month with 50 spent and 50 earned balances to 0
// but still had movement.
bool active(const MonthRow& m) { return m.expenses_total != 0.0 || m.revenues_total != 0.0; }

// Best and worst are picked among the active months only, so an idle month's 0 cannot pass for the
// worst of a year that only gained. The strict comparisons keep the earlier month on a tie, and
// with a single active month both point to it.
QuickRead quick_read_of(const std::vector<MonthRow>& months, int year, std::chrono::year_month_day today) {
    const MonthRow* best = nullptr;
    const MonthRow* worst = nullptr;
    int negative = 0;
    int with_movement = 0;
    double sum = 0.0;
    for (const MonthRow& m : months) {
        sum += m.balance;
        if (m.balance < 0) ++negative;
        if (!active(m)) continue;
        ++with_movement;
        if (!best || m.balance > best->balance) best = &m;
        if (!worst || m.balance < worst->balance) worst = &m;
    }
    const auto month_text = [](const MonthRow* m) {
        return m ? fmt::format("{} • {}", m->month_label, euro(m->balance)) : std::string("—");
    };
    // The dash stays unless today falls in the year shown. The index needs months to start at
    // January with no gaps.
    std::string current = "—";
    if (static_cast<int>(today.year()) == year) {
        const unsigned month = static_cast<unsigned>(today.month());
        if (month >= 1 && month <= months.size()) current = euro(months[month - 1].balance);
    }
    // The average spreads over twelve months, idle ones included: a sum of 1200 earned in two
    // months gives "€100.00".
    return {{"best_month", month_text(best)},
            {"worst_month", month_text(worst)},
            {"negative_months", std::to_string(negative)},
            {"active_months", std::to_string(with_movement)},
            {"avg_balance", euro(sum / 12.0)},
            {"current_month", current}};
}

// Adds one grouped row to its bird, creating the bird at first sight. The expense pass and the
// revenue pass share the index, so bird 7 with 20 spent and 50 earned ends as one row holding both
// totals. Label and status come from the row that created it; without name and ring the label
// reads "#7 • Ave [s/anilha]".
void add_bird(std::vector<BirdRow>& birds, std::map<std::int64_t, std::size_t>& index, const Row& row,
              bool expense) {
    const std::int64_t id = row.integer("bird_id").value_or(0);
    auto it = index.find(id);
    if (it == index.end()) {
        BirdRow b;
        b.bird_id = id;
        const std::string name = row.text("bird_name").value_or("");
        const std::string ring = row.text("bird_ring").value_or("");
        b.bird_label = fmt::format("#{} • {} [{}]", id, name.empty() ? "Ave" : name, ring.empty() ? "s/anilha" : ring);
        b.status = row.text("bird_status").value_or("");
        it = index.emplace(id, birds.size()).first;
        birds.push_back(std::move(b));
    }
    // Taken after the push_back above, which may move the vector's storage; the map holds
    // positions rather than pointers for the same reason.
    BirdRow& b = birds[it->second];
    const double total = row.real("total_amount").value_or(0.0);
    const std::int64_t items = row.integer("total_items").value_or(0);
    if (expense) {
        b.expenses_total += total;
        b.expense_items += items;
    } else {
        b.revenues_total += total;
        b.revenue_items += items;
    }
}

}  // namespace

YearData build_year_data(const YearInput& in, Display display, const FinanceFilter& filter) {
    YearData d;
    d.expenses_total = in.expense_summary.total_amount;
    d.revenues_total = in.revenue_summary.total_amount;
    d.balance = d.revenues_total - d.expenses_total;
    d.total_items = in.expense_summary.total_items + in.revenue_summary.total_items;
    d.purchases_total = in.expense_summary.purchase_total;
    d.sales_total = in.revenue_summary.sales_total;

    // Movements: newest date first, then highest id; an expense stays before a revenue on a tie.
    std::vector<Movement> all;
    all.reserve(in.expenses.size() + in.revenues.size());
    // Expenses must be pushed before revenues: the stable sort keeps this order when date and id
    // are equal.
    for (const Row& r : in.expenses) all.push_back(movement_of(r, "expense", "expense_date"));
    for (const Row& r : in.revenues) all.push_back(movement_of(r, "revenue", "revenue_date"));
    std::stable_sort(all.begin(), all.end(), [](const Movement& a, const Movement& b) {
        if (a.entry_date != b.entry_date) return a.entry_date > b.entry_date;
        return a.id > b.id;
    });

    for (const auto& c : in.expense_summary.categories)
        d.categories.push_back({"expense", c.category, c.total_items, c.total_amount});
    for (const auto& c : in.revenue_summary.categories)
        d.categories.push_back({"revenue", c.category, c.total_items, c.total_amount});
    // "expense" sorts before "revenue" as text, so the types form two blocks, each with its
    // largest amount first and names deciding ties.
    std::stable_sort(d.categories.begin(), d.categories.end(), [](const CategoryRow& a, const CategoryRow& b) {
        if (a.entry_type != b.entry_type) return a.entry_type < b.entry_type;
        if (a.total_amount != b.total_amount) return a.total_amount > b.total_amount;
        return a.category < b.category;
    });

    // The twelve rows exist before any sum is added, so a month without movements still shows,
    // with zeros.
    for (int m = 1; m <= 12; ++m) {
        const std::string mm = fmt::format("{:02d}", m);
        d.months.push_back({fmt::format("{}-{}", in.year, mm), ui::month_name(mm), 0.0, 0.0, 0.0});
    }
    // Gives null for a key outside the year's twelve, and the loops below then skip that sum.
    const auto month_row = [&](const std::string& key) -> MonthRow* {
        for (MonthRow& m : d.months)
            if (m.month_key == key) return &m;
        return nullptr;
    };
    for (const auto& m : in.expense_summary.months)
        if (MonthRow* row = month_row(m.month_key)) row->expenses_total += m.total_amount;
    for (const auto& m : in.revenue_summary.months)
        if (MonthRow* row = month_row(m.month_key)) row->revenues_total += m.total_amount;
    for (MonthRow& m : d.months) m.balance = m.revenues_total - m.expenses_total;

    std::map<std::int64_t, std::size_t> bird_index;
    for (const Row& r : in.expense_birds) add_bird(d.birds, bird_index, r, true);
    for (const Row& r : in.revenue_birds) add_bird(d.birds, bird_index, r, false);
    for (BirdRow& b : d.birds) b.balance = b.revenues_total - b.expenses_total;
    // Runs after both passes, since sorting makes the positions in bird_index stale. On equal
    // balances the bird with more revenue leads: 50 against 50 comes before 10 against 10.
    std::stable_sort(d.birds.begin(), d.birds.end(), [](const BirdRow& a, const BirdRow& b) {
        if (a.balance != b.balance) return a.balance > b.balance;
        return a.revenues_total > b.revenues_total;
    });

    // Must come before the month filter below, which can leave a single row in d.months.
    d.quick_read = quick_read_of(d.months, in.year, in.today);

    for (Movement& m : all) {
        if (display == Display::Expenses && m.entry_type != "expense") continue;
        if (display == Display::Revenues && m.entry_type != "revenue") continue;
        d.movements.push_back(std::move(m));
    }

    // A month key matches as a prefix of the date: "2024-03" keeps "2024-03-15". The categories
    // stay whole here, and an empty filter (monostate) enters neither branch.
    if (const auto* month = std::get_if<FinanceMonthFilter>(&filter)) {
        std::erase_if(d.movements, [&](const Movement& m) { return m.entry_date.rfind(month->month_key, 0) != 0; });
        std::erase_if(d.months, [&](const MonthRow& m) { return m.month_key != month->month_key; });
    } else if (const auto* cat = std::get_if<FinanceCategoryFilter>(&filter)) {
        // An empty type in the filter accepts the category under both expense and revenue.
        const auto keeps = [&](const std::string& type, const std::string& category) {
            return category == cat->category && (cat->entry_type.empty() || type == cat->entry_type);
        };
        std::erase_if(d.movements, [&](const Movement& m) { return !keeps(m.entry_type, m.category); });
        std::erase_if(d.categories, [&](const CategoryRow& c) { return !keeps(c.entry_type, c.category); });
    }
    return d;
}

}  // namespace tavrelin::modules::finance
