/*
 * Computes the reproduction page's figures from pairs and their clutches, without reading a
 * service's data itself. egg_counts tallies one clutch; pair_figures sums those tallies and adds
 * state, success rate and alert; load does this for the pairs given, then filters, ranks and picks
 * the banner. timeline writes one pair's history from the same egg tallies, so its lines agree
 * with the table. The templates accept whole clutch records as well as list rows.
 */
#include "modules/reproducao/reproduction_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "services/pair_service.h"
#include "shared/text/text.h"

namespace tavrelin::reproduction {

namespace {

using std::chrono::sys_days;

// Compares whole words exactly, so each accented or unaccented spelling that should count needs
// its own entry.
template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The array sizes must match the lists: a larger size would leave empty entries at the end, and
// those would match an egg with no status.
constexpr std::array<std::string_view, 4> FERTILE = {"fertil", "fertile", "fecundado", "fértil"};
constexpr std::array<std::string_view, 9> EGG_LOSSES = {"morto",        "vazio",         "morreu",
                                                        "partido",      "abandonado",    "desaparecido",
                                                        "não fecundado", "morto no ovo", "nao fecundado"};
// Kept apart from the egg words because the two statuses are tested separately: "vazio" is a loss
// as an egg status but not as a chick status.
constexpr std::array<std::string_view, 3> CHICK_LOSSES = {"morto", "morreu", "falecido"};

struct Status {
    const char* icon;
    const char* css_class;
};

// The class is more than a colour: load() tests it for the active filter ("green") and the idle
// filter ("red"). Changing a class here changes which pairs those filters keep.
Status status_of(const std::string& tone) {
    if (tone == "success") return {"🟢", "green"};
    if (tone == "warning") return {"🟡", "yellow"};
    if (tone == "danger") return {"🔴", "red"};
    return {"⚪", "yellow"};  // neutral, and the tone of a terminated pair
}

// Falls back to the letter and the id, so an unnamed male with id 12 reads "M12"; without an id
// only the letter remains.
std::string name_or(const Text& name, const char* letter, const Id& id) {
    if (name && !name->empty()) return *name;
    return letter + (id ? std::to_string(*id) : std::string());
}

std::string or_dash(const Text& t) { return t && !t->empty() ? *t : std::string("—"); }
std::string or_dash(std::string_view t) { return !t.empty() ? std::string(t) : std::string("—"); }

}  // namespace

// One egg can raise several counts. A hatch date makes it fertile and born whatever its status
// says, and a dead chick then adds a loss as well: fertile 1, born 1, losses 1. The loss test
// joins both statuses with "or", so an egg adds at most one loss. Only the egg total asks
// counts_as_laid().
template <class C>
EggCounts egg_counts(const C& clutch) {
    EggCounts c;
    clutch_analysis::for_each_egg(clutch, [&](const clutch_analysis::EggTexts& texts) {
        const clutch_analysis::EggReading e(texts);
        if (e.counts_as_laid()) ++c.eggs;
        const bool hatched = !e.hatch.empty();
        if (hatched || among(FERTILE, e.egg_status)) ++c.fertile;
        if (hatched) ++c.born;
        if (among(EGG_LOSSES, e.egg_status) || among(CHICK_LOSSES, e.chick_status)) ++c.losses;
    });
    return c;
}

// The share of births among the eggs with a known outcome: 3 born and 1 lost give 75. Eggs in
// neither count are ignored, and with no outcome at all the answer is 0, which also avoids a
// division by zero.
int success_rate(int born, int losses) {
    if (born + losses <= 0) return 0;
    // nearbyint rounds halves to the even neighbour (12.5 gives 12, 87.5 gives 88).
    return static_cast<int>(std::nearbyint(static_cast<double>(born) * 100.0 / (born + losses)));
}

// One block per full ten percent: 79 fills seven of the ten places and prints "79%". The clamp
// keeps the padding from going negative; the number printed is the one passed in, unclamped.
std::string progress_text(int success) {
    const int n = std::clamp(success, 0, 100) / 10;
    std::string bar = "[";
    for (int i = 0; i < n; ++i) bar += "■";
    bar.append(static_cast<std::size_t>(10 - n), ' ');
    return bar + "] " + std::to_string(success) + "%";
}

// Only the newest clutch decides, and the first one wins on equal dates. If its date cannot be
// read there is no alert, and older clutches are not tried. Laid on 1 March, it gives "warning" on
// 21 March (20 days) and "danger" on 6 April (36 days). Below 18 days, from 26 to 35, and for a
// date still ahead, the level is empty.
template <class C>
std::string alert_level(const std::vector<C>& clutches, std::chrono::year_month_day today) {
    const C* newest = nullptr;
    for (const C& c : clutches)
        if (!newest || clutch_analysis::lay_date_of(c) > clutch_analysis::lay_date_of(*newest)) newest = &c;
    if (!newest) return {};
    const auto laid = clutch_analysis::date_key(clutch_analysis::lay_date_of(*newest));
    if (!laid) return {};
    const auto days = (sys_days{today} - *laid).count();
    if (days >= 18 && days <= 25) return "warning";
    if (days > 35) return "danger";
    return {};
}

// Gathers all the figures of one table row. A pair without an id gets pair_id 0, and one whose
// is_active is unset counts as inactive.
template <class C>
PairFigures pair_figures(const Pair& pair, const std::vector<C>& clutches, const clutch_analysis::RingSet& rings,
                         std::chrono::year_month_day today) {
    PairFigures f;
    f.pair_id = pair.id.value_or(0);
    f.is_active = pair.is_active.value_or(0) == 1;
    f.male_id = pair.male_bird_id;
    f.female_id = pair.female_bird_id;
    f.label = name_or(pair.male_name, "M", pair.male_bird_id) + " × " + name_or(pair.female_name, "F", pair.female_bird_id);

    // The state and the last event read the totals only, not the event lists.
    const auto activity = clutch_analysis::get_pair_totals(clutches, rings);
    const auto state = PairService::describe_reproductive_state(activity, f.is_active);
    const Status status = status_of(state.tone);
    f.status_text = std::string(status.icon) + " " + state.title;
    f.status_class = status.css_class;
    // The first date present in this order, not the latest of the three: a recorded birth wins
    // even if a hatch is still expected.
    f.last_event = !activity.last_birth_date.empty()   ? activity.last_birth_date
                   : !activity.next_hatch_date.empty() ? activity.next_hatch_date
                   : !activity.last_clutch_date.empty() ? activity.last_clutch_date
                                                         : std::string("-");
    for (const C& c : clutches) {
        const EggCounts e = egg_counts(c);
        f.counts.eggs += e.eggs;
        f.counts.fertile += e.fertile;
        f.counts.born += e.born;
        f.counts.losses += e.losses;
    }
    // Taken from the summed counts, so larger clutches weigh more: 3 born with 0 lost and 1 born
    // with 4 lost give 4 of 8, 50%, not the 60% average of 100 and 20.
    f.success = success_rate(f.counts.born, f.counts.losses);
    f.alert_level = alert_level(clutches, today);
    f.clutches = static_cast<int>(clutches.size());
    return f;
}

template <class C>
Load load(const std::vector<Pair>& pairs, const std::map<std::int64_t, std::vector<C>>& clutches_of,
          const clutch_analysis::RingSet& rings, std::chrono::year_month_day today, const std::string& filter) {
    // Stands in for a pair absent from the map. Being the same type as the map's value, it lets
    // the conditional below yield a reference instead of copying the list.
    static const std::vector<C> none;
    Load out;
    int total_pairs = 0, eggs = 0, born = 0, losses = 0;
    std::optional<PairFigures> warning, danger;
    for (const Pair& pair : pairs) {
        const auto found = clutches_of.find(pair.id.value_or(0));
        const PairFigures f = pair_figures(pair, found == clutches_of.end() ? none : found->second, rings, today);
        // The banner looks at every pair read, whatever the filter.
        if (f.alert_level == "warning" && !warning) warning = f;
        // The first pair in input order is kept for each level, not the one waiting longest.
        if (f.alert_level == "danger" && !danger) danger = f;
        // An inactive pair leaves both the totals and the rows, except under the filter for all.
        // The totals are added before the other filters are tested, so the statistics line covers
        // every active pair even when the table shows only a few.
        if (filter != FILTER_ALL && !f.is_active) continue;
        ++total_pairs;
        eggs += f.counts.eggs;
        born += f.counts.born;
        losses += f.counts.losses;
        // An unknown filter value matches no case and gives an empty table. The top filter
        // includes exactly 70.
        const bool keep = (filter == FILTER_ACTIVE && f.status_class == "green") ||
                          (filter == FILTER_TOP && f.success >= 70) ||
                          (filter == FILTER_ALERTS && !f.alert_level.empty()) ||
                          (filter == FILTER_IDLE && f.status_class == "red") || filter == FILTER_ALL;
        if (keep) out.rows.push_back(f);
    }
    // A pair in "danger" comes first even at 10% success, while "warning" gives no priority. After
    // that success, births and eggs decide, and full ties keep the input order.
    std::stable_sort(out.rows.begin(), out.rows.end(), [](const PairFigures& a, const PairFigures& b) {
        const bool a_danger = a.alert_level == "danger", b_danger = b.alert_level == "danger";
        if (a_danger != b_danger) return a_danger;
        if (a.success != b.success) return a.success > b.success;
        if (a.counts.born != b.counts.born) return a.counts.born > b.counts.born;
        return a.counts.eggs > b.counts.eggs;
    });
    out.statistics = fmt::format("Casais: {} • Ovos: {} • Nascidos: {} • Sucesso global: {}%", total_pairs, eggs,
                                 born, success_rate(born, losses));
    // A warning takes the banner even when another pair is in danger, since only one message fits.
    if (warning)
        out.banner = {warning->pair_id,
                      fmt::format("🐣 Eclosão provável — Casal {} • clicar para abrir", warning->pair_id), "warning"};
    else if (danger)
        out.banner = {danger->pair_id,
                      fmt::format("⚠️ Postura atrasada — Casal {} • clicar para abrir", danger->pair_id), "danger"};
    return out;
}

// Without clutches the fixed sentence is returned even if the pair is known, so the creation line
// appears only above at least one clutch.
template <class C>
std::string timeline(const std::optional<Pair>& pair, const std::vector<C>& clutches) {
    if (clutches.empty()) return "Sem histórico de reprodução para este casal.";
    std::vector<std::string> lines;
    if (pair)
        lines.push_back(fmt::format("❤️ Casal criado: {} • período: {} → {}", or_dash(pair->start_date),
                                    or_dash(pair->start_date),
                                    pair->end_date && !pair->end_date->empty() ? *pair->end_date : "em curso"));
    // Sorts pointers, so the clutches are neither copied nor reordered in the caller's list; they
    // stay valid because the list outlives this call.
    std::vector<const C*> by_date;
    for (const C& c : clutches) by_date.push_back(&c);
    std::stable_sort(by_date.begin(), by_date.end(), [](const C* a, const C* b) {
        return clutch_analysis::lay_date_of(*a) > clutch_analysis::lay_date_of(*b);
    });
    // At most the eight newest clutches are listed, which with the pair's own line makes nine
    // lines at the longest.
    for (std::size_t i = 0; i < by_date.size() && i < 8; ++i) {
        const C& c = *by_date[i];
        const EggCounts e = egg_counts(c);
        lines.push_back(fmt::format("🥚 {} — postura #{} • ovos {} • férteis {} • nascidos {} • perdas {}",
                                    or_dash(clutch_analysis::lay_date_of(c)), c.id.value_or(0), e.eggs, e.fertile,
                                    e.born, e.losses));
    }
    std::string joined;
    for (const auto& line : lines) {
        // The break goes before each line but the first, so the text does not end in an empty
        // line.
        if (!joined.empty()) joined += "\n";
        joined += line;
    }
    return joined;
}

// The page reads list rows; whole records give the same figures.
template EggCounts egg_counts<Clutch>(const Clutch&);
template std::string alert_level<Clutch>(const std::vector<Clutch>&, std::chrono::year_month_day);
template PairFigures pair_figures<Clutch>(const Pair&, const std::vector<Clutch>&, const clutch_analysis::RingSet&,
                                          std::chrono::year_month_day);
template Load load<Clutch>(const std::vector<Pair>&, const std::map<std::int64_t, std::vector<Clutch>>&,
                           const clutch_analysis::RingSet&, std::chrono::year_month_day, const std::string&);
template std::string timeline<Clutch>(const std::optional<Pair>&, const std::vector<Clutch>&);
// The template bodies live in this source file, so code elsewhere can link only to the types
// instantiated here. Another clutch type needs its own set of these five declarations, and a
// changed signature must be changed in both sets.
template EggCounts egg_counts<ClutchListRow>(const ClutchListRow&);
template std::string alert_level<ClutchListRow>(const std::vector<ClutchListRow>&, std::chrono::year_month_day);
template PairFigures pair_figures<ClutchListRow>(const Pair&, const std::vector<ClutchListRow>&,
                                                const clutch_analysis::RingSet&, std::chrono::year_month_day);
template Load load<ClutchListRow>(const std::vector<Pair>&, const std::map<std::int64_t, std::vector<ClutchListRow>>&,
                                  const clutch_analysis::RingSet&, std::chrono::year_month_day, const std::string&);
template std::string timeline<ClutchListRow>(const std::optional<Pair>&, const std::vector<ClutchListRow>&);

}  // namespace tavrelin::reproduction
