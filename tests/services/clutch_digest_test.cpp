#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/clutch_analysis.h"

using namespace tavrelin;
using namespace tavrelin::clutch_analysis;

namespace {

const std::chrono::year_month_day TODAY{std::chrono::year{2026}, std::chrono::March, std::chrono::day{15}};

struct EggSpec {
    const char* lay;
    const char* expected;
    const char* hatch;
    const char* ring;
    const char* egg_status;
    const char* chick_status;
};

Clutch clutch_of(std::int64_t id, bool closed, const char* lay, const std::vector<EggSpec>& specs) {
    Clutch c;
    c.id = id;
    c.pair_id = 7;
    c.is_closed = closed ? 1 : 0;
    c.lay_date = lay;
    std::int64_t no = 0;
    for (const auto& s : specs) {
        ClutchEgg e;
        e.egg_no = ++no;
        e.lay_date = s.lay;
        e.expected_hatch_date = s.expected;
        e.hatch_date = s.hatch;
        e.ring_number = s.ring;
        e.egg_status = s.egg_status;
        e.bird_status = s.chick_status;
        c.eggs.push_back(e);
    }
    return c;
}

}  // namespace

// The digest stands in for the list metrics and the pair activity over a whole
// species, so on every grid it must give exactly their figures, texts included.
TEST(ClutchDigest, GivesTheFiguresOfTheListMetricsAndOfThePairActivity) {
    const RingSet rings = {fold_ring("PT-1")};
    const std::vector<Clutch> clutches = {
        // Day/month/year text is no sort key, so it is the first pending hatch and still counts days.
        clutch_of(9, false, " 2026-03-01 ",
                  {{"2026-03-01", "2026-03-18", "", "", "", ""},
                   {"", "17/03/2026", "", "", "", ""},
                   {"", "2026-3-16", "", "", "Não fecundado", ""},
                   {"", "", "2026-03-10", "pt-1", "", "Nasceu"},
                   {"", "", "2026-3-10", "PT-2", "", "retido"},
                   {"", "", "", "", "MORTO", ""},
                   {"", "", "", "", "", ""}}),
        // Two texts of one date: the first in egg order is kept.
        clutch_of(8, false, "",
                  {{"", "2026-3-12", "", "", "", ""}, {"", "2026-03-12", "", "", "", ""}}),
        // Closed: pending hatches but no days to hatch; chicks still pending creation.
        clutch_of(7, true, "2025-12-01", {{"", "2026-03-16", "", "", "", ""}, {"", "", "2026-01-02", "PT-3", "", "vendido"}}),
        // Every egg with data hatched: open but not in progress.
        clutch_of(6, false, "data errada", {{"", "", "2026-02-01", "", "", "nasceu"}, {"", "", "", "", "", ""}}),
        // A text that is no date sorts before every date.
        clutch_of(5, false, "", {{"", "2026-03-14", "", "", "", ""}, {"", "nunca", "", "", "", ""}}),
        clutch_of(4, false, "", {}),
    };

    for (const auto& clutch : clutches) {
        SCOPED_TRACE(*clutch.id);
        const ClutchListMetrics full = get_clutch_list_metrics(clutch, TODAY, rings);
        const ClutchDigest d = get_clutch_digest(clutch, TODAY, rings);
        EXPECT_EQ(d.closed, is_closed(clutch));
        EXPECT_EQ(d.eggs_total, full.eggs_total);
        EXPECT_EQ(d.born_total, full.born_total);
        EXPECT_EQ(d.in_progress, full.status == STATUS_IN_PROGRESS);
        EXPECT_EQ(d.has_pending_hatches, !full.pending_hatches.empty());
        EXPECT_EQ(d.next_hatch_date, full.next_hatch_date);
        EXPECT_EQ(d.days_to_hatch, full.days_to_hatch);
        EXPECT_EQ(d.pending_creation, static_cast<int>(full.pending_creation.size()));
        EXPECT_EQ(d.latest_birth_date, full.latest_birth_date);
    }
    EXPECT_EQ(get_clutch_digest(clutches[0], TODAY, rings).next_hatch_date, "17/03/2026");
    EXPECT_EQ(get_clutch_digest(clutches[1], TODAY, rings).next_hatch_date, "2026-3-12");
    EXPECT_EQ(get_clutch_digest(clutches[4], TODAY, rings).next_hatch_date, "nunca");

    const PairActivity activity = get_pair_activity(clutches, rings);
    PairDigest pair;
    for (const auto& clutch : clutches) add_clutch(pair, get_clutch_digest(clutch, TODAY, rings));
    EXPECT_EQ(pair.eggs_total, activity.eggs_total);
    EXPECT_EQ(pair.born_total, activity.born_total);
    EXPECT_EQ(pair.open_clutches, activity.open_clutches);
    EXPECT_EQ(pair.recent_births, static_cast<int>(activity.recent_births.size()));
    EXPECT_EQ(pair.last_clutch_date, activity.last_clutch_date);
    EXPECT_EQ(pair.last_birth_date, activity.last_birth_date);
    EXPECT_EQ(pair.last_birth_date, "2026-03-10");
}
