/*
 * Builds the dashboard of one species: counts, short alert lists and a ranking of its pairs.
 * Birds, pairs and clutches are read inside one transaction, each clutch is reduced to a digest
 * and a loss count, and the rest is computed in memory. The clutch rows first feed the hatching
 * and pending lists, then are grouped by pair for the inactivity, hatch-rate and ranking figures.
 * Counts are taken over everything found, before the lists are cut, so a count may exceed the rows
 * shown.
 */
#include "services/alert_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/clock.h"
#include "services/clutch_analysis.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {

namespace ca = clutch_analysis;
using std::chrono::sys_days;

constexpr const char* SUMMARY_NO_SPECIES = "Seleciona uma espécie para veres alertas e prioridades dessa criação.";
constexpr const char* SUMMARY =
    "Visão rápida da espécie ativa: prioridades de reprodução, posturas a acompanhar, aves incompletas e casais que "
    "exigem atenção.";
constexpr const char* PENDING_DETAIL = "Filhos elegíveis por criar";
constexpr const char* NO_RING = "Sem anilha";
constexpr const char* NONE_SHOWN = "—";
constexpr const char* TIMES = " × ";

constexpr std::size_t LIST_LIMIT = 8;
constexpr std::size_t RANKING_LIMIT = 12;
// Inclusive: day 0 to day 7 counts as upcoming.
constexpr int UPCOMING_DAYS = 7;
// Inclusive: exactly 90 days without activity is already quiet.
constexpr int QUIET_DAYS = 90;
// Days since a text that is no date: long ago.
constexpr int LONG_AGO = 99999;




// Matches whole words only, and an empty word never matches. Callers must pass lower-case text, as
// the lists are in lower case.
template <std::size_t N>
bool in(const std::array<std::string_view, N>& words, const std::string& word) {
    return !word.empty() && std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 9> LOST_EGG = {"morto",        "vazio",         "morreu",
                                                      "partido",      "abandonado",    "desaparecido",
                                                      "não fecundado", "morto no ovo", "nao fecundado"};
constexpr std::array<std::string_view, 3> LOST_CHICK = {"morto", "morreu", "falecido"};

// Dates of this service sort by date, and every other text after every date.
bool date_before(const std::string& a, const std::string& b) {
    const auto ka = ca::date_key(a);
    const auto kb = ca::date_key(b);
    if (ka && kb) return *ka < *kb;
    // A dated text goes before an undated one. Two undated texts tie, so a stable sort leaves them
    // in the order they came.
    return ka.has_value() && !kb.has_value();
}

// A future date gives a negative number, which never reaches the quiet limit; a text that is no
// date always does.
int days_since(const std::string& text, sys_days today) {
    const auto day = ca::date_key(text);
    return day ? static_cast<int>((today - *day).count()) : LONG_AGO;
}

// Rounded as its one-decimal text shows it, so a rate and its label never
// disagree at a threshold.
double round1(double value) {
    // For example 49.96 becomes "50.0" and then 50.0, so it is not below a limit of 50. Neither
    // the formatting nor from_chars depends on the locale, so the decimal point always reads back.
    const std::string text = fmt::format("{:.1f}", value);
    double out = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// An empty whole gives 0.0 instead of a division by zero; 1 of 3 gives 33.3.
double percent(int part, int whole) { return whole > 0 ? round1(part * 100.0 / whole) : 0.0; }

std::string ring_or_none(const Text& ring) {
    std::string r = text::trim(ring);
    return r.empty() ? NO_RING : r;
}

// The joined rings are read from the birds' own rows in the same statement, so
// reading the bird again could find nothing more.
std::string pair_ring_label(const Pair& pair) {
    // Both sides are always present: a male with ring "A1" and a female without one give "A1 × Sem
    // anilha".
    return ring_or_none(pair.male_ring) + TIMES + ring_or_none(pair.female_ring);
}

std::string clutch_pair_label(const Clutch& clutch) {
    return clutch.male_name.value_or("") + TIMES + clutch.female_name.value_or("");
}

// A real loss of the pair's record: a lost egg or a dead chick.
bool is_loss(const ClutchEgg& egg) {
    // One egg is at most one loss, even when both its egg status and its bird status are on the
    // lists.
    return in(LOST_EGG, text::lower_latin1(text::trim(egg.egg_status))) || in(LOST_CHICK, text::lower_latin1(text::trim(egg.bird_status)));
}

// Keeps the front of the list, so rows must be sorted before they are cut.
template <typename Row>
std::vector<Row> first(std::vector<Row> rows, std::size_t limit) {
    if (rows.size() > limit) rows.resize(limit);
    return rows;
}

// What remains of a clutch after it has streamed by: its eggs are not kept, only the digest and
// the number of losses.
struct ClutchRow {
    std::int64_t id = 0;
    Id pair_id;
    std::string pair_label;
    ca::ClutchDigest digest;
    int losses = 0;
};

struct PairFigures {
    RankingRow rank;
    // Births over all eggs, unlike the success rate, which divides by births plus losses. With 10
    // eggs, 4 births and 1 loss the hatch rate is 40.0 and the success rate 80.0.
    double hatch_rate = 0.0;
    std::string last_activity;
    bool inactive = false;
    // Points into the list of pairs being processed, which must outlive these figures and not
    // change meanwhile.
    const Pair* pair = nullptr;
};

// Ranking order: best success first, then more births, more eggs, lower id.
bool ranks_before(const RankingRow& a, const RankingRow& b) {
    if (a.success_rate != b.success_rate) return a.success_rate > b.success_rate;
    if (a.born != b.born) return a.born > b.born;
    if (a.eggs != b.eggs) return a.eggs > b.eggs;
    return a.pair_id < b.pair_id;
}

// Not the mirror of ranks_before: at equal rate and births, more eggs is worse here. Of two pairs
// with no births, the one with 6 eggs is worse than the one with 2. The lower id still wins a full
// tie.
bool worse_than(const RankingRow& a, const RankingRow& b) {
    if (a.success_rate != b.success_rate) return a.success_rate < b.success_rate;
    if (a.born != b.born) return a.born < b.born;
    if (a.eggs != b.eggs) return a.eggs > b.eggs;
    return a.pair_id < b.pair_id;
}

}  // namespace

AlertService::AlertService(AppContext& context)
    : bird_repository_(*context.db), pair_repository_(*context.db), clutch_repository_(*context.db) {}

DashboardAlerts AlertService::get_dashboard_alerts(std::optional<std::int64_t> collection_id) const {
    DashboardAlerts out;
    // Without a species only the summary text is set, and the database is not touched.
    if (!collection_id || *collection_id == 0) {
        out.summary = SUMMARY_NO_SPECIES;
        return out;
    }
    const std::int64_t species = *collection_id;
    // Taken once, so every clutch and pair is measured against the same day.
    const auto today = clock().today_ymd();
    const sys_days today_days{today};

    // Lean reads on one connection and one snapshot; each clutch is digested as
    // it streams by, so no egg grid of the species is held in memory.
    auto conn = bird_repository_.database().connect();
    conn.exec("BEGIN");
    std::vector<BirdRepository::BirdBrief> live_birds = bird_repository_.list_live_brief(conn, species);
    const std::vector<Pair> pairs = pair_repository_.list_brief(conn, species);
    // The ring test counts birds of any status; a blank ring is never taken.
    ca::RingSet rings;
    // Must be filled before the clutches are read, because each digest is computed against it.
    // Archived birds are still in the list at this point and so count.
    rings.reserve(live_birds.size());
    for (const auto& bird : live_birds) {
        std::string folded = ca::fold_ring(bird.ring_number);
        if (!folded.empty()) rings.insert(std::move(folded));
    }
    std::vector<ClutchRow> clutches;
    clutch_repository_.for_each_analysis_clutch(conn, species, [&](const Clutch& clutch) {
        // The losses start at 0 and are counted here, while the clutch's eggs are at hand.
        ClutchRow row{clutch.id.value_or(0), clutch.pair_id, clutch_pair_label(clutch),
                      ca::get_clutch_digest(clutch, today, rings), 0};
        for (const auto& egg : clutch.eggs)
            if (is_loss(egg)) ++row.losses;
        clutches.push_back(std::move(row));
    });
    // Everything needed is in memory now, so the snapshot is released before the computing starts.
    conn.exec("COMMIT");
    // Archived birds drop out of the total and of the sex and ring checks. The others are moved,
    // so live_birds must not be read after this loop.
    std::vector<BirdRepository::BirdBrief> birds;
    birds.reserve(live_birds.size());
    for (auto& bird : live_birds)
        if (!bird.archived) birds.push_back(std::move(bird));

    out.summary = SUMMARY;
    out.birds_total = static_cast<int>(birds.size());
    // Counts active and inactive pairs alike.
    out.pairs_total = static_cast<int>(pairs.size());

    // ---- clutches
    std::vector<UpcomingRow> upcoming;
    std::vector<OverdueRow> overdue;
    std::vector<PendingRow> pending;
    for (const auto& clutch : clutches) {
        const ca::ClutchDigest& m = clutch.digest;
        // The total covers open clutches only, though closed ones go on through the loop.
        if (!m.closed) ++out.clutches_total;
        const std::int64_t id = clutch.id;
        // A closed clutch has no days to hatch, so it is never upcoming nor late.
        if (m.days_to_hatch && !m.next_hatch_date.empty()) {
            const int d = *m.days_to_hatch;
            if (d >= 0 && d <= UPCOMING_DAYS) {
                // Day 0 reads "Hoje", day 1 "Amanhã" and day 5 "Faltam 5d".
                const std::string detail = d == 0 ? "Hoje" : d == 1 ? "Amanhã" : fmt::format("Faltam {}d", d);
                upcoming.push_back({id, m.next_hatch_date, clutch.pair_label, detail});
            } else if (d < 0 && m.has_pending_hatches) {
                // Three days late gives "3d". A past date with nothing left to hatch is not
                // listed.
                overdue.push_back({id, m.next_hatch_date, fmt::format("{}d", -d), clutch.pair_label});
            }
        }
        // Tested apart from the hatch dates, so one clutch can be both upcoming and pending.
        if (m.pending_creation > 0) pending.push_back({id, clutch.pair_label, m.pending_creation, PENDING_DETAIL});
    }
    std::stable_sort(upcoming.begin(), upcoming.end(),
                     [](const auto& a, const auto& b) { return date_before(a.hatch_date, b.hatch_date); });
    std::stable_sort(overdue.begin(), overdue.end(),
                     [](const auto& a, const auto& b) { return date_before(a.hatch_date, b.hatch_date); });
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
        return a.pending != b.pending ? a.pending > b.pending : a.clutch_id < b.clutch_id;
    });
    out.counts.upcoming_hatches = static_cast<int>(upcoming.size());
    out.counts.overdue = static_cast<int>(overdue.size());
    // Adds up the pending young, not the clutches: rows with 3 and 2 count as 5.
    for (const auto& row : pending) out.counts.pending_creation += row.pending;
    out.upcoming_rows = first(std::move(upcoming), LIST_LIMIT);
    out.overdue_rows = first(std::move(overdue), LIST_LIMIT);
    out.pending_rows = first(std::move(pending), LIST_LIMIT);

    // ---- birds
    std::vector<std::pair<std::string, IncompleteRow>> incomplete;  // lowered name, row
    for (const auto& bird : birds) {
        const std::string sex = text::trim(bird.sex);
        const std::string ring = text::trim(bird.ring_number);
        // An empty sex and the mark U in either case count as missing.
        const bool no_sex = sex.empty() || sex == "U" || sex == "u";
        const bool no_ring = ring.empty();
        // A bird lacking both adds to both counts but makes a single row.
        if (no_sex) ++out.counts.missing_sex;
        if (no_ring) ++out.counts.missing_ring;
        if (!no_sex && !no_ring) continue;
        const std::string missing = no_sex && no_ring ? "Sexo / Anilha" : no_sex ? "Sexo" : "Anilha";
        IncompleteRow row{bird.id, bird.name, no_ring ? NONE_SHOWN : ring, sex.empty() ? "U" : sex, missing};
        incomplete.emplace_back(text::lower_latin1(row.name), std::move(row));
    }
    // The groups follow the label as text: "Anilha", then "Sexo", then "Sexo / Anilha". Names
    // decide inside a group, by their lowered form, so case does not split them.
    std::stable_sort(incomplete.begin(), incomplete.end(), [](const auto& a, const auto& b) {
        if (a.second.missing != b.second.missing) return a.second.missing < b.second.missing;
        return a.first < b.first;
    });
    for (std::size_t i = 0; i < incomplete.size() && i < LIST_LIMIT; ++i)
        out.incomplete_rows.push_back(std::move(incomplete[i].second));

    // ---- pairs: each pair's clutches, newest first as the list gave them
    std::unordered_map<std::int64_t, std::vector<std::size_t>> by_pair;
    // Stores positions in clutches, which must therefore not be reordered or resized from here on.
    // A clutch without a pair is left out.
    for (std::size_t i = 0; i < clutches.size(); ++i)
        if (clutches[i].pair_id) by_pair[*clutches[i].pair_id].push_back(i);
    const std::vector<std::size_t> no_clutches;

    std::vector<PairFigures> figures;
    figures.reserve(pairs.size());
    ProStats& stats = out.pro_stats;
    int decided_total = 0;
    for (const auto& pair : pairs) {
        const std::int64_t id = pair.id.value_or(0);
        const auto it = by_pair.find(id);
        // A pair without clutches goes through the same steps with an empty list.
        const std::vector<std::size_t>& own = it == by_pair.end() ? no_clutches : it->second;
        ca::PairDigest activity;
        int pair_losses = 0;
        for (const std::size_t i : own) {
            ca::add_clutch(activity, clutches[i].digest);
            pair_losses += clutches[i].losses;
        }

        PairFigures f;
        f.pair = &pair;
        f.rank.pair_id = id;
        f.rank.pair_label = pair_ring_label(pair);
        f.rank.eggs = activity.eggs_total;
        f.rank.born = activity.born_total;
        f.rank.losses = pair_losses;
        // Eggs that are neither born nor lost do not count yet: 3 births and 1 loss give 75.0,
        // however many eggs are still open.
        f.rank.success_rate = percent(f.rank.born, f.rank.born + f.rank.losses);
        f.rank.open_clutches = activity.open_clutches;
        f.rank.last_birth_date = activity.last_birth_date;
        f.hatch_rate = percent(f.rank.born, f.rank.eggs);
        // The last birth comes first, then the last clutch, then the pair's own start date.
        f.last_activity = !activity.last_birth_date.empty()    ? activity.last_birth_date
                          : !activity.last_clutch_date.empty() ? activity.last_clutch_date
                                                               : text::trim(pair.start_date);
        // An empty last activity alone does not make a pair quiet.
        const bool quiet = f.rank.eggs == 0 ||
                           (!f.last_activity.empty() && days_since(f.last_activity, today_days) >= QUIET_DAYS);
        // A pair without eggs is quiet at once, however recent its start. A missing active flag
        // reads as 0, so such a pair is never reported.
        f.inactive = pair.is_active.value_or(0) == 1 && activity.open_clutches == 0 && quiet;

        // These totals cover the clutches of the listed pairs only, so the active clutches here
        // can differ from the clutch total above.
        stats.eggs_total += f.rank.eggs;
        stats.born_total += f.rank.born;
        stats.losses_total += f.rank.losses;
        stats.active_clutches += activity.open_clutches;
        stats.recent_births += activity.recent_births;
        decided_total += f.rank.born + f.rank.losses;
        figures.push_back(std::move(f));
    }
    // Computed from the sums, not as a mean of the pair rates. One pair with 1 birth and no loss
    // and another with 1 birth and 3 losses give 2 of 5, or 40.0, where the mean would be 62.5.
    stats.success_rate_total = percent(stats.born_total, decided_total);

    // The pointers are taken only now that figures is complete, since adding to it could move its
    // elements.
    std::vector<const PairFigures*> inactive;
    std::vector<const PairFigures*> low;
    for (const auto& f : figures) {
        if (f.inactive) inactive.push_back(&f);
        // Fewer than 4 eggs are not judged. With 4 eggs, 1 birth gives 25.0 and is low, while 2
        // give 50.0 and are not. A pair may be on both lists.
        if (f.rank.eggs >= 4 && f.hatch_rate < 50.0) low.push_back(&f);
    }
    // Longest without activity first and undated ones last. Comparing both ways detects a tie,
    // which the lower id then settles.
    std::stable_sort(inactive.begin(), inactive.end(), [](const PairFigures* a, const PairFigures* b) {
        if (date_before(a->last_activity, b->last_activity)) return true;
        if (date_before(b->last_activity, a->last_activity)) return false;
        return a->rank.pair_id < b->rank.pair_id;
    });
    // Lowest hatch rate first; at equal rates the pair with more eggs leads.
    std::stable_sort(low.begin(), low.end(), [](const PairFigures* a, const PairFigures* b) {
        if (a->hatch_rate != b->hatch_rate) return a->hatch_rate < b->hatch_rate;
        if (a->rank.eggs != b->rank.eggs) return a->rank.eggs > b->rank.eggs;
        return a->rank.pair_id < b->rank.pair_id;
    });
    out.counts.inactive_pairs = static_cast<int>(inactive.size());
    out.counts.low_success_pairs = static_cast<int>(low.size());
    for (std::size_t i = 0; i < inactive.size() && i < LIST_LIMIT; ++i) {
        const auto& f = *inactive[i];
        const std::string start = text::trim(f.pair->start_date);
        out.inactive_pair_rows.push_back({f.rank.pair_id, f.rank.pair_label, start.empty() ? NONE_SHOWN : start,
                                          f.last_activity.empty() ? NONE_SHOWN : f.last_activity});
    }
    for (std::size_t i = 0; i < low.size() && i < LIST_LIMIT; ++i) {
        const auto& f = *low[i];
        out.low_success_pair_rows.push_back(
            {f.rank.pair_id, f.rank.pair_label, f.rank.eggs, f.rank.born, fmt::format("{:.1f}%", f.hatch_rate)});
    }

    std::vector<RankingRow> ranking;
    ranking.reserve(figures.size());
    for (const auto& f : figures) ranking.push_back(f.rank);
    // A plain sort is enough, because the final comparison by id leaves no ties between different
    // pairs.
    std::sort(ranking.begin(), ranking.end(), ranks_before);
    for (const auto& row : ranking) {
        // Pairs without eggs can be neither best nor worst, but they keep their place in the
        // ranking.
        if (row.eggs < 1) continue;
        // The list is sorted, so the first pair with eggs is the best. The worst needs a full
        // scan, since its order differs; with a single such pair, both are the same.
        if (!stats.best_pair) stats.best_pair = row;
        if (!stats.worst_pair || worse_than(row, *stats.worst_pair)) stats.worst_pair = row;
    }
    // Cut last, so that the worst pair is sought among all pairs and not just the rows shown.
    stats.ranking_rows = first(std::move(ranking), RANKING_LIMIT);
    return out;
}

}  // namespace tavrelin
