/*
 * The dashboard's numbers are read here over one connection: active birds and species, then the
 * day figures from the eggs, then the money of one year with its categories, months and carried
 * sums. A separate lookup finds a bird by its ring. The SQL narrows the rows to live ones that can
 * count, and the word and date tests run afterwards in C++. Dates are compared as ISO text, which
 * sorts in time order because year, month and day stand in that order with fixed widths. Money is
 * grouped once, and the later sums are built from those groups.
 */
#include "modules/geral/overview_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/sql.h"
#include "shared/text/text.h"
#include "shared/ui/money_text.h"
#include "shared/validation/validation.h"

namespace tavrelin::modules::overview {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Going through sys_days carries over month and year ends: 2024-12-28 with offset 7 gives
// 2025-01-04.
std::string date_text(year_month_day d, int offset_days) {
    return validation::format_iso_date(year_month_day{sys_days{d} + days{offset_days}});
}

// The active stock is counted by status: the few distinct statuses are tested in memory.
const char* const STATUS_SQL =
    "SELECT COALESCE(status, ''), COUNT(*) FROM birds WHERE deleted_at IS NULL OR TRIM(deleted_at) = '' "
    "GROUP BY status";
const char* const SPECIES_SQL =
    "SELECT COUNT(*) FROM collections WHERE deleted_at IS NULL OR TRIM(deleted_at) = ''";

// A status that names a sale, a death or a transfer leaves the active stock.
bool active_status(const std::string& status) {
    const std::string s = text::lower_ascii(status);
    // These are word stems looked for anywhere in the text, so "Vendido" is caught by "vend". An
    // empty or unknown status matches none of them and counts as active.
    for (const char* word : {"vend", "sold", "falec", "morr", "dead", "transfer"})
        if (s.find(word) != std::string::npos) return false;
    return true;
}

// The eggs that can count in a day figure: those of open clutches still without a hatch date
// (an egg of a closed clutch is no longer expected, so it counts in no hatch or candling
// figure), and those of active pairs without an egg status (an idle pair's old eggs). Read from
// the clutches that qualify, in one statement; the tests run in memory.
const char* const EGGS_SQL = R"SQL(
SELECT
  COALESCE(c.is_closed, 0) = 0 AS open,
  p.id AS pair_id,
  COALESCE(p.is_active, 0) = 1 AS pair_active,
  COALESCE(e.expected_hatch_date, ''), COALESCE(e.lay_date, ''), COALESCE(e.incubation_start, ''),
  COALESCE(e.hatch_date, ''), COALESCE(e.egg_status, ''), COALESCE(e.bird_status, '')
FROM clutches c
LEFT JOIN pairs p ON p.id = c.pair_id AND (p.deleted_at IS NULL OR TRIM(p.deleted_at) = '')
CROSS JOIN clutch_eggs e ON e.clutch_id = c.id
WHERE (c.deleted_at IS NULL OR TRIM(c.deleted_at) = '')
  AND (COALESCE(c.is_closed, 0) = 0 OR COALESCE(p.is_active, 0) = 1)
  AND (e.deleted_at IS NULL OR TRIM(e.deleted_at) = '')
  AND ((COALESCE(c.is_closed, 0) = 0 AND TRIM(COALESCE(e.hatch_date, '')) = '')
       OR (COALESCE(p.is_active, 0) = 1 AND TRIM(COALESCE(e.egg_status, '')) = ''))
)SQL";

// Compares whole words exactly, so callers pass text that is already trimmed and in lower case.
bool one_of(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

// Every live expense and revenue as (kind, date, amount, category).
const char* const MONEY_CTE = R"SQL(
WITH money(kind, d, amount, category) AS (
  SELECT 'expense', expense_date, amount, category FROM expenses
    WHERE deleted_at IS NULL OR TRIM(deleted_at) = ''
  UNION ALL
  SELECT 'revenue', revenue_date, amount, category FROM revenues
    WHERE deleted_at IS NULL OR TRIM(deleted_at) = ''
)
)SQL";

// The WITH clause has to come before the SELECT that reads from `money`.
std::string money_sql(const char* select) { return std::string(MONEY_CTE) + select; }

}  // namespace

Figures read_figures(const DatabaseManager& db, year_month_day today, std::optional<int> requested_year) {
    sql::Connection conn = db.connect();
    Figures f;
    {
        SQLite::Statement st(conn, STATUS_SQL);
        // Several statuses can be active, so their counts are added up.
        while (st.executeStep())
            if (active_status(st.getColumn(0).getString())) f.birds += st.getColumn(1).getInt64();
    }
    {
        SQLite::Statement st(conn, SPECIES_SQL);
        if (st.executeStep()) f.species = st.getColumn(0).getInt64();
    }
    {
        // For 2024-05-20 these are 05-20, 05-27, 05-15, 05-10 and 05-08.
        const std::string t = date_text(today, 0), t7 = date_text(today, 7), t5 = date_text(today, -5),
                          t10 = date_text(today, -10), t12 = date_text(today, -12);
        // A set, because a pair with several late eggs must count once.
        std::set<std::int64_t> idle;
        SQLite::Statement st(conn, EGGS_SQL);
        while (st.executeStep()) {
            const bool open = st.getColumn(0).getInt() != 0;
            // The LEFT JOIN leaves the pair id null when the clutch has no live pair; such a
            // clutch can still count in the hatch figures but adds no idle pair.
            const bool pair_active = !st.getColumn(1).isNull() && st.getColumn(2).getInt() != 0;
            const std::string expected = text::trim(st.getColumn(3).getString());
            const std::string laid = text::trim(st.getColumn(4).getString());
            const std::string incubated = text::trim(st.getColumn(5).getString());
            const bool unhatched = text::trim(st.getColumn(6).getString()).empty();
            const std::string egg_status = text::lower_latin1(text::trim(st.getColumn(7).getString()));
            const std::string chick = text::lower_latin1(text::trim(st.getColumn(8).getString()));

            const bool chick_open = !one_of(chick, {"morreu", "nasceu", "retido", "vendido"});
            // An egg is still awaited while its clutch is open, it has no hatch date, and neither
            // the chick's state nor the egg's status ends the wait. Other egg statuses, or none,
            // leave it awaited.
            const bool still = open && unhatched && chick_open &&
                               !one_of(egg_status, {"vazio", "não fecundado", "nao fecundado"});
            const bool late = still && !expected.empty() && expected < t;
            // Both ends count: on 2024-05-20 the dates 05-20 to 05-27 are upcoming and 05-19 is
            // overdue. An egg due today therefore raises both this figure and births_today.
            if (still && !expected.empty() && expected >= t && expected <= t7) ++f.upcoming;
            if (late) ++f.overdue;
            if (still && expected == t) ++f.births_today;
            // Candling is due 5 to 10 days after laying, both ends included, and only while no egg
            // status has been entered.
            if (open && unhatched && chick_open && egg_status.empty() && !laid.empty() && laid >= t10 && laid <= t5)
                ++f.candling;
            // A pair is idle through one late egg, or one egg without a status that was set to
            // incubate at least 10 days ago or laid at least 12 days ago. The second case does not
            // ask for an open clutch, so old eggs in closed clutches count too.
            if (pair_active &&
                (late || (egg_status.empty() &&
                          ((!incubated.empty() && incubated <= t10) || (!laid.empty() && laid <= t12)))))
                idle.insert(st.getColumn(1).getInt64());
        }
        f.idle_pairs = static_cast<std::int64_t>(idle.size());
    }

    // Money: one pass over every live entry, summed in memory by kind, month and category; the
    // year list, the sums, the carried balance, the categories and the months all come from those.
    struct Group {
        bool expense;
        std::string month;  // "YYYY-MM" as the date begins
        std::string category;
        std::int64_t items;
        double total;
    };
    std::vector<Group> groups;
    {
        // Maps each key to a position in `groups`. Positions stay valid when the vector grows,
        // while pointers to its elements would not.
        std::map<std::tuple<bool, std::string, std::string>, std::size_t> index;
        SQLite::Statement st(conn, money_sql("SELECT kind = 'expense', substr(d, 1, 7), COALESCE(category, ''), "
                                             "COALESCE(amount, 0) FROM money WHERE d IS NOT NULL AND d <> ''"));
        while (st.executeStep()) {
            auto key = std::make_tuple(st.getColumn(0).getInt() != 0, st.getColumn(1).getString(),
                                       st.getColumn(2).getString());
            // groups.size() is the position the push_back below will fill, so the lookup and the
            // insertion must stay in this order.
            auto [it, added] = index.try_emplace(key, groups.size());
            if (added) groups.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), 0, 0.0});
            Group& g = groups[it->second];
            ++g.items;
            g.total += st.getColumn(3).getDouble();
        }
    }
    // The digit test comes first so that stoi cannot throw. "2024-05" gives 2024; "05/2024" gives
    // no year, and its group is left out of all the sums.
    const auto year_of = [](const std::string& month) -> std::optional<int> {
        if (month.size() < 4) return std::nullopt;
        for (int i = 0; i < 4; ++i)
            if (month[static_cast<std::size_t>(i)] < '0' || month[static_cast<std::size_t>(i)] > '9') return std::nullopt;
        return std::stoi(month.substr(0, 4));
    };

    const int this_year = static_cast<int>(today.year());
    std::set<int> years;
    // In 2025 this offers 2022 to 2040. Years found in the entries are added, and the set drops
    // duplicates and keeps them ascending.
    for (int y = this_year - 3; y <= LAST_LISTED_YEAR; ++y) years.insert(y);
    for (const Group& g : groups)
        if (const auto y = year_of(g.month)) years.insert(*y);
    f.year = requested_year && years.count(*requested_year) ? *requested_year : this_year;
    f.years.assign(years.begin(), years.end());

    const std::string y = std::to_string(f.year);
    // All twelve months are made up front, so a month without entries stays at zero, and the loop
    // below finds its month by this key.
    for (int m = 1; m <= 12; ++m) {
        const std::string mm = fmt::format("{:02d}", m);
        f.months.push_back({y + "-" + mm, ui::month_name(mm), 0.0, 0.0});
    }
    std::map<std::string, CategoryTotal> expense_categories;
    std::map<std::string, CategoryTotal> revenue_categories;
    for (const Group& g : groups) {
        const auto year = year_of(g.month);
        if (!year) continue;
        if (*year == f.year) {
            (g.expense ? f.expenses : f.revenues) += g.total;
            auto& per_category = g.expense ? expense_categories : revenue_categories;
            CategoryTotal& c = per_category[g.category];
            c.entry_type = g.expense ? "expense" : "revenue";
            c.category = g.category;
            c.total_items += g.items;
            c.total += g.total;
            // A date written as "2024/05/03" counts in the year and its category but in no month,
            // since its key would match none.
            if (g.month.size() == 7 && g.month[4] == '-') {
                for (MonthTotal& month : f.months)
                    if (month.month_key == g.month) (g.expense ? month.expenses : month.revenues) += g.total;
            }
        } else if (*year == f.year - 1) {
            (g.expense ? f.previous_expenses : f.previous_revenues) += g.total;
        }
        // This stands outside the branches above on purpose: with 2024 shown, a 2023 entry counts
        // both as previous year and as carried.
        if (*year < f.year) (g.expense ? f.carried_expenses : f.carried_revenues) += g.total;
    }
    // The map hands over the categories in name order and the stable sort keeps that order for
    // equal totals. The entries are moved out, so the maps must not be read afterwards.
    const auto largest_first = [](std::map<std::string, CategoryTotal>& from, std::vector<CategoryTotal>& to) {
        for (auto& [name, total] : from) to.push_back(std::move(total));
        std::stable_sort(to.begin(), to.end(),
                         [](const CategoryTotal& a, const CategoryTotal& b) { return a.total > b.total; });
    };
    largest_first(expense_categories, f.expense_categories);
    largest_first(revenue_categories, f.revenue_categories);
    return f;
}

// When several live birds share the ring, the one with the lowest id is returned; no match gives
// nullopt. The text is not trimmed here, and a missing ring number is read as empty, so an empty
// `ring` matches a bird without one.
std::optional<RingMatch> find_ring(const DatabaseManager& db, const std::string& ring) {
    sql::Connection conn = db.connect();
    SQLite::Statement st(conn,
                         "SELECT COALESCE(ring_number, ''), COALESCE(name, ''), COALESCE(cage_no, ''), "
                         "COALESCE(status, '') FROM birds "
                         "WHERE (deleted_at IS NULL OR TRIM(deleted_at) = '') "
                         "AND LOWER(COALESCE(ring_number, '')) = LOWER(?1) ORDER BY id LIMIT 1");
    st.bind(1, ring);
    if (!st.executeStep()) return std::nullopt;
    return RingMatch{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                     st.getColumn(3).getString()};
}

}  // namespace tavrelin::modules::overview
