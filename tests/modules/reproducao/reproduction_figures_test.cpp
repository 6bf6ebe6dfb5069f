/*
 * Checks the reproduction figures as plain functions, without a database or a window. Small
 * builders make eggs, clutches and pairs in memory, and dates are reckoned back from one fixed day
 * that is passed in, so results don't depend on the clock. The tests climb from the counts of one
 * clutch, through the success rate and alert level, to load, which joins them into sorted rows, a
 * statistics line and a banner. The last test covers the timeline text. Both load and timeline are
 * also run on list rows made from the same clutches and must give the same answer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "modules/reproducao/reproduction_figures.h"

namespace tavrelin::testing {
namespace {

using namespace std::chrono;
using reproduction::EggCounts;

// The alert cases and day offsets below are counted from this day, so moving it shifts the dates
// but keeps the distances. The literal dates in the timeline test don't move with it.
constexpr year_month_day TODAY{year{2026}, month{3}, day{15}};

ClutchEgg egg(std::string lay, std::string hatch = "", std::string egg_status = "", std::string chick = "") {
    ClutchEgg e;
    e.lay_date = std::move(lay);
    e.hatch_date = std::move(hatch);
    e.egg_status = std::move(egg_status);
    e.bird_status = std::move(chick);
    return e;
}

// A clutch of eight stored rows, the given ones first.
Clutch clutch(std::int64_t id, std::int64_t pair, std::string lay, std::vector<ClutchEgg> eggs = {}) {
    Clutch c;
    c.id = id;
    c.pair_id = pair;
    c.lay_date = std::move(lay);
    c.is_closed = 1;
    while (eggs.size() < 8) eggs.push_back(egg(""));
    // The padding stops at eight, so a longer list would pass through uncut. The padded rows have
    // no lay date, hatch date or status, and the counting test relies on them adding nothing to
    // the egg total.
    c.eggs = std::move(eggs);
    return c;
}

// Bird ids are derived from the pair id, so a label can be worked out by hand: pair 4 gets male 40
// and female 41, and without names it reads "M40 × F41".
Pair pair(std::int64_t id, bool active = true, std::string male = "", std::string female = "") {
    Pair p;
    p.id = id;
    p.male_bird_id = id * 10;
    p.female_bird_id = id * 10 + 1;
    p.is_active = active ? 1 : 0;
    p.male_name = std::move(male);
    p.female_name = std::move(female);
    p.start_date = "2026-01-10";
    return p;
}

std::string days_ago(int n) {
    // Calendar dates have no day arithmetic of their own, so the subtraction goes through sys_days
    // and back. That also carries over month ends: 20 days before 2026-03-15 is 2026-02-23.
    const year_month_day d{sys_days{TODAY} - days{n}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

TEST(ReproductionFigures, CountsOnlyFilledRowsAndAHatchedChickThatDiedAsBornAndLost) {
    const Clutch c = clutch(1, 1, "2026-02-01",
                            {egg("2026-02-01", "2026-02-19", "", "Morreu"), egg("2026-02-02", "", " FECUNDADO "),
                             egg("2026-02-03", "", "NÃO FECUNDADO")});
    // Three of the eight rows are filled. Fertile are the hatched egg, though its status is empty,
    // and the one marked " FECUNDADO ", whose spaces don't matter. Losses are the chick that died
    // and the unfertilised egg, so the first egg counts as born and as lost at once.
    const EggCounts n = reproduction::egg_counts(c);
    EXPECT_EQ(n.eggs, 3);
    EXPECT_EQ(n.fertile, 2);
    EXPECT_EQ(n.born, 1);
    EXPECT_EQ(n.losses, 2);
}

TEST(ReproductionFigures, SuccessRoundsHalvesToEvenAndDrawsItsBar) {
    struct Case {
        int born, losses, success;
    };
    // The rate is born out of born plus losses. 1 of 8 is 12.5 and goes down to 12, 7 of 8 is 87.5
    // and goes up to 88, so both halves land on the even number. With neither births nor losses
    // the result is 0 rather than a division by zero.
    for (const Case c : {Case{1, 7, 12}, Case{7, 1, 88}, Case{0, 0, 0}, Case{3, 0, 100}, Case{1, 19, 5}})
        EXPECT_EQ(reproduction::success_rate(c.born, c.losses), c.success) << c.born << "/" << c.losses;

    EXPECT_EQ(reproduction::progress_text(100), "[■■■■■■■■■■] 100%");
    // A block stands for a full ten percent and the rest is dropped: 5% draws none and 37% draws
    // three, where rounding would have drawn four.
    EXPECT_EQ(reproduction::progress_text(5), "[          ] 5%");
    EXPECT_EQ(reproduction::progress_text(37), "[■■■       ] 37%");
}

TEST(ReproductionFigures, AlertLevelFollowsTheNewestLayDate) {
    struct Case {
        int days;
        const char* level;
    };
    // The cases sit on both sides of each border: days 18 to 25 warn, 26 to 35 are silent again,
    // and from 36 the level is danger.
    for (const Case c : {Case{17, ""}, Case{18, "warning"}, Case{25, "warning"}, Case{26, ""}, Case{35, ""},
                         Case{36, "danger"}})
        EXPECT_EQ(reproduction::alert_level({clutch(1, 1, days_ago(c.days))}, TODAY), c.level) << c.days;

    // The newest lay date decides, wherever it stands; an empty or broken one gives nothing.
    EXPECT_EQ(reproduction::alert_level({clutch(1, 1, days_ago(60)), clutch(2, 1, days_ago(20))}, TODAY), "warning");
    // The broken date still sorts as the newest, since "2026-02-30" comes after the date 60 days
    // back. It therefore decides and gives no level, although the other clutch alone would be far
    // enough back for danger.
    EXPECT_EQ(reproduction::alert_level({clutch(1, 1, "2026-02-30"), clutch(2, 1, days_ago(60))}, TODAY), "");
    EXPECT_EQ(reproduction::alert_level({clutch(1, 1, "")}, TODAY), "");
    EXPECT_EQ(reproduction::alert_level({}, TODAY), "");
}

TEST(ReproductionFigures, LoadFiltersSortsCountsAndPicksTheBanner) {
    // Pair 1: active, 1 born 1 lost, laid 40 days ago (danger). Pair 2: active, 3 born, laid 20
    // days ago (warning). Pair 3: terminated, laid 50 days ago (danger). Pair 4: active, no clutch.
    const std::vector<Pair> pairs{pair(1, true, "Rei"), pair(2), pair(3, false), pair(4)};
    std::map<std::int64_t, std::vector<Clutch>> clutches;
    clutches[1] = {clutch(11, 1, days_ago(40), {egg(days_ago(40), days_ago(22)), egg(days_ago(40), "", "vazio")})};
    clutches[2] = {clutch(21, 2, days_ago(20),
                          {egg(days_ago(20), days_ago(2)), egg(days_ago(20), days_ago(2)), egg(days_ago(20), days_ago(2))})};
    clutches[3] = {clutch(31, 3, days_ago(50), {egg(days_ago(50), days_ago(32))})};
    const clutch_analysis::RingSet rings;

    const auto all = reproduction::load(pairs, clutches, rings, TODAY, reproduction::FILTER_ALL);
    // The order is collected as pair ids so that one comparison checks the whole ranking. Pairs 3
    // and 1 both carry danger, and 100% beats 50% between them. Pair 2 also has 100% but a lower
    // alert rank, so it comes after both.
    std::vector<std::int64_t> order;
    for (const auto& r : all.rows) order.push_back(r.pair_id);
    // The dangers first (the terminated pair among them, at 100%), then success, born and eggs.
    EXPECT_EQ(order, (std::vector<std::int64_t>{3, 1, 2, 4}));
    EXPECT_EQ(all.rows[1].label, "Rei × F11");
    EXPECT_EQ(all.rows[3].label, "M40 × F41");
    EXPECT_EQ(all.rows[3].last_event, "-");
    // Eggs are 2 + 3 + 1 = 6 and births 1 + 3 + 1 = 5. With the single loss of pair 1 the overall
    // rate is 5 of 6, or 83%. It is taken from the summed counts, not as the mean of the pairs'
    // own rates.
    EXPECT_EQ(all.statistics, "Casais: 4 • Ovos: 6 • Nascidos: 5 • Sucesso global: 83%");
    // A "warning" pair later in the list wins over the earlier "danger" ones.
    EXPECT_EQ(all.banner.pair_id, 2);
    EXPECT_EQ(all.banner.message, "🐣 Eclosão provável — Casal 2 • clicar para abrir");
    EXPECT_EQ(all.banner.level, "warning");

    // The page reads list rows: they give the same figures.
    std::map<std::int64_t, std::vector<ClutchListRow>> rows;
    for (const auto& [id, list] : clutches)
        for (const Clutch& c : list) rows[id].push_back(ClutchListRow::from_clutch(c));
    // Flattens a load into strings so that two loads can be compared in one go, row order
    // included. Labels are not part of it, so a difference there would go unnoticed here.
    const auto figures = [](const reproduction::Load& load) {
        std::vector<std::string> out{load.statistics, load.banner.message};
        for (const auto& r : load.rows)
            out.push_back(fmt::format("{} {} {} {} {} {} {} {} {} {}", r.pair_id, r.status_text, r.last_event,
                                      r.counts.eggs, r.counts.fertile, r.counts.born, r.counts.losses, r.success,
                                      r.alert_level, r.clutches));
        return out;
    };
    EXPECT_EQ(figures(reproduction::load(pairs, rows, rings, TODAY, reproduction::FILTER_ALL)), figures(all));

    // "Top" shows 70% and more, but its figures count every active pair.
    const auto top = reproduction::load(pairs, clutches, rings, TODAY, reproduction::FILTER_TOP);
    ASSERT_EQ(top.rows.size(), 1u);
    EXPECT_EQ(top.rows[0].pair_id, 2);
    // Pair 3 is terminated and drops out, which leaves pairs 1, 2 and 4: 2 + 3 = 5 eggs, 4 births
    // and 1 loss, so 80%. Pair 1 is hidden by its 50% but still counted.
    EXPECT_EQ(top.statistics, "Casais: 3 • Ovos: 5 • Nascidos: 4 • Sucesso global: 80%");

    const auto alerts = reproduction::load(pairs, clutches, rings, TODAY, reproduction::FILTER_ALERTS);
    ASSERT_EQ(alerts.rows.size(), 2u);
    EXPECT_EQ(alerts.rows[0].pair_id, 1);  // danger before the better warning pair

    // Without a warning pair the first danger wins, a terminated one included.
    clutches.erase(2);
    const auto danger = reproduction::load(pairs, clutches, rings, TODAY, reproduction::FILTER_ACTIVE);
    EXPECT_EQ(danger.banner.pair_id, 1);
    EXPECT_EQ(danger.banner.message, "⚠️ Postura atrasada — Casal 1 • clicar para abrir");
    const auto only_terminated = reproduction::load({pair(3, false)}, clutches, rings, TODAY, reproduction::FILTER_ACTIVE);
    EXPECT_TRUE(only_terminated.rows.empty());
    // The active filter leaves no row, yet the banner is set, so the banner is chosen from the
    // given pairs and not from the filtered rows.
    EXPECT_EQ(only_terminated.banner.pair_id, 3);
    EXPECT_EQ(reproduction::load({pair(4)}, clutches, rings, TODAY, reproduction::FILTER_ALL).banner.pair_id,
              std::nullopt);
}

TEST(ReproductionFigures, TimelineListsEightClutchesNewestFirst) {
    EXPECT_EQ(reproduction::timeline(pair(1), {}), "Sem histórico de reprodução para este casal.");

    std::vector<Clutch> clutches;
    // The day is pasted after a fixed "0", so this loop can't run past 9 without making broken
    // dates.
    for (int i = 1; i <= 9; ++i) clutches.push_back(clutch(i, 1, "2026-01-0" + std::to_string(i)));
    clutches.push_back(clutch(10, 1, ""));
    // Index 8 is clutch 9, the newest. Its one filled egg gives the counts 1, 1, 1 and 0 checked
    // below.
    clutches[8].eggs[0] = egg("2026-01-09", "2026-01-27");
    Pair ended = pair(1);
    ended.end_date = "2026-03-01";
    const std::string text = reproduction::timeline(ended, clutches);
    std::vector<ClutchListRow> rows;
    for (const Clutch& c : clutches) rows.push_back(ClutchListRow::from_clutch(c));
    EXPECT_EQ(reproduction::timeline(ended, rows), text);
    EXPECT_EQ(text.substr(0, text.find('\n')), "❤️ Casal criado: 2026-01-10 • período: 2026-01-10 → 2026-03-01");
    EXPECT_NE(text.find("\n🥚 2026-01-09 — postura #9 • ovos 1 • férteis 1 • nascidos 1 • perdas 0\n🥚 2026-01-08"),
              std::string::npos);
    // The blank after the number matters: without it "postura #1" would also match a line for
    // clutch 10. Ten clutches compete for eight places, so 9 down to 2 are shown.
    EXPECT_EQ(text.find("postura #1 "), std::string::npos);   // the ninth newest is left out
    EXPECT_EQ(text.find("postura #10 "), std::string::npos);  // and an empty date sorts last

    // Without a pair the heading line is left out and the text begins with the clutch. A missing
    // lay date is shown as a dash.
    const std::string unknown = reproduction::timeline(std::nullopt, {clutch(5, 1, "")});
    EXPECT_EQ(unknown, "🥚 — — postura #5 • ovos 0 • férteis 0 • nascidos 0 • perdas 0");
    EXPECT_NE(reproduction::timeline(pair(1), {clutch(5, 1, "")}).find("→ em curso"), std::string::npos);
}

}  // namespace
}  // namespace tavrelin::testing
