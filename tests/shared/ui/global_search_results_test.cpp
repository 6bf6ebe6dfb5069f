/*
 * Feeds a small fixed set of birds, pairs and clutches to ui::build_search_results and checks what
 * comes back for a filter text. The helpers fill just the fields the result texts and filters
 * depend on, the fixture holds them as constant lists, and run() passes those lists with the
 * filter. titles() then reduces the results to "type:title" strings, so one vector comparison
 * checks content and order together. The clutch metrics are a list of their own, given in the same
 * order as the clutches they describe.
 */
#include <gtest/gtest.h>

#include "shared/ui/global_search_results.h"

namespace tavrelin::testing {
namespace {

using ui::SearchResult;

BirdListRow bird(std::int64_t id, std::string name, std::string ring, std::string status) {
    BirdListRow b;
    b.id = id;
    b.name = std::move(name);
    b.ring_number = std::move(ring);
    b.status = std::move(status);
    b.species = "Serinus canaria";
    return b;
}

Pair pair(std::int64_t id, bool active, std::string male, std::string female) {
    Pair p;
    p.id = id;
    p.is_active = active ? 1 : 0;
    p.male_name = std::move(male);
    p.female_name = std::move(female);
    p.start_date = "2026-01-10";
    p.cage_no = std::nullopt;
    return p;
}

Clutch clutch(std::int64_t id, bool closed) {
    Clutch c;
    c.id = id;
    c.is_closed = closed ? 1 : 0;
    c.male_name = "Rei";
    c.female_name = "";
    c.lay_date = "2026-03-01";
    return c;
}

// The pending entries are default-made, because how many there are is what counts here: 0 leaves
// nothing to create, 2 makes the clutch match "por criar". The egg and birth totals come back in
// the detail text as "Ovos: 4 • Nascidos: 2".
clutch_analysis::ClutchListMetrics metrics(std::string status, std::string tag, int pending) {
    clutch_analysis::ClutchListMetrics m;
    m.status = std::move(status);
    m.visual_tag = std::move(tag);
    m.eggs_total = 4;
    m.born_total = 2;
    m.pending_creation.resize(static_cast<std::size_t>(pending));
    return m;
}

// Keeps the order of the results, so a comparison with its output also fails when the sorting
// changes.
std::vector<std::string> titles(const std::vector<SearchResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(r.type + ":" + r.title);
    return out;
}

class GlobalSearchResults : public ::testing::Test {
protected:
    std::vector<SearchResult> run(const std::string& filter) const {
        return ui::build_search_results(filter, active_, archived_, pairs_, clutches_, metrics_);
    }

    // The three birds take the three ways to a title: bird 3 has a name, bird 2 falls back to its
    // ring "PT-2", and bird 1, whose ring is just spaces, becomes "Ave #1". They are listed out of
    // order so that the sorting has work to do.
    const std::vector<BirdListRow> active_{bird(3, "zeca", "PT-3", "Ativa"), bird(2, "", "PT-2", "Retida"),
                                           bird(1, "", "  ", "")};
    const std::vector<BirdListRow> archived_{bird(9, "Amarelo", "", "Vendida")};
    const std::vector<Pair> pairs_{pair(5, true, "Rei", ""), pair(4, false, "Bento", "Lua")};
    const std::vector<Clutch> clutches_{clutch(8, false), clutch(7, true)};
    // Matched to clutches_ by position: the first entry belongs to clutch 8 and the second to
    // clutch 7. Reordering one list without the other would swap their states and filter matches.
    const std::vector<clutch_analysis::ClutchListMetrics> metrics_{metrics("Em curso", "hatching_soon", 0),
                                                                   metrics("Histórico", "closed", 2)};
};

TEST_F(GlobalSearchResults, BuildsEachKindsTextsAndSortsByTypeThenTitle) {
    // Spaces around the filter and its case must not matter; the last check of this test expects
    // the empty filter to give the same list.
    const auto all = run("  TODOS ");
    EXPECT_EQ(titles(all), (std::vector<std::string>{"Ave:Amarelo", "Ave:Ave #1", "Ave:PT-2", "Ave:zeca",
                                                     "Casal:Bento × Lua", "Casal:Rei × ", "Postura:Postura #7 • Rei × ",
                                                     "Postura:Postura #8 • Rei × "}));
    // A bird without a status is "Ativa"; a blank ring is no ring.
    EXPECT_EQ(all[1].detail, "Serinus canaria • — • Anilha: —");
    EXPECT_EQ(all[1].state, "Ativa");
    EXPECT_EQ(all[4].detail, "Início: 2026-01-10 • Gaiola: —");
    EXPECT_EQ(all[4].state, "Histórico");
    EXPECT_EQ(all[6].detail, "Data: 2026-03-01 • Ovos: 4 • Nascidos: 2");
    EXPECT_EQ(all[6].state, "Histórico");
    EXPECT_EQ(all[6].action, "Abrir");
    EXPECT_EQ(titles(run("")), titles(all));
}

TEST_F(GlobalSearchResults, EachQuickFilterNarrowsOnlyTheKindsItNames) {
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        // "Retida" is no active word: it goes with the history.
        {"ativos", {"Ave:Ave #1", "Ave:zeca", "Casal:Rei × ", "Postura:Postura #8 • Rei × "}},
        {"histórico", {"Ave:Amarelo", "Ave:PT-2", "Casal:Bento × Lua", "Postura:Postura #7 • Rei × "}},
        {"com anilha",
         {"Ave:PT-2", "Ave:zeca", "Casal:Bento × Lua", "Casal:Rei × ", "Postura:Postura #7 • Rei × ",
          "Postura:Postura #8 • Rei × "}},
        {"sem anilha",
         {"Ave:Amarelo", "Ave:Ave #1", "Casal:Bento × Lua", "Casal:Rei × ", "Postura:Postura #7 • Rei × ",
          "Postura:Postura #8 • Rei × "}},
        {"próxima eclosão",
         {"Ave:Amarelo", "Ave:Ave #1", "Ave:PT-2", "Ave:zeca", "Casal:Bento × Lua", "Casal:Rei × ",
          "Postura:Postura #8 • Rei × "}},
        {"por criar",
         {"Ave:Amarelo", "Ave:Ave #1", "Ave:PT-2", "Ave:zeca", "Casal:Bento × Lua", "Casal:Rei × ",
          "Postura:Postura #7 • Rei × "}},
    };
    // The filter is printed with a failure, as the cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(titles(run(c.filter)), c.shown) << c.filter;
}

}  // namespace
}  // namespace tavrelin::testing
