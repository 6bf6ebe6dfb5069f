#include "modules/geral/overview_figures.h"

#include <fmt/format.h>

#include <set>

#include "core/sql.h"
#include "shared/ui/money_text.h"
#include "shared/validation/validation.h"

namespace tavrelin::modules::overview {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

std::string date_text(year_month_day d, int offset_days) {
    return validation::format_iso_date(year_month_day{sys_days{d} + days{offset_days}});
}

// Counts of the whole aviary: active stock (no sale, death or transfer word) and species.
const char* const TOTALS_SQL = R"SQL(
SELECT
  (SELECT COUNT(*) FROM birds b
    WHERE (b.deleted_at IS NULL OR TRIM(b.deleted_at) = '')
      AND LOWER(COALESCE(b.status, '')) NOT LIKE '%vend%'
      AND LOWER(COALESCE(b.status, '')) NOT LIKE '%sold%'
      AND LOWER(COALESCE(b.status, '')) NOT LIKE '%falec%'
      AND LOWER(COALESCE(b.status, '')) NOT LIKE '%morr%'
      AND LOWER(COALESCE(b.status, '')) NOT LIKE '%dead%'
      AND LOWER(COALESCE(b.status, '')) NOT LIKE '%transfer%') AS birds,
  (SELECT COUNT(*) FROM collections c WHERE c.deleted_at IS NULL OR TRIM(c.deleted_at) = '') AS species
)SQL";

// The egg figures and the idle pairs in one pass over the live eggs of live clutches. An egg of
// a closed clutch is no longer expected, so it counts in none of the hatch and candling figures.
// ?1 today, ?2 today + 7, ?3 today - 5, ?4 today - 10, ?5 today - 12.
const char* const EGGS_SQL = R"SQL(
WITH eggs AS (
  SELECT
    COALESCE(c.is_closed, 0) = 0 AS open,
    p.id AS pair_id,
    COALESCE(p.is_active, 0) = 1 AS pair_active,
    TRIM(COALESCE(e.expected_hatch_date, '')) AS expected,
    TRIM(COALESCE(e.lay_date, '')) AS laid,
    TRIM(COALESCE(e.incubation_start, '')) AS incubated,
    TRIM(COALESCE(e.hatch_date, '')) = '' AS unhatched,
    REPLACE(LOWER(TRIM(COALESCE(e.egg_status, ''))), 'Ã', 'ã') AS egg_status,
    LOWER(TRIM(COALESCE(e.bird_status, ''))) AS chick_status
  FROM clutch_eggs e
  JOIN clutches c ON c.id = e.clutch_id AND (c.deleted_at IS NULL OR TRIM(c.deleted_at) = '')
  LEFT JOIN pairs p ON p.id = c.pair_id AND (p.deleted_at IS NULL OR TRIM(p.deleted_at) = '')
  WHERE e.deleted_at IS NULL OR TRIM(e.deleted_at) = ''
), marked AS (
  SELECT *,
    open AND unhatched
      AND egg_status NOT IN ('vazio', 'não fecundado', 'nao fecundado')
      AND chick_status NOT IN ('morreu', 'nasceu', 'retido', 'vendido') AS expected_still,
    chick_status NOT IN ('morreu', 'nasceu', 'retido', 'vendido') AS chick_open
  FROM eggs
)
SELECT
  COALESCE(SUM(expected_still AND expected <> '' AND expected BETWEEN ?1 AND ?2), 0) AS upcoming,
  COALESCE(SUM(expected_still AND expected <> '' AND expected < ?1), 0) AS overdue,
  COALESCE(SUM(expected_still AND expected = ?1), 0) AS births_today,
  COALESCE(SUM(open AND laid <> '' AND laid BETWEEN ?4 AND ?3 AND unhatched AND egg_status = '' AND chick_open), 0)
    AS candling,
  COUNT(DISTINCT CASE WHEN pair_id IS NOT NULL AND pair_active AND (
      (expected_still AND expected <> '' AND expected < ?1)
      OR (egg_status = '' AND ((incubated <> '' AND incubated <= ?4) OR (laid <> '' AND laid <= ?5))))
    THEN pair_id END) AS idle_pairs
FROM marked
)SQL";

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

std::string money_sql(const char* select) { return std::string(MONEY_CTE) + select; }

}  // namespace

Figures read_figures(const DatabaseManager& db, year_month_day today, std::optional<int> requested_year) {
    sql::Connection conn = db.connect();
    Figures f;
    {
        SQLite::Statement st(conn, TOTALS_SQL);
        if (st.executeStep()) {
            f.birds = st.getColumn(0).getInt64();
            f.species = st.getColumn(1).getInt64();
        }
    }
    {
        SQLite::Statement st(conn, EGGS_SQL);
        st.bind(1, date_text(today, 0));
        st.bind(2, date_text(today, 7));
        st.bind(3, date_text(today, -5));
        st.bind(4, date_text(today, -10));
        st.bind(5, date_text(today, -12));
        if (st.executeStep()) {
            f.upcoming = st.getColumn("upcoming").getInt64();
            f.overdue = st.getColumn("overdue").getInt64();
            f.births_today = st.getColumn("births_today").getInt64();
            f.candling = st.getColumn("candling").getInt64();
            f.idle_pairs = st.getColumn("idle_pairs").getInt64();
        }
    }

    const int this_year = static_cast<int>(today.year());
    std::set<int> years;
    for (int y = this_year - 3; y <= LAST_LISTED_YEAR; ++y) years.insert(y);
    {
        SQLite::Statement st(conn, money_sql("SELECT DISTINCT substr(d, 1, 4) FROM money "
                                             "WHERE d IS NOT NULL AND d <> '' "
                                             "AND substr(d, 1, 4) GLOB '[0-9][0-9][0-9][0-9]'"));
        while (st.executeStep()) years.insert(std::stoi(st.getColumn(0).getString()));
    }
    f.year = requested_year && years.count(*requested_year) ? *requested_year : this_year;
    years.insert(f.year);
    f.years.assign(years.begin(), years.end());

    const std::string y = std::to_string(f.year);
    const std::string prev = std::to_string(f.year - 1);
    {
        SQLite::Statement st(conn, money_sql(R"SQL(
SELECT
  COALESCE(SUM(CASE WHEN kind = 'expense' AND substr(d, 1, 4) = ?1 THEN amount END), 0),
  COALESCE(SUM(CASE WHEN kind = 'revenue' AND substr(d, 1, 4) = ?1 THEN amount END), 0),
  COALESCE(SUM(CASE WHEN kind = 'expense' AND substr(d, 1, 4) = ?2 THEN amount END), 0),
  COALESCE(SUM(CASE WHEN kind = 'revenue' AND substr(d, 1, 4) = ?2 THEN amount END), 0),
  COALESCE(SUM(CASE WHEN kind = 'expense' AND substr(d, 1, 4) GLOB '[0-9][0-9][0-9][0-9]'
                     AND CAST(substr(d, 1, 4) AS INTEGER) < ?3 THEN amount END), 0),
  COALESCE(SUM(CASE WHEN kind = 'revenue' AND substr(d, 1, 4) GLOB '[0-9][0-9][0-9][0-9]'
                     AND CAST(substr(d, 1, 4) AS INTEGER) < ?3 THEN amount END), 0)
FROM money
)SQL"));
        st.bind(1, y);
        st.bind(2, prev);
        st.bind(3, f.year);
        if (st.executeStep()) {
            f.expenses = st.getColumn(0).getDouble();
            f.revenues = st.getColumn(1).getDouble();
            f.previous_expenses = st.getColumn(2).getDouble();
            f.previous_revenues = st.getColumn(3).getDouble();
            f.carried_expenses = st.getColumn(4).getDouble();
            f.carried_revenues = st.getColumn(5).getDouble();
        }
    }
    {
        SQLite::Statement st(conn, money_sql("SELECT kind, COALESCE(category, ''), COUNT(*), "
                                             "COALESCE(SUM(amount), 0) AS total FROM money "
                                             "WHERE substr(d, 1, 4) = ?1 GROUP BY kind, category "
                                             "ORDER BY kind, total DESC"));
        st.bind(1, y);
        while (st.executeStep()) {
            CategoryTotal c{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getInt64(),
                            st.getColumn(3).getDouble()};
            (c.entry_type == "expense" ? f.expense_categories : f.revenue_categories).push_back(std::move(c));
        }
    }
    for (int m = 1; m <= 12; ++m) {
        const std::string mm = fmt::format("{:02d}", m);
        f.months.push_back({y + "-" + mm, ui::month_name(mm), 0.0, 0.0});
    }
    {
        SQLite::Statement st(conn, money_sql("SELECT kind, substr(d, 6, 2), COALESCE(SUM(amount), 0) FROM money "
                                             "WHERE substr(d, 1, 5) = ?1 GROUP BY kind, substr(d, 6, 2)"));
        st.bind(1, y + "-");
        while (st.executeStep()) {
            const std::string mm = st.getColumn(1).getString();
            const std::string name = ui::month_name(mm);
            if (name.empty()) continue;
            MonthTotal& month = f.months[static_cast<std::size_t>(std::stoi(mm) - 1)];
            (st.getColumn(0).getString() == "expense" ? month.expenses : month.revenues) += st.getColumn(2).getDouble();
        }
    }
    return f;
}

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
