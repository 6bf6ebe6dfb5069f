/*
 * Builds small breeding records for one species and checks the dashboard computed from them: alert
 * lists, their counters, stock totals and pair statistics. The fixture supplies a species with one
 * active pair, each test adds birds, pairs or clutches through the builder, and run() then reads
 * everything back through the service. Dates are mostly offsets from a frozen day, which makes
 * limits such as 7 or 90 days exact. Many pairs reuse the same two birds and so share a label,
 * which is why rows are told apart by id. The fixture's own pair takes part in the results too,
 * for example as the last one in the ranking.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "services/alert_service.h"
#include "support/pairsvc_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

// Such an egg has been laid but has no outcome yet: it counts among the eggs, but neither as born
// nor as lost.
ClutchEgg laid(const std::string& lay_date) {
    ClutchEgg e;
    e.lay_date = lay_date;
    return e;
}

// Sets the status of the bird, not that of the egg, so that a loss recorded only on the chick can
// be tested.
ClutchEgg chick_status(const std::string& status) {
    ClutchEgg e;
    e.bird_status = status;
    return e;
}

std::vector<ClutchEgg> repeat(const ClutchEgg& egg, int n) { return std::vector<ClutchEgg>(n, egg); }

// Lets a clutch be written as groups of equal eggs, in the order given.
std::vector<ClutchEgg> join(std::vector<std::vector<ClutchEgg>> parts) {
    std::vector<ClutchEgg> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The dashboard of species "Canários" on 2026-03-15, with one active pair of
// two ringed birds (started 2026-01-01, no clutch yet).
class AlertServiceTest : public ::testing::Test {
protected:
    // Members are built in this order, and the later ones depend on the earlier: the clock is
    // frozen before any data exists, the builder needs the database, and the pair needs the
    // species and both birds.
    FrozenClock clock{"2026-03-15 10:30:00"};
    TestDb t;
    // The context is built from the same database the builder writes to, so the service sees the
    // added rows.
    AppContext context{std::make_shared<DatabaseManager>(t.db), std::make_shared<EventBus>()};
    AlertService alerts{context};
    PairsvcBuilder make{t.db};
    std::int64_t sp = make.species("Canários");
    std::int64_t male = make.bird(sp, "Rei", "M", "PT-1");
    std::int64_t female = make.bird(sp, "Rainha", "F", "PT-2");
    std::int64_t pair = make.pair(sp, male, female, "2026-01-01");

    DashboardAlerts run() const { return alerts.get_dashboard_alerts(sp); }
    // Always uses the fixture's two birds, so only the id sets these pairs apart. A pair that is
    // not active gets a fixed end date.
    std::int64_t a_pair(const std::string& start = "", bool active = true) const {
        return make.pair(sp, male, female, start, active, active ? "" : "2026-02-01");
    }
};

TEST_F(AlertServiceTest, NoSpeciesGivesTheZeroedResult) {
    // A clutch due tomorrow exists, so the zeros below come from the missing selection and not
    // from empty tables.
    make.clutch(sp, pair, {pairsvc_due(pairsvc_day(1))});
    // No value and id 0 both mean that no species is selected.
    for (const auto& none : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}}) {
        const DashboardAlerts a = alerts.get_dashboard_alerts(none);
        EXPECT_EQ(a.summary, "Seleciona uma espécie para veres alertas e prioridades dessa criação.");
        EXPECT_EQ(a.counts.upcoming_hatches + a.counts.overdue + a.counts.pending_creation + a.counts.missing_sex +
                      a.counts.missing_ring + a.counts.inactive_pairs + a.counts.low_success_pairs,
                  0);
        EXPECT_TRUE(a.upcoming_rows.empty() && a.overdue_rows.empty() && a.pending_rows.empty() &&
                    a.incomplete_rows.empty() && a.inactive_pair_rows.empty() && a.low_success_pair_rows.empty());
        EXPECT_EQ(a.birds_total + a.pairs_total + a.clutches_total, 0);
        EXPECT_EQ(a.pro_stats.eggs_total + a.pro_stats.born_total + a.pro_stats.losses_total, 0);
        EXPECT_EQ(a.pro_stats.success_rate_total, 0.0);
        EXPECT_TRUE(a.pro_stats.ranking_rows.empty());
        EXPECT_FALSE(a.pro_stats.best_pair || a.pro_stats.worst_pair);
    }
    EXPECT_EQ(run().summary,
              "Visão rápida da espécie ativa: prioridades de reprodução, posturas a acompanhar, aves incompletas e "
              "casais que exigem atenção.");
}

TEST_F(AlertServiceTest, HatchListsTakeOpenClutchesDueWithinAWeekOrLate) {
    struct Case {
        const char* name;
        std::vector<ClutchEgg> eggs;
        bool closed;
        std::string upcoming;  // the detail, or "" when not listed
        std::string overdue;   // the days late, or ""
    };
    // Due three days ago but hatched yesterday: the real hatch date keeps it off the late list.
    ClutchEgg hatched_late = pairsvc_due(pairsvc_day(-3));
    hatched_late.hatch_date = pairsvc_day(-1);
    const std::vector<Case> cases = {
        {"due today", {pairsvc_due(pairsvc_day(0))}, false, "Hoje", ""},
        {"due tomorrow", {pairsvc_due(pairsvc_day(1))}, false, "Amanhã", ""},
        {"due in 7 days", {pairsvc_due(pairsvc_day(7))}, false, "Faltam 7d", ""},
        {"due in 8 days", {pairsvc_due(pairsvc_day(8))}, false, "", ""},
        {"3 days late", {pairsvc_due(pairsvc_day(-3))}, false, "", "3d"},
        {"late but hatched", {hatched_late}, false, "", ""},
        // A closed clutch is history: no hatch alert, late or soon.
        {"closed, 3 days late", {pairsvc_due(pairsvc_day(-3))}, true, "", ""},
        {"closed, due in 2 days", {pairsvc_due(pairsvc_day(2))}, true, "", ""},
    };
    // Links each clutch id to its case, because the lists come back in their own order. The
    // pointers stay valid since the vector no longer changes.
    std::map<std::int64_t, const Case*> by_clutch;
    for (const auto& c : cases) by_clutch[make.clutch(sp, pair, c.eggs, c.closed)] = &c;

    const DashboardAlerts a = run();
    std::map<std::int64_t, std::string> upcoming, overdue;
    for (const auto& r : a.upcoming_rows) {
        upcoming[r.clutch_id] = r.detail;
        EXPECT_EQ(r.pair_label, "Rei × Rainha");
    }
    for (const auto& r : a.overdue_rows) overdue[r.clutch_id] = r.days_late;
    for (const auto& [id, c] : by_clutch) {
        SCOPED_TRACE(c->name);
        // A clutch that is not listed reads as "", so one comparison checks both its absence and
        // its text.
        EXPECT_EQ(upcoming.count(id) ? upcoming[id] : "", c->upcoming);
        EXPECT_EQ(overdue.count(id) ? overdue[id] : "", c->overdue);
    }
    // Today, tomorrow and 7 days ahead count; 8 days ahead is just outside.
    EXPECT_EQ(a.counts.upcoming_hatches, 3);
    EXPECT_EQ(a.counts.overdue, 1);
    ASSERT_EQ(a.upcoming_rows.size(), 3u);
    // The soonest hatch comes first.
    EXPECT_EQ(a.upcoming_rows.front().hatch_date, pairsvc_day(0));
    EXPECT_EQ(a.overdue_rows.at(0).hatch_date, pairsvc_day(-3));
    EXPECT_EQ(a.overdue_rows.at(0).pair_label, "Rei × Rainha");
}

TEST_F(AlertServiceTest, ListsCountEverythingAndShowTheFirstEight) {
    // Nine clutches, created roughly from latest to soonest, so the service has to sort them. In
    // order the offsets are 0, 1, 2, 3, 3, 4, 5, 6, 7; the first eight end at 6, and the one due
    // in 7 days is cut.
    for (int offset : {7, 6, 5, 4, 3, 3, 2, 1, 0}) make.clutch(sp, pair, {pairsvc_due(pairsvc_day(offset))});
    const DashboardAlerts a = run();
    // The counter is taken over the full list, not over the eight rows shown.
    EXPECT_EQ(a.counts.upcoming_hatches, 9);
    ASSERT_EQ(a.upcoming_rows.size(), 8u);
    EXPECT_EQ(a.upcoming_rows.front().detail, "Hoje");
    EXPECT_EQ(a.upcoming_rows.back().detail, "Faltam 6d");
    // Equal dates are allowed, since two clutches are due on the same day.
    for (std::size_t i = 1; i < a.upcoming_rows.size(); ++i)
        EXPECT_LE(a.upcoming_rows[i - 1].hatch_date, a.upcoming_rows[i].hatch_date);
    EXPECT_EQ(a.clutches_total, 9);
}

TEST_F(AlertServiceTest, PendingCountsRingedChicksNoLiveBirdOfTheSpeciesHolds) {
    make.bird(sp, "Vendido", "M", "PT-12", "", "Vendida");  // sold, still holds its ring
    // The same ring in another species, in lower case, must not make chick PT-10 look as if it
    // were already created.
    make.bird(make.species("Periquitos"), "Outro", "M", "pt-10");
    const std::string hatch = pairsvc_day(-5);
    // PT-10 and the retained PT-11 are pending. The chick "pt-12" is not, as the sold bird holds
    // that ring whatever the case, and a chick without a ring does not count. That leaves 2.
    const std::int64_t two = make.clutch(sp, pair,
                                         {pairsvc_hatched(hatch, "PT-10"), pairsvc_hatched(hatch, "PT-11", "Retido"),
                                          pairsvc_hatched(hatch, "pt-12"), pairsvc_hatched(hatch, "")});
    // The chick marked as sold counts like the others, so all 3 are pending.
    const std::int64_t three = make.clutch(sp, pair,
                                           {pairsvc_hatched(hatch, "PT-20"), pairsvc_hatched(hatch, "PT-21"),
                                            pairsvc_hatched(hatch, "PT-22", "Vendido")});
    // Unlike the hatch alerts, this list also takes closed clutches.
    const std::int64_t closed = make.clutch(sp, pair, {pairsvc_hatched(hatch, "PT-30")}, true);

    const DashboardAlerts a = run();
    // The clutch with the most pending chicks comes first: 3, 2, 1, which add up to the counter of
    // 6.
    ASSERT_EQ(a.pending_rows.size(), 3u);
    EXPECT_EQ(a.pending_rows[0].clutch_id, three);
    EXPECT_EQ(a.pending_rows[0].pending, 3);
    EXPECT_EQ(a.pending_rows[1].clutch_id, two);
    EXPECT_EQ(a.pending_rows[1].pending, 2);
    EXPECT_EQ(a.pending_rows[2].clutch_id, closed);
    EXPECT_EQ(a.pending_rows[2].detail, "Filhos elegíveis por criar");
    EXPECT_EQ(a.pending_rows[2].pair_label, "Rei × Rainha");
    EXPECT_EQ(a.counts.pending_creation, 6);
}

TEST_F(AlertServiceTest, IncompleteBirdsByWhatIsMissingThenName) {
    // Fills in the bird by hand so that its sex can be absent altogether, not just "U".
    const auto bird = [&](const std::string& name, std::optional<std::string> sex, const std::string& ring,
                          const std::string& status = "Ativa") {
        Bird b;
        b.collection_id = sp;
        b.name = name;
        b.sex = std::move(sex);
        b.ring_number = ring;
        b.status = status;
        return *make.birds.create(b).id;
    };
    const std::int64_t carla = bird("carla", "U", "");
    const std::int64_t bruno = bird("Bruno", "M", "");
    const std::int64_t ana = bird("ana", "F", "");
    const std::int64_t duarte = bird("Duarte", "U", "PT-9");
    const std::int64_t eva = bird("Eva", std::nullopt, "  ");
    bird("Vendida", "U", "", "Vendida");  // archived: not counted

    const DashboardAlerts a = run();
    struct Expected {
        std::int64_t id;
        std::string ring, sex, missing;
    };
    // Rows are grouped by what is missing: ring, then sex, then both. Within a group names sort
    // without regard to case, so "ana" precedes "Bruno". Eva's blank ring counts as missing, and
    // her absent sex is shown as "U".
    const std::vector<Expected> expected = {{ana, "—", "F", "Anilha"},
                                            {bruno, "—", "M", "Anilha"},
                                            {duarte, "PT-9", "U", "Sexo"},
                                            {carla, "—", "U", "Sexo / Anilha"},
                                            {eva, "—", "U", "Sexo / Anilha"}};
    ASSERT_EQ(a.incomplete_rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.incomplete_rows[i].bird_id, expected[i].id);
        EXPECT_EQ(a.incomplete_rows[i].ring, expected[i].ring);
        EXPECT_EQ(a.incomplete_rows[i].sex, expected[i].sex);
        EXPECT_EQ(a.incomplete_rows[i].missing, expected[i].missing);
    }
    // Carla, Duarte and Eva lack a sex; ana, Bruno, carla and Eva lack a ring. A bird lacking both
    // is in both counters, so they add up to more than the five rows.
    EXPECT_EQ(a.counts.missing_sex, 3);
    EXPECT_EQ(a.counts.missing_ring, 4);
    // These five plus the fixture's two; the sold bird is left out.
    EXPECT_EQ(a.birds_total, 7);
}

TEST_F(AlertServiceTest, QuietActivePairsOldestActivityFirst) {
    struct Case {
        const char* name;
        std::int64_t pair_id;
        std::string last_activity;  // shown, or "" when the pair is not listed
    };
    // Returns the pair id so that a case can be written in one line. Clutches are closed by
    // default because one in progress keeps its pair off the list.
    const auto with_clutch = [&](std::int64_t p, std::vector<ClutchEgg> eggs, bool closed = true,
                                 const std::string& lay = "") {
        make.clutch(sp, p, std::move(eggs), closed, lay);
        return p;
    };
    const std::int64_t no_start = a_pair();
    // A pair without eggs is listed after only 73 days, or with no date at all. Once there are
    // eggs, the last birth counts, or else the date the clutch was laid, and 90 days is the first
    // day that lists the pair. With eggs but no date there is nothing to measure, so the pair is
    // left out, while a start text that is no date is listed and shown as it stands.
    const std::vector<Case> cases = {
        {"no egg, started 73 days ago", pair, "2026-01-01"},
        {"no egg and no date", no_start, "—"},
        {"last birth 89 days ago", with_clutch(a_pair(), {pairsvc_hatched(pairsvc_day(-89))}), ""},
        {"last birth 90 days ago", with_clutch(a_pair(), {pairsvc_hatched(pairsvc_day(-90))}), pairsvc_day(-90)},
        {"last clutch laid 120 days ago", with_clutch(a_pair(), {pairsvc_egg_status("Fecundado")}, true, pairsvc_day(-120)),
         pairsvc_day(-120)},
        {"clutch in progress laid long ago", with_clutch(a_pair(), {laid(pairsvc_day(-200))}, false), ""},
        {"eggs without any date", with_clutch(a_pair(), {pairsvc_egg_status("Fecundado")}), ""},
        {"last activity not a date", with_clutch(a_pair("ontem"), {pairsvc_egg_status("Fecundado")}), "ontem"},
        {"ended without eggs", a_pair("2025-01-01", false), ""},
    };

    const DashboardAlerts a = run();
    std::map<std::int64_t, std::string> listed;
    for (const auto& r : a.inactive_pair_rows) listed[r.pair_id] = r.last_activity;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed.count(c.pair_id) ? listed[c.pair_id] : "", c.last_activity);
    }
    std::vector<std::string> order;
    for (const auto& r : a.inactive_pair_rows) order.push_back(r.last_activity);
    // Real dates come first, oldest at the top. The two entries that cannot be read as dates
    // follow them.
    EXPECT_EQ(order, (std::vector<std::string>{pairsvc_day(-120), pairsvc_day(-90), "2026-01-01", "—", "ontem"}));
    EXPECT_EQ(a.counts.inactive_pairs, 5);
    EXPECT_EQ(a.inactive_pair_rows.at(3).start_date, "—");
    // This list names a pair by its rings, where the hatch lists use the birds' names.
    EXPECT_EQ(a.inactive_pair_rows.at(0).pair_label, "PT-1 × PT-2");
}

// Two rates are in play. The hatch rate divides births by all eggs and flags a pair below one
// half; the success rate divides births by births plus losses and sets the ranking. Eggs still
// incubating lower only the first.
TEST_F(AlertServiceTest, HatchRateFlagsLowPairsAndDecidedEggsRankThem) {
    const std::string d = pairsvc_day(-30);
    // 10 eggs: 4 born, 2 not fertile, 4 still incubating (2 of them in an open clutch).
    const std::int64_t example = a_pair("2025-01-01");
    make.clutch(sp, example,
                join({repeat(pairsvc_hatched(d), 4), repeat(pairsvc_egg_status("Não fecundado"), 2),
                      repeat(laid(d), 2)}),
                true);
    make.clutch(sp, example, repeat(laid(pairsvc_day(-2)), 2), false);
    // Ended: 4 eggs, 1 born, 3 empty.
    const std::int64_t ended = a_pair("2024-01-01", false);
    // Statuses in capitals must be recognised as losses too. One birth in 4 eggs gives 25%.
    make.clutch(sp, ended, join({{pairsvc_hatched(d)}, repeat(pairsvc_egg_status("VAZIO"), 3)}), true);
    // Exactly half hatched: not low; the losses read in either status.
    const std::int64_t half = a_pair("2025-02-01");
    // One loss stands in the egg's status, the other in the chick's. With 2 births in 4 eggs the
    // rate is exactly 50%, which is not flagged.
    make.clutch(sp, half,
                join({repeat(pairsvc_hatched(d), 2), {pairsvc_egg_status("MORTO NO OVO")}, {chick_status("Falecido")}}),
                true);
    // Two perfect pairs, tied on everything.
    const std::int64_t tie_low = a_pair("2025-03-01");
    make.clutch(sp, tie_low, repeat(pairsvc_hatched(d), 2), true);
    const std::int64_t tie_high = a_pair("2025-03-01");
    make.clutch(sp, tie_high, repeat(pairsvc_hatched(d), 2), true);

    const DashboardAlerts a = run();
    // The lowest rate comes first, and a pair that has ended is still flagged.
    ASSERT_EQ(a.low_success_pair_rows.size(), 2u);
    EXPECT_EQ(a.low_success_pair_rows[0].pair_id, ended);
    EXPECT_EQ(a.low_success_pair_rows[0].hatch_rate, "25.0%");
    EXPECT_EQ(a.low_success_pair_rows[1].pair_id, example);
    EXPECT_EQ(a.low_success_pair_rows[1].eggs, 10);
    EXPECT_EQ(a.low_success_pair_rows[1].born, 4);
    EXPECT_EQ(a.low_success_pair_rows[1].hatch_rate, "40.0%");
    EXPECT_EQ(a.counts.low_success_pairs, 2);

    const ProStats& s = a.pro_stats;
    std::vector<std::int64_t> ranked;
    for (const auto& r : s.ranking_rows) ranked.push_back(r.pair_id);
    // The success rates are 100, 100, 66.7, 50 and 25, followed by the pair without eggs. On a
    // full tie the lower id goes first.
    EXPECT_EQ(ranked, (std::vector<std::int64_t>{tie_low, tie_high, example, half, ended, pair}));
    EXPECT_EQ(s.ranking_rows[2].losses, 2);
    // 4 births out of 6 decided eggs, rounded to one decimal; the 4 undecided eggs are left out.
    EXPECT_DOUBLE_EQ(s.ranking_rows[2].success_rate, 66.7);
    EXPECT_EQ(s.ranking_rows[2].open_clutches, 1);
    EXPECT_EQ(s.ranking_rows[2].last_birth_date, d);
    EXPECT_EQ(s.ranking_rows[2].pair_label, "PT-1 × PT-2");
    EXPECT_EQ(s.ranking_rows[5].last_birth_date, "");
    ASSERT_TRUE(s.best_pair && s.worst_pair);
    EXPECT_EQ(s.best_pair->pair_id, tie_low);
    EXPECT_EQ(s.worst_pair->pair_id, ended);  // the pair without eggs is neither

    // The eggs are 10 + 4 + 4 + 2 + 2 = 22, with 11 births and 7 losses. The overall rate is 11 of
    // 18 decided eggs, or 61.1, and not an average of the pairs' rates.
    EXPECT_EQ(s.eggs_total, 22);
    EXPECT_EQ(s.born_total, 11);
    EXPECT_EQ(s.losses_total, 7);
    EXPECT_DOUBLE_EQ(s.success_rate_total, 61.1);
    EXPECT_EQ(s.active_clutches, 1);
    EXPECT_EQ(s.recent_births, 11);
}

TEST_F(AlertServiceTest, TotalsCountTheActiveStockLivePairsAndOpenClutches) {
    const std::int64_t plain = make.bird(sp, "Sem anel", "M");
    make.bird(sp, "Morta", "F", "PT-8", "", "Falecida");
    const std::int64_t gone = make.bird(sp, "Apagada", "F", "PT-7");
    const std::int64_t ringless = make.pair(sp, plain, female);
    // The pair is made while both birds exist; deleting one afterwards takes the pair out of the
    // total.
    make.pair(sp, male, gone);
    make.delete_bird(gone);
    a_pair("2025-01-01", false);
    make.clutch(sp, pair, {laid(pairsvc_day(-1))});
    make.clutch(sp, pair, {laid(pairsvc_day(-1))}, true);
    // This clutch is open when it is deleted, so only the deletion keeps it out of the total.
    make.clutches.delete_(make.clutch(sp, pair));

    const DashboardAlerts a = run();
    EXPECT_EQ(a.birds_total, 3);     // Rei, Rainha, Sem anel
    EXPECT_EQ(a.pairs_total, 3);     // the ended pair counts, the one with a deleted bird does not
    EXPECT_EQ(a.clutches_total, 1);  // open and live
    // Without this flag the label check inside the loop would pass unnoticed if the pair were
    // never listed.
    bool seen = false;
    for (const auto& r : a.inactive_pair_rows)
        if (r.pair_id == ringless) {
            seen = true;
            EXPECT_EQ(r.pair_label, "Sem anilha × PT-2");
        }
    EXPECT_TRUE(seen);
}

}  // namespace
