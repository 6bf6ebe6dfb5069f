#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/clutch.h"
#include "models/clutch_list_row.h"
#include "models/pair.h"
#include "services/clutch_analysis.h"

// The reproduction page's figures: plain functions over the pairs, their clutches (whole
// records or list rows) and the species' rings, read once by the caller; nothing here touches
// the database or the clock.
namespace tavrelin::reproduction {

inline constexpr const char* FILTER_ALL = "all";
inline constexpr const char* FILTER_ACTIVE = "active";
inline constexpr const char* FILTER_TOP = "top";
inline constexpr const char* FILTER_ALERTS = "alerts";
inline constexpr const char* FILTER_IDLE = "idle";

struct EggCounts {
    int eggs = 0;
    int fertile = 0;
    int born = 0;
    int losses = 0;
};

template <class C>
EggCounts egg_counts(const C& clutch);
// born / (born + losses) x 100, halves to the even neighbour; 0 without either.
int success_rate(int born, int losses);
// "[■■■       ] 37%".
std::string progress_text(int success);
// "warning" (18 to 25 days since the newest lay date), "danger" (more than 35), else empty.
template <class C = Clutch>
std::string alert_level(const std::vector<C>& clutches, std::chrono::year_month_day today);

struct PairFigures {
    std::int64_t pair_id = 0;
    bool is_active = false;
    std::string label;
    std::string status_text;
    std::string status_class;  // "green", "yellow" or "red"
    std::string last_event;
    EggCounts counts;
    int success = 0;
    std::string alert_level;
    std::optional<std::int64_t> male_id;
    std::optional<std::int64_t> female_id;
    int clutches = 0;
};

// `clutches`: the pair's live clutches, newest first, as the clutch list gives them.
template <class C = Clutch>
PairFigures pair_figures(const Pair& pair, const std::vector<C>& clutches, const clutch_analysis::RingSet& rings,
                         std::chrono::year_month_day today);

struct Banner {
    std::optional<std::int64_t> pair_id;  // none: the banner is cleared
    std::string message;
    std::string level;
};

struct Load {
    std::vector<PairFigures> rows;  // kept by the filter, in the page's order
    std::string statistics;
    Banner banner;
};

// The page's load over every pair of the species (newest first) and its clutches grouped by
// pair id (each newest first).
template <class C>
Load load(const std::vector<Pair>& pairs, const std::map<std::int64_t, std::vector<C>>& clutches_of,
          const clutch_analysis::RingSet& rings, std::chrono::year_month_day today, const std::string& filter);

// The selected pair's history: its start line (when the pair is known) and at most eight
// clutches by lay date from the newest.
template <class C = Clutch>
std::string timeline(const std::optional<Pair>& pair, const std::vector<C>& clutches);

}  // namespace tavrelin::reproduction
