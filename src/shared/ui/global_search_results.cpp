/*
 * Turns records that already matched a query into one flat, sorted list of display rows. Both bird
 * lists go through one helper, while pairs and clutches are converted in place, and each loop
 * drops what the quick filter excludes before it builds any text. A filter that a kind of record
 * does not test lets that kind through, so "com anilha" still lists pairs and clutches. No state
 * is kept between calls.
 */
#include "shared/ui/global_search_results.h"

#include <algorithm>
#include <utility>

#include "shared/text/text.h"

namespace tavrelin::ui {

namespace {

std::string or_dash(const std::string& s) { return s.empty() ? std::string("—") : s; }
std::string or_dash(const Text& t) { return or_dash(t.value_or("")); }

// Either Portuguese gender or the English word counts, in any letter case; every other state is
// treated as not active.
bool active_word(const std::string& state) {
    const std::string s = text::lower_latin1(state);
    return s == "ativa" || s == "ativo" || s == "active";
}

void add_birds(std::vector<SearchResult>& out, const std::vector<BirdListRow>& birds, const std::string& filter) {
    for (const BirdListRow& b : birds) {
        const std::string ring = text::trim(b.ring_number);
        std::string state = text::trim(b.status);
        // A blank status becomes active before the filter is tested, so such a bird passes
        // "ativos", is dropped by "histórico" and shows "Ativa" as its state.
        if (state.empty()) state = "Ativa";
        const bool active = active_word(state);
        if ((filter == "ativos" && !active) || (filter == "histórico" && active) ||
            (filter == "com anilha" && ring.empty()) || (filter == "sem anilha" && !ring.empty()))
            continue;
        // The title falls back from name to ring to id: a blank name with ring " A12 " gives
        // "A12", and with neither, id 7 gives "Ave #7". The name is trimmed only for the test and
        // is shown as stored.
        std::string title = !text::trim(b.name).empty() ? b.name : !ring.empty() ? ring : "Ave #" + std::to_string(b.id);
        out.push_back({"Ave", b.id, std::move(title),
                       or_dash(b.species) + " • " + or_dash(b.mutation_visual) + " • Anilha: " + or_dash(ring),
                       std::move(state)});
    }
}

}  // namespace

std::vector<SearchResult> build_search_results(const std::string& filter_text, const std::vector<BirdListRow>& birds,
                                               const std::vector<BirdListRow>& archived_birds,
                                               const std::vector<Pair>& pairs, const std::vector<Clutch>& clutches,
                                               const std::vector<clutch_analysis::ClutchListMetrics>& metrics) {
    std::string filter = text::lower_latin1(text::trim(filter_text));
    if (filter.empty()) filter = "todos";
    std::vector<SearchResult> out;
    add_birds(out, birds, filter);
    // Archived birds are judged by their status text alone: being in this list does not by itself
    // make a bird "histórico".
    add_birds(out, archived_birds, filter);

    for (const Pair& p : pairs) {
        // Only a stored 1 is active; a missing value or any other number puts the pair under
        // "Histórico".
        const std::string state = p.is_active.value_or(0) == 1 ? "Ativo" : "Histórico";
        if ((filter == "ativos" && state != "Ativo") || (filter == "histórico" && state != "Histórico")) continue;
        out.push_back({"Casal", p.id.value_or(0), p.male_name.value_or("") + " × " + p.female_name.value_or(""),
                       "Início: " + or_dash(p.start_date) + " • Gaiola: " + or_dash(p.cage_no), state});
    }

    // The index must be valid in both lists, so the loop stops at the shorter one and a clutch
    // without metrics gets no row.
    for (std::size_t i = 0; i < clutches.size() && i < metrics.size(); ++i) {
        const Clutch& c = clutches[i];
        const clutch_analysis::ClutchListMetrics& m = metrics[i];
        const bool closed = clutch_analysis::is_closed(c);
        if ((filter == "ativos" && closed) || (filter == "histórico" && !closed) ||
            (filter == "próxima eclosão" && m.visual_tag != clutch_analysis::TAG_HATCHING_SOON) ||
            (filter == "por criar" && m.pending_creation.empty()))
            continue;
        const std::int64_t id = c.id.value_or(0);
        out.push_back({"Postura", id,
                       "Postura #" + std::to_string(id) + " • " + c.male_name.value_or("") + " × " +
                           c.female_name.value_or(""),
                       "Data: " + or_dash(c.lay_date) + " • Ovos: " + std::to_string(m.eggs_total) +
                           " • Nascidos: " + std::to_string(m.born_total),
                       or_dash(m.status)});
    }

    // Lower-cased once per result, not once per comparison.
    std::vector<std::pair<std::string, SearchResult>> keyed;
    keyed.reserve(out.size());
    // std::move is only a cast here: the key is computed from the intact title before emplace_back
    // moves the row into the pair.
    for (SearchResult& r : out) keyed.emplace_back(text::lower_latin1(r.title), std::move(r));
    // Titles compare as text, not as numbers, so "Postura #10" comes before "Postura #9". Rows
    // with equal type and key keep their input order, which puts a bird of the first list ahead of
    // an archived namesake.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.type != b.second.type) return a.second.type < b.second.type;
        return a.first < b.first;
    });
    out.clear();
    for (auto& [key, r] : keyed) out.push_back(std::move(r));
    return out;
}

}  // namespace tavrelin::ui
