#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"

// The overview's own read-only statements over every species: one statement per figure set, on
// one connection per refresh, live rows only. "Today" is the caller's local date.
namespace tavrelin::modules::overview {

// The last year the year box offers when no entry is dated later.
inline constexpr int LAST_LISTED_YEAR = 2040;

struct CategoryTotal {
    std::string entry_type;  // "expense" or "revenue"
    std::string category;
    std::int64_t total_items = 0;
    double total = 0.0;
};

struct MonthTotal {
    std::string month_key;  // "YYYY-MM"
    std::string month_label;
    double expenses = 0.0;
    double revenues = 0.0;
};

struct Figures {
    std::int64_t birds = 0;
    std::int64_t species = 0;
    std::int64_t upcoming = 0;
    std::int64_t overdue = 0;
    std::int64_t candling = 0;
    std::int64_t births_today = 0;
    std::int64_t idle_pairs = 0;

    std::vector<int> years;  // ascending
    int year = 0;            // the year shown
    double expenses = 0.0;
    double revenues = 0.0;
    double previous_expenses = 0.0;
    double previous_revenues = 0.0;
    double carried_expenses = 0.0;  // every year before the shown one
    double carried_revenues = 0.0;
    std::vector<CategoryTotal> expense_categories;  // largest total first
    std::vector<CategoryTotal> revenue_categories;
    std::vector<MonthTotal> months;  // twelve, January first
};

// `requested_year`: the year box's value; today's year when it has none or it is not offered.
Figures read_figures(const DatabaseManager& db, std::chrono::year_month_day today,
                     std::optional<int> requested_year);

struct RingMatch {
    std::string ring_number;
    std::string name;
    std::string cage_no;
    std::string status;
};

// The first live bird of any species whose ring equals `ring` with A to Z folded.
std::optional<RingMatch> find_ring(const DatabaseManager& db, const std::string& ring);

}  // namespace tavrelin::modules::overview
