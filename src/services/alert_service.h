#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "repositories/pair_repository.h"

namespace tavrelin {

struct AlertCounts {
    int upcoming_hatches = 0;
    int overdue = 0;
    int pending_creation = 0;  // chicks, summed over the pending clutches
    int missing_sex = 0;
    int missing_ring = 0;
    int inactive_pairs = 0;
    int low_success_pairs = 0;
};

struct UpcomingRow {
    std::int64_t clutch_id = 0;
    std::string hatch_date;
    std::string pair_label;
    std::string detail;  // "Hoje", "Amanhã" or "Faltam {n}d"
};

struct OverdueRow {
    std::int64_t clutch_id = 0;
    std::string hatch_date;
    std::string days_late;  // "{n}d"
    std::string pair_label;
};

struct PendingRow {
    std::int64_t clutch_id = 0;
    std::string pair_label;
    int pending = 0;
    std::string detail;  // "Filhos elegíveis por criar"
};

struct IncompleteRow {
    std::int64_t bird_id = 0;
    std::string name;
    std::string ring;  // "—" when none
    std::string sex;   // "U" when none
    std::string missing;  // "Sexo", "Anilha" or "Sexo / Anilha"
};

struct InactivePairRow {
    std::int64_t pair_id = 0;
    std::string pair_label;
    std::string start_date;     // "—" when none
    std::string last_activity;  // "—" when none
};

struct LowSuccessPairRow {
    std::int64_t pair_id = 0;
    std::string pair_label;
    int eggs = 0;
    int born = 0;
    std::string hatch_rate;  // one decimal and "%"
};

struct RankingRow {
    std::int64_t pair_id = 0;
    std::string pair_label;
    int eggs = 0;
    int born = 0;
    int losses = 0;
    double success_rate = 0.0;  // births over decided eggs, one decimal
    int open_clutches = 0;
    std::string last_birth_date;
};

struct ProStats {
    int eggs_total = 0;
    int born_total = 0;
    int losses_total = 0;
    double success_rate_total = 0.0;
    int active_clutches = 0;
    int recent_births = 0;
    std::vector<RankingRow> ranking_rows;  // at most 12
    std::optional<RankingRow> best_pair;
    std::optional<RankingRow> worst_pair;
};

struct DashboardAlerts {
    AlertCounts counts;
    std::vector<UpcomingRow> upcoming_rows;  // each list at most 8
    std::vector<OverdueRow> overdue_rows;
    std::vector<PendingRow> pending_rows;
    std::vector<IncompleteRow> incomplete_rows;
    std::vector<InactivePairRow> inactive_pair_rows;
    std::vector<LowSuccessPairRow> low_success_pair_rows;
    int birds_total = 0;     // active stock
    int pairs_total = 0;     // live pairs, ended ones included
    int clutches_total = 0;  // open clutches
    std::string summary;
    ProStats pro_stats;
};

// Everything the dashboard shows for one species. Reads only: the active
// stock, the live pairs and the live clutches with their eggs, each in one
// search, and the species' rings in one statement; the figures come from the
// clutch analysis in memory, so the cost does not grow by a query per pair or
// per clutch.
class AlertService {
public:
    explicit AlertService(AppContext& context);

    // No species (no value or 0): the zeroed result with its own summary. The
    // species given is read: the dashboard passes the current one.
    DashboardAlerts get_dashboard_alerts(std::optional<std::int64_t> collection_id) const;

private:
    BirdRepository bird_repository_;
    PairRepository pair_repository_;
    ClutchRepository clutch_repository_;
};

}  // namespace tavrelin
