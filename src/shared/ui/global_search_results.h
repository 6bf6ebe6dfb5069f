#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/bird.h"
#include "models/clutch.h"
#include "models/pair.h"
#include "services/clutch_analysis.h"

namespace tavrelin::ui {

// One line of the global search: what it is, which record, and the texts of its columns.
struct SearchResult {
    std::string type;  // "Ave", "Casal" or "Postura"
    std::int64_t id = 0;
    std::string title;
    std::string detail;
    std::string state;
    std::string action = "Abrir";
};

// The quick filters, in the order of their list.
inline constexpr const char* SEARCH_FILTERS[] = {"todos",      "ativos",          "histórico", "com anilha",
                                                 "sem anilha", "próxima eclosão", "por criar"};

// The species' records that matched the query (each list as its service gives it) turned into
// results, narrowed by the quick filter and sorted by type, then title ignoring case.
// `metrics[i]` holds the list figures of `clutches[i]`.
std::vector<SearchResult> build_search_results(const std::string& filter, const std::vector<BirdListRow>& birds,
                                               const std::vector<BirdListRow>& archived_birds,
                                               const std::vector<Pair>& pairs, const std::vector<Clutch>& clutches,
                                               const std::vector<clutch_analysis::ClutchListMetrics>& metrics);

}  // namespace tavrelin::ui
