/*
 * Checks that cheaper ways of computing clutch figures agree with the full ones. Clutches are
 * built in memory with a fixed day and a small ring set, then passed to both routes, and the
 * results are compared field by field. The first test sets the digest, and the pair digest summed
 * from it, against the list metrics and the pair activity; the second sets list rows against whole
 * records. The clutch tables mix date formats, letter case, blanks and empty eggs, since those are
 * where two routes could drift apart. A few literal results are pinned as well, so that two routes
 * sharing the same mistake do not pass unnoticed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "services/clutch_analysis.h"

using namespace tavrelin;
using namespace tavrelin::clutch_analysis;

namespace {

// A fixed day keeps days to hatch and the day's reminders repeatable: an egg expected on
// 2026-03-15 is due today whenever the tests run.
const std::chrono::year_month_day TODAY{std::chrono::year{2026}, std::chrono::March, std::chrono::day{15}};

// One egg of a table row, in the order the braces fill it. Empty text means nothing was typed;
// apart from start, the pointers must not be null, because clutch_of makes strings of them.
struct EggSpec {
    const char* lay;
    const char* expected;
    const char* hatch;
    const char* ring;
    const char* egg_status;
    const char* chick_status;
    // Null leaves the egg's incubation start unset, which is not the same as storing empty text.
    // The default lets most rows stop after six values.
    const char* start = nullptr;  // incubation start
};

// Builds the clutch without a database. The clutches share one pair id, so a whole table can be
// summed as the history of a single pair.
Clutch clutch_of(std::int64_t id, bool closed, const char* lay, const std::vector<EggSpec>& specs) {
    Clutch c;
    c.id = id;
    c.pair_id = 7;
    c.is_closed = closed ? 1 : 0;
    c.lay_date = lay;
    std::int64_t no = 0;
    for (const auto& s : specs) {
        ClutchEgg e;
        // Numbers follow table order from 1, so eggs[6] is egg 7.
        e.egg_no = ++no;
        e.lay_date = s.lay;
        e.expected_hatch_date = s.expected;
        e.hatch_date = s.hatch;
        e.ring_number = s.ring;
        e.egg_status = s.egg_status;
        e.bird_status = s.chick_status;
        if (s.start) e.incubation_start = s.start;
        c.eggs.push_back(e);
    }
    return c;
}

}  // namespace

// The digest stands in for the list metrics and the pair activity over a whole
// species, so on every grid it must give exactly their figures, texts included.
TEST(ClutchDigest, GivesTheFiguresOfTheListMetricsAndOfThePairActivity) {
    // The set holds folded rings, so the table's "pt-1" can test a different spelling of a ring
    // already held, while PT-2 and PT-3 belong to no bird yet.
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
        // Names the clutch id in a failure, since the assertions below are shared by the whole
        // table.
        SCOPED_TRACE(*clutch.id);
        const ClutchListMetrics full = get_clutch_list_metrics(clutch, TODAY, rings);
        const ClutchDigest d = get_clutch_digest(clutch, TODAY, rings);
        EXPECT_EQ(d.closed, is_closed(clutch));
        EXPECT_EQ(d.eggs_total, full.eggs_total);
        EXPECT_EQ(d.born_total, full.born_total);
        // The digest keeps a flag where the metrics keep a status text, so the text is reduced to
        // the same yes or no.
        EXPECT_EQ(d.in_progress, full.status == STATUS_IN_PROGRESS);
        EXPECT_EQ(d.has_pending_hatches, !full.pending_hatches.empty());
        EXPECT_EQ(d.next_hatch_date, full.next_hatch_date);
        EXPECT_EQ(d.days_to_hatch, full.days_to_hatch);
        // The digest carries only the number of waiting chicks, not the list. The cast keeps the
        // comparison between signed values.
        EXPECT_EQ(d.pending_creation, static_cast<int>(full.pending_creation.size()));
        EXPECT_EQ(d.latest_birth_date, full.latest_birth_date);
    }
    // Egg 3 is expected a day earlier, on 2026-3-16, but its status takes it out of the pending
    // hatches, so 17 March comes before 18 March. The second clutch expects 2026-3-12, although
    // 2026-03-12 would come first in plain text order.
    EXPECT_EQ(get_clutch_digest(clutches[0], TODAY, rings).next_hatch_date, "17/03/2026");
    EXPECT_EQ(get_clutch_digest(clutches[1], TODAY, rings).next_hatch_date, "2026-3-12");
    EXPECT_EQ(get_clutch_digest(clutches[4], TODAY, rings).next_hatch_date, "nunca");

    const PairActivity activity = get_pair_activity(clutches, rings);
    PairDigest pair;
    // The pair figures are built up one digest at a time, so no list of clutches or eggs is needed
    // to reach the same totals as the activity.
    for (const auto& clutch : clutches) add_clutch(pair, get_clutch_digest(clutch, TODAY, rings));
    EXPECT_EQ(pair.eggs_total, activity.eggs_total);
    EXPECT_EQ(pair.born_total, activity.born_total);
    EXPECT_EQ(pair.open_clutches, activity.open_clutches);
    EXPECT_EQ(pair.recent_births, static_cast<int>(activity.recent_births.size()));
    EXPECT_EQ(pair.last_clutch_date, activity.last_clutch_date);
    EXPECT_EQ(pair.last_birth_date, activity.last_birth_date);
    // Eggs 4 and 5 of the first clutch hatched on one day, written 2026-03-10 and 2026-3-10. The
    // first spelling is kept; picking the greatest text would give the other.
    EXPECT_EQ(pair.last_birth_date, "2026-03-10");
}

// The pages read list rows instead of whole records: every figure must come out the same,
// the day's reminders, the pair's events and the texts included.
TEST(ClutchListRows, GiveTheFiguresOfTheWholeRecords) {
    const RingSet rings = {fold_ring("PT-1")};
    // Not const, because one egg is edited below before the rows are made.
    std::vector<Clutch> clutches = {
        clutch_of(9, false, " 2026-03-01 ",
                  {{"2026-03-01", "2026-03-18", "", "", "", ""},
                   {"", "17/03/2026", "", "", "", ""},
                   {"", "2026-3-16", "", "", "Não fecundado", ""},
                   {"", "", "2026-03-10", "pt-1", "", "Nasceu"},
                   {"", "", "2026-3-10", " PT-2 ", "", "retido"},
                   {"", "", "", "", " MORTO ", ""},
                   {"", "", "", "", "", ""}}),
        // The day's reminders: a hatch due today, candling by lay date, by incubation start
        // and by the clutch's lay date, and a chick to ring.
        clutch_of(8, false, "2026-03-09",
                  {{"", "2026-03-15", "", "", "", ""},
                   {"2026-03-09", "", "", "", "", ""},
                   {"", "", "", "", "fertil", "", "10/03/2026"},
                   {"", "", "", "", "FÉRTIL", ""},
                   {"", "", "2026-03-06", "", "", " NASCEU "}}),
        clutch_of(7, true, "2025-12-01",
                  {{"", "2026-03-16", "", "", "", ""}, {"", "", "2026-01-02", "PT-3", "", "vendido"}}),
        clutch_of(6, false, "data errada", {{"", "", "2026-02-01", "", "", "nasceu"}, {"", "", "", "", "", ""}}),
        clutch_of(5, false, "", {{"", "2026-03-14", "", "", "", ""}, {"", "nunca", "", "", "", ""}}),
        clutch_of(4, false, "", {}),
    };
    // Must come before the rows are built, so that the row and the record both start from the same
    // null fields.
    clutches[0].eggs[6].lay_date.reset();  // NULL texts read as empty
    clutches[0].eggs[6].bird_status.reset();
    std::vector<ClutchListRow> rows;
    // Rows keep the order of the clutches; the loop below pairs them by index.
    for (const auto& clutch : clutches) rows.push_back(ClutchListRow::from_clutch(clutch));

    // Flattens the chicks to plain text, so two lists compare with one EXPECT_EQ and a mismatch
    // prints readable values. Order counts too.
    const auto pending = [](const std::vector<PendingChick>& chicks) {
        std::vector<std::string> out;
        for (const auto& p : chicks) out.push_back(std::to_string(p.egg_no) + " " + p.ring_number + " " + p.hatch_date);
        return out;
    };
    // Does the same for pending hatches, with the date ahead of the ring.
    const auto hatches = [](const std::vector<PendingHatch>& eggs) {
        std::vector<std::string> out;
        for (const auto& p : eggs) out.push_back(std::to_string(p.egg_no) + " " + p.date + " " + p.ring_number);
        return out;
    };
    for (std::size_t i = 0; i < clutches.size(); ++i) {
        SCOPED_TRACE(*clutches[i].id);
        const ClutchListMetrics full = get_clutch_list_metrics(clutches[i], TODAY, rings);
        const ClutchListMetrics lean = get_clutch_list_metrics(rows[i], TODAY, rings);
        // Both ties must name the same fields in the same order, since they are compared by
        // position. A new figure of the metrics has to be added to both sides to be covered.
        EXPECT_EQ(std::tie(lean.eggs_total, lean.born_total, lean.status, lean.creatable_total, lean.latest_birth_date,
                           lean.next_hatch_date, lean.days_to_hatch, lean.hatch_hint, lean.alert_badges,
                           lean.visual_tag),
                  std::tie(full.eggs_total, full.born_total, full.status, full.creatable_total, full.latest_birth_date,
                           full.next_hatch_date, full.days_to_hatch, full.hatch_hint, full.alert_badges,
                           full.visual_tag));
        EXPECT_EQ(hatches(lean.pending_hatches), hatches(full.pending_hatches));
        EXPECT_EQ(pending(lean.pending_creation), pending(full.pending_creation));
        // The digest can also be taken from a row, so it is checked apart from the metrics, with
        // the lay date and the hatched eggs included.
        const ClutchDigest dl = get_clutch_digest(rows[i], TODAY, rings);
        const ClutchDigest df = get_clutch_digest(clutches[i], TODAY, rings);
        EXPECT_EQ(std::tie(dl.closed, dl.lay_date, dl.eggs_total, dl.born_total, dl.in_progress, dl.next_hatch_date,
                           dl.days_to_hatch, dl.pending_creation, dl.latest_birth_date, dl.hatched_eggs),
                  std::tie(df.closed, df.lay_date, df.eggs_total, df.born_total, df.in_progress, df.next_hatch_date,
                           df.days_to_hatch, df.pending_creation, df.latest_birth_date, df.hatched_eggs));
    }
    // The reminders table holds something of each kind.
    EXPECT_EQ(get_clutch_list_metrics(rows[1], TODAY, rings).alert_badges, "Nasce hoje · Ovoscopia 4 · Anilhar");

    // Joins the labels of the three event lists in a fixed order; an event missing from one list
    // or out of place changes the result.
    const auto events = [](const PairActivity& a) {
        std::vector<std::string> out;
        for (const auto& e : a.upcoming_hatches) out.push_back(e.label);
        for (const auto& e : a.recent_births) out.push_back(e.label);
        for (const auto& e : a.timeline) out.push_back(e.type + " " + e.label);
        return out;
    };
    // Turns ten counts and five dates into one list of texts. The position in the list tells which
    // figure differs.
    const auto totals = [](const PairActivity& a) {
        return std::vector<std::string>{
            std::to_string(a.clutches_total), std::to_string(a.eggs_total), std::to_string(a.born_total),
            std::to_string(a.creatable_total), std::to_string(a.pending_creation_total),
            std::to_string(a.open_clutches), std::to_string(a.active_eggs_total), std::to_string(a.active_born_total),
            std::to_string(a.active_creatable_total), std::to_string(a.active_pending_creation_total),
            a.last_clutch_date, a.last_birth_date, a.active_last_birth_date, a.next_hatch_date,
            a.active_next_hatch_date};
    };
    const PairActivity full = get_pair_activity(clutches, rings);
    const PairActivity lean = get_pair_activity(rows, rings);
    EXPECT_EQ(totals(lean), totals(full));
    EXPECT_EQ(events(lean), events(full));
    // Without this, two empty event lists would be equal and the comparison above would prove
    // nothing.
    EXPECT_FALSE(events(full).empty());
    // The totals alone are the same figures without the events.
    const PairActivity bare = get_pair_totals(rows, rings);
    // The shortcut is held against the activity of the whole records, not just against that of the
    // rows it was given.
    EXPECT_EQ(totals(bare), totals(full));
    EXPECT_TRUE(events(bare).empty());
}
