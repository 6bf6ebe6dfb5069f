/*
 * Checks the clutch analysis against hand-made clutches and the exact figures, Portuguese words
 * and tags expected for them. Small builders make single eggs, `grid` places them in an eight-egg
 * clutch, and most tests walk a table of such clutches, naming the failing row through
 * `SCOPED_TRACE`. The date and ring tests come first because the later expectations rest on the
 * same readings: which texts count as a day, and when two rings are equal. The tests then widen
 * from the metrics of one clutch to its reminders, its list row, and the activity summed over
 * several clutches. Nothing changeable is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "services/clutch_analysis.h"
#include "shared/validation/validation.h"

using namespace tavrelin;
using namespace tavrelin::clutch_analysis;

namespace {

using std::chrono::sys_days;

// A fixed day stands in for the clock and is handed to the functions that need one, so windows
// such as "5 days after laying" give the same result on every run. Rows with literal dates depend
// on it too: "10/03/2026" is 5 days ago only while this stays 15 March 2026.
const std::chrono::year_month_day TODAY{std::chrono::year{2026}, std::chrono::March, std::chrono::day{15}};

// The date `offset` days from today.
std::string day(int offset) {
    // `year_month_day` cannot add days, so the sum goes through `sys_days`, which also carries it
    // over month ends: day(-15) is "2026-02-28". The result is year-first, zero-padded text, so
    // comparing two of these strings compares the dates.
    return validation::format_iso_date(std::chrono::year_month_day{sys_days{TODAY} + std::chrono::days{offset}});
}

// A clutch with the eight-egg grid the service always stores; the given eggs
// take their places, the others stay empty.
Clutch grid(std::vector<ClutchEgg> eggs, bool closed = false, std::string lay = "", std::int64_t id = 1) {
    // Callers must set `egg_no` to 1 to 8 on each egg they pass. If two eggs carry the same
    // number, the later one replaces the earlier.
    Clutch c;
    c.id = id;
    c.is_closed = closed ? 1 : 0;
    c.lay_date = lay;
    for (std::int64_t n = 1; n <= 8; ++n) {
        ClutchEgg e;
        e.egg_no = n;
        c.eggs.push_back(e);
    }
    // Egg number n goes to index n - 1. Number 0 wraps to a huge index and 9 becomes index 8; `at`
    // throws for both instead of writing outside the grid.
    for (auto& e : eggs) c.eggs.at(static_cast<std::size_t>(e.egg_no - 1)) = e;
    return c;
}

Clutch closed_grid(std::vector<ClutchEgg> eggs) { return grid(std::move(eggs), true); }

ClutchEgg laid(std::int64_t no, const std::string& lay_date) {
    ClutchEgg e;
    e.egg_no = no;
    e.lay_date = lay_date;
    return e;
}

// Sets the forecast date only. An egg like this can be pending without counting as laid, which
// several rows rely on.
ClutchEgg due(std::int64_t no, const std::string& expected) {
    ClutchEgg e;
    e.egg_no = no;
    e.expected_hatch_date = expected;
    return e;
}

// Pass "" for whatever the chick should lack. hatched(2, "", "", "Retido"), for instance, leaves
// the chick word as the only sign of a birth.
ClutchEgg hatched(std::int64_t no, const std::string& hatch, const std::string& ring, const std::string& chick) {
    ClutchEgg e;
    e.egg_no = no;
    e.hatch_date = hatch;
    e.ring_number = ring;
    e.bird_status = chick;
    return e;
}

// The egg is taken by value and returned, so the change touches only this copy and calls can be
// nested inside a `grid` list. `change` runs before the return, which is why the lambdas passed
// here may capture locals by reference.
template <typename F>
ClutchEgg with(ClutchEgg e, F change) {
    change(e);
    return e;
}

// Rings are folded before they are stored, so "PT-001" is held as "pt-001". A set filled with
// unfolded rings would not match the folded form used in lookups.
RingSet rings_of(std::initializer_list<const char*> rings) {
    RingSet set;
    for (const char* r : rings) set.insert(fold_ring(r));
    return set;
}

}  // namespace

// ---------------------------------------------------------------------------

struct DateCase {
    const char* text;
    // No value means that the reading refuses the text. Dates that do not exist, such as 30
    // February, are refused and not moved to a neighbouring day.
    std::optional<std::string> key;  // as sort key
    std::optional<std::string> day;  // as day reading
};

TEST(ClutchAnalysisDates, SortKeyReadsOnlyYearMonthDayWhileTheDayReadingAlsoTakesDayMonthYear) {
    const std::vector<DateCase> cases = {
        {"2026-03-15", "2026-03-15", "2026-03-15"},
        {" 2026-3-5 ", "2026-03-05", "2026-03-05"},
        {"15/03/2026", std::nullopt, "2026-03-15"},
        {"5/3/2026", std::nullopt, "2026-03-05"},
        {"15/03/26", std::nullopt, std::nullopt},
        {"2026-02-30", std::nullopt, std::nullopt},
        {"31/04/2026", std::nullopt, std::nullopt},
        {"26-03-15", std::nullopt, std::nullopt},
        {"2026-03-15T10:00:00", std::nullopt, std::nullopt},
        {"2026-03-15-1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"amanhã", std::nullopt, std::nullopt},
    };
    // Turning the day back into text lets a failure print readable dates and proves the parsed
    // value: " 2026-3-5 " passes only if it comes back as "2026-03-05".
    const auto text_of = [](const std::optional<sys_days>& d) -> std::optional<std::string> {
        if (!d) return std::nullopt;
        return validation::format_iso_date(std::chrono::year_month_day{*d});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_of(date_key(c.text)), c.key);
        EXPECT_EQ(text_of(parse_day(c.text)), c.day);
    }
}

TEST(ClutchAnalysisRings, FoldingTrimsAndLowersOnlyAToZ) {
    // Only the letters A to Z change, so in "ÁB-2" the B is lowered while the Á keeps its case,
    // giving "Áb-2".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {" PT-001 ", "pt-001"}, {"pt-001", "pt-001"}, {"ÁB-2", "Áb-2"}, {"\tXy\n", "xy"}, {"   ", ""}};
    for (const auto& [ring, folded] : cases) EXPECT_EQ(fold_ring(ring), folded) << ring;

    const RingSet rings = rings_of({"PT-001", "áb-2"});
    EXPECT_TRUE(ring_taken(rings, "  pt-001"));
    EXPECT_FALSE(ring_taken(rings, "ÁB-2"));  // accented capitals are other letters
    // Both sides fold to the empty text, so a plain set lookup would find a match. A blank ring
    // must still not count as taken, or chicks without a ring would all seem to be birds already.
    EXPECT_FALSE(ring_taken(rings_of({""}), " "));
}

// ---------------------------------------------------------------------------

struct MetricsCase {
    // The rows also fix which status wins: being closed gives "Histórico" even for an empty or
    // fully hatched clutch. Otherwise no laid eggs gives "Vazia", all laid eggs born gives
    // "Fechada", and the rest is "Em curso". In the row with a dead chick, 3 eggs and 2 births
    // leave the clutch "Em curso".
    const char* name;
    Clutch clutch;
    int eggs_total;
    int born_total;
    int creatable_total;
    const char* status;
    const char* latest_birth_date;
};

TEST(ClutchAnalysisMetrics, CountsEggsBirthsAndCreatableChicksAndGivesTheStatusWord) {
    const std::vector<MetricsCase> cases = {
        {"eight empty eggs", grid({}), 0, 0, 0, "Vazia", ""},
        {"empty and closed", closed_grid({}), 0, 0, 0, "Histórico", ""},
        {"incubation dates, notes and sex alone are no egg",
         grid({with(due(1, "2026-03-20"),
                    [](ClutchEgg& e) {
                        e.incubation_start = "2026-03-02";
                        e.notes = "rachado";
                        e.sex = "M";
                    })}),
         0, 0, 0, "Vazia", ""},
        {"laid and fertile eggs in progress",
         grid({laid(1, "2026-03-01"), with(ClutchEgg{}, [](ClutchEgg& e) {
                   // This egg has no date at all, so the word "Fecundado" alone must make it count
                   // as laid. The number has to be set here because `grid` places the egg by it.
                   e.egg_no = 2;
                   e.egg_status = "Fecundado";
               })}),
         2, 0, 0, "Em curso", ""},
        {"every egg with data hatched",
         grid({with(laid(1, "2026-03-01"), [](ClutchEgg& e) { e.hatch_date = "2026-03-19"; }),
               hatched(2, "", "", "Retido")}),
         2, 2, 0, "Fechada", "2026-03-19"},
        {"born words lowercased and trimmed; a dead chick is laid but not born",
         grid({hatched(1, "", "", "  NASCEU "), hatched(2, "", "", "Vendido"), hatched(3, "", "", "Morreu")}), 3, 2,
         0, "Em curso", ""},
        {"creatable needs hatch date, ring and a born word",
         grid({hatched(1, "2026-03-10", "PT-1", "Nasceu"), hatched(2, "2026-03-12", "PT-2", ""),
               hatched(3, "", "PT-3", "Nasceu"), hatched(4, "2026-03-11", "", "Nasceu")}),
         4, 4, 1, "Fechada", "2026-03-12"},
        {"a hatched clutch that is closed is history", closed_grid({hatched(1, "2026-03-10", "PT-1", "Nasceu")}), 1, 1,
         1, "Histórico", "2026-03-10"},
        {"latest birth ignores texts that are no date",
         grid({hatched(1, "ontem", "", ""), hatched(2, "2026-03-02", "", ""), hatched(3, "2026-02-20", "", "")}), 3,
         3, 0, "Fechada", "2026-03-02"},
        {"a lone birth text that is no date is still the latest", grid({hatched(1, "ontem", "", "")}), 1, 1, 0,
         "Fechada", "ontem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClutchMetrics m = get_clutch_metrics(c.clutch);
        // In the creatable row all four eggs count as born, each by its hatch date or its chick
        // word. Only egg 1 has date, ring and born word together, so 4 births give 1 creatable
        // chick.
        EXPECT_EQ(m.eggs_total, c.eggs_total);
        EXPECT_EQ(m.born_total, c.born_total);
        EXPECT_EQ(m.creatable_total, c.creatable_total);
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(m.latest_birth_date, c.latest_birth_date);
    }
}

// An egg is pending while it has an expected date and no final result. The word "morto" as egg
// status does not end it here, although the reminders do treat it as final, so the two sets of
// final words must not be merged.
struct PendingCase {
    const char* name;
    Clutch clutch;
    std::vector<std::string> pending;  // "egg:date:ring"
};

TEST(ClutchAnalysisMetrics, PendingHatchesLeaveOutFinalEggsAndSortByDateKeepingEggOrderOnTies) {
    const auto status = [](std::int64_t no, const char* egg_status, const char* chick_status) {
        // All these eggs share one expected date, so the words alone decide which stay, and the
        // survivors must come out in egg order.
        return with(due(no, "2026-03-20"), [&](ClutchEgg& e) {
            e.egg_status = egg_status;
            e.bird_status = chick_status;
        });
    };
    const std::vector<PendingCase> cases = {
        {"sorted by date, ties in egg order",
         grid({due(1, "2026-03-20"), due(2, "2026-03-18"), with(due(3, "2026-03-20"), [](ClutchEgg& e) {
                   e.ring_number = "PT-3";
               }), due(4, "2026-03-18")}),
         {"2:2026-03-18:", "4:2026-03-18:", "1:2026-03-20:", "3:2026-03-20:PT-3"}},
        {"final eggs of the metrics",
         grid({with(due(1, "2026-03-20"), [](ClutchEgg& e) { e.hatch_date = "2026-03-19"; }),
               status(2, "Não fecundado", ""), status(3, " NÃO FECUNDADO", ""), status(4, "nao fecundado", ""),
               status(5, "Vazio", ""), status(6, "", "Morreu"), status(7, "morto", ""), status(8, "Fecundado", "")}),
         {"7:2026-03-20:", "8:2026-03-20:"}},
        {"chick words are final too", grid({status(1, "", "Retido"), status(2, "", "vendido"), status(3, "", "")}),
         {"3:2026-03-20:"}},
        {"an expected text that is no date sorts first", grid({due(1, "2026-03-16"), due(2, "20/03/2026")}),
         {"2:20/03/2026:", "1:2026-03-16:"}},
        {"a closed clutch keeps its pending eggs in the figures", closed_grid({due(1, "2026-03-20")}),
         {"1:2026-03-20:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        // The loop binds to a member of the returned object, which keeps that object alive for the
        // whole loop even when it is returned by value. Putting another function call between the
        // two could lose that guarantee.
        for (const auto& p : get_clutch_metrics(c.clutch).pending_hatches)
            got.push_back(std::to_string(p.egg_no) + ":" + p.date + ":" + p.ring_number);
        EXPECT_EQ(got, c.pending);
    }
}

// ---------------------------------------------------------------------------

struct ReminderCase {
    // Both ends of each window count: candling is due 5 to 7 days after the start, ringing 7 to 10
    // days after hatching. Rows just outside, at 4, 8, 6 and 11 days, fix these edges.
    const char* name;
    Clutch clutch;
    const char* badges;
};

TEST(ClutchAnalysisReminders, HatchingTodayCandlingAndRingingGiveTheBadgeText) {
    // Leaves the lay date empty, so the incubation start is the only date on the egg from which
    // candling can be counted.
    const auto started = [](std::int64_t no, const std::string& start) {
        ClutchEgg e;
        e.egg_no = no;
        e.incubation_start = start;
        return e;
    };
    // Used in a clutch laid 5 days ago. An egg with an expected date takes over that lay date and
    // becomes due for candling; one that holds only notes must not, or unused places would raise
    // reminders.
    const auto noted = [](std::int64_t no) {
        ClutchEgg e;
        e.egg_no = no;
        e.notes = "sem nada";
        return e;
    };
    const std::vector<ReminderCase> cases = {
        {"nothing due", grid({laid(1, day(-2))}), ""},
        {"hatching today", grid({due(1, day(0))}), "Nasce hoje"},
        {"an egg already hatched is not due",
         grid({with(due(1, day(0)), [](ClutchEgg& e) { e.hatch_date = day(0); })}), ""},
        {"a hatch date that is no day does not end the egg",
         grid({with(due(1, day(0)), [](ClutchEgg& e) { e.hatch_date = "hoje"; })}), "Nasce hoje"},
        {"candling 5 days after laying", grid({laid(1, day(-5))}), "Ovoscopia"},
        {"two eggs due for candling", grid({laid(1, day(-6)), laid(2, day(-7))}), "Ovoscopia 2"},
        {"candling is over after 7 days", grid({laid(1, day(-8)), laid(2, day(-4))}), ""},
        {"start from the incubation start", grid({started(1, day(-5))}), "Ovoscopia"},
        {"start from the first date that reads as a day",
         grid({with(started(1, day(-6)), [](ClutchEgg& e) { e.lay_date = "ontem"; })}), "Ovoscopia"},
        {"day/month/year dates are read", grid({laid(1, "10/03/2026")}), "Ovoscopia"},
        {"start from the clutch's lay date", grid({due(1, day(13))}, false, day(-5)), "Ovoscopia"},
        {"an egg with notes only is not looked after", grid({noted(1)}, false, day(-5)), ""},
        {"morto and morreu are final for the reminders",
         grid({with(laid(1, day(-5)), [](ClutchEgg& e) { e.egg_status = "Morto"; }),
               with(laid(2, day(-5)), [](ClutchEgg& e) { e.bird_status = "morreu"; })}),
         ""},
        {"ringing 7 days after hatching", grid({hatched(1, day(-7), "", "Nasceu")}), "Anilhar"},
        {"ringing up to 10 days", grid({hatched(1, day(-10), "", " nasceu"), hatched(2, day(-9), "", "Nasceu")}),
         "Anilhar 2"},
        {"ringing not before 7 or after 10 days",
         grid({hatched(1, day(-6), "", "Nasceu"), hatched(2, day(-11), "", "Nasceu")}), ""},
        {"no ringing with a ring or another chick word",
         grid({hatched(1, day(-8), "PT-1", "Nasceu"), hatched(2, day(-8), "", "Retido")}), ""},
        {"all three in order",
         grid({hatched(1, day(-8), "", "Nasceu"), laid(2, day(-5)), laid(3, day(-5)),
               with(due(4, day(0)), [](ClutchEgg& e) { e.lay_date = day(-18); })}),
         "Nasce hoje · Ovoscopia 2 · Anilhar"},
        {"a closed clutch has no reminders",
         closed_grid({hatched(1, day(-8), "", "Nasceu"), laid(2, day(-5)), due(3, day(0))}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A count of 1 is not written out, so two candlings read "Ovoscopia 2" but a single one
        // just "Ovoscopia".
        EXPECT_EQ(alert_badges(get_clutch_reproduction_alerts(c.clutch, TODAY)), c.badges);
    }
    // Finds the mixed row by its name, so the text here and in the table must stay the same. Egg 1
    // hatched 8 days ago without a ring, eggs 2 and 3 were laid 5 days ago, and egg 4 is due today
    // but was laid 18 days ago, past candling. That gives 1, 2 and 1.
    const auto all = std::find_if(cases.begin(), cases.end(),
                                  [](const ReminderCase& c) { return std::string(c.name) == "all three in order"; });
    const CareReminders r = get_clutch_reproduction_alerts(all->clutch, TODAY);
    EXPECT_EQ(r.hatching_today, 1);
    EXPECT_EQ(r.candling_due, 2);
    EXPECT_EQ(r.ringing_due, 1);
}

// ---------------------------------------------------------------------------

TEST(ClutchAnalysisListMetrics, HatchHintWords) {
    const std::vector<std::pair<std::optional<int>, const char*>> cases = {
        {std::nullopt, "—"}, {-2, "Atrasada 2d"}, {-1, "Atrasada 1d"}, {0, "Hoje"},
        {1, "Amanhã"},       {2, "2d"},           {5, "5d"},
    };
    // 999 only labels the row without a value in a failure message; it is not passed to
    // `hatch_hint`.
    for (const auto& [days, hint] : cases) EXPECT_EQ(hatch_hint(days), hint) << days.value_or(999);
}

// The date keeps the text as it was entered, while the days come from reading it: "17/03/2026"
// stays as it is and gives 2. An unreadable date, or a closed clutch, keeps its text but has no
// days.
struct NextHatchCase {
    const char* name;
    Clutch clutch;
    std::string next_hatch_date;
    std::optional<int> days_to_hatch;
};

TEST(ClutchAnalysisListMetrics, NextHatchIsTheFirstPendingAndItsDaysCountFromToday) {
    const std::vector<NextHatchCase> cases = {
        {"nothing pending", grid({laid(1, day(-2))}), "", std::nullopt},
        {"earliest pending, late", grid({due(1, day(5)), due(2, day(-2))}), day(-2), -2},
        {"hatched eggs are not next", grid({with(due(1, day(-4)), [](ClutchEgg& e) { e.hatch_date = day(-4); }),
                                            due(2, day(3))}),
         day(3), 3},
        {"day/month/year reads as a day", grid({due(1, "17/03/2026")}), "17/03/2026", 2},
        {"an unreadable date has no days", grid({due(1, "em breve")}), "em breve", std::nullopt},
        {"a closed clutch counts no days", closed_grid({due(1, day(-2))}), day(-2), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClutchListMetrics m = get_clutch_list_metrics(c.clutch, TODAY, {});
        EXPECT_EQ(m.next_hatch_date, c.next_hatch_date);
        EXPECT_EQ(m.days_to_hatch, c.days_to_hatch);
        // The hint must follow from the days alone, so a closed clutch shows the dash even when
        // its pending date has passed.
        EXPECT_EQ(m.hatch_hint, hatch_hint(c.days_to_hatch));
    }
}

// Lists the egg numbers whose chicks still lack a bird. The ring " pt-001 " folds to one already
// held and drops out, while "ÁB-2" folds to "Áb-2", which differs from the held "áb-2", so that
// chick stays.
struct PendingCreationCase {
    const char* name;
    Clutch clutch;
    std::vector<std::int64_t> eggs;
};

TEST(ClutchAnalysisListMetrics, PendingCreationKeepsRingedBornChicksWhoseRingNoLiveBirdHolds) {
    const RingSet rings = rings_of({"PT-001", "áb-2"});
    const std::vector<PendingCreationCase> cases = {
        {"ring held, case and blanks ignored", grid({hatched(1, day(-3), " pt-001 ", "Nasceu")}), {}},
        {"new ring", grid({hatched(1, day(-3), "PT-002", "Nasceu")}), {1}},
        {"born words count", grid({hatched(2, day(-3), "PT-2", "Retido"), hatched(5, day(-3), "PT-5", "VENDIDO")}),
         {2, 5}},
        {"not hatched, unringed or dead",
         grid({hatched(1, "", "PT-1", "Nasceu"), hatched(2, day(-3), "", "Nasceu"),
               hatched(3, day(-3), "PT-3", "Morreu")}),
         {}},
        {"accented capitals are not folded", grid({hatched(1, day(-3), "ÁB-2", "Nasceu")}), {1}},
        {"closed clutches too", closed_grid({hatched(4, day(-30), "PT-4", "Nasceu")}), {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> got;
        for (const auto& p : get_clutch_list_metrics(c.clutch, TODAY, rings).pending_creation) got.push_back(p.egg_no);
        EXPECT_EQ(got, c.eggs);
    }
}

// Rows where several rules hold fix their order. A chick to create or to ring wins over a late
// hatch, a hatch today and a closed clutch; being closed in turn wins over empty, late and near
// hatches.
struct TagCase {
    const char* name;
    Clutch clutch;
    const char* tag;
};

TEST(ClutchAnalysisListMetrics, VisualTagTakesTheFirstRuleThatHolds) {
    const RingSet rings = rings_of({"PT-1"});
    // The laying age matters as well as the hatch date: 5 to 7 days makes candling due, which
    // alone gives "hatching_soon". Rows meant to test something else must stay outside that
    // window.
    const auto incubating = [](std::int64_t no, int laid_days_ago, int hatch_in) {
        return with(laid(no, day(-laid_days_ago)), [&](ClutchEgg& e) { e.expected_hatch_date = day(hatch_in); });
    };
    const std::vector<TagCase> cases = {
        {"empty", grid({}), "empty"},
        {"empty and closed", closed_grid({}), "closed"},
        {"in progress with nothing near", grid({incubating(1, 2, 16)}), "active"},
        {"every egg hatched and created", grid({hatched(1, day(-3), "PT-1", "Nasceu")}), "closed"},
        {"ringing due wins over a hatch due today",
         grid({hatched(1, day(-7), "", "Nasceu"), incubating(2, 18, 0)}), "pending_creation"},
        {"a chick to create", grid({hatched(1, day(-3), "PT-9", "Nasceu"), incubating(2, 10, -3)}),
         "pending_creation"},
        {"hatching today", grid({incubating(1, 18, 0)}), "hatching_soon"},
        {"candling due", grid({incubating(1, 5, 13)}), "hatching_soon"},
        {"late to hatch", grid({incubating(1, 20, -2)}), "overdue"},
        {"hatching in 3 days", grid({incubating(1, 15, 3)}), "hatching_soon"},
        {"hatching in 4 days", grid({incubating(1, 14, 4)}), "active"},
        {"late and closed", closed_grid({incubating(1, 20, -2)}), "closed"},
        {"hatching tomorrow and closed", closed_grid({incubating(1, 17, 1)}), "closed"},
        {"closed with a chick still to create", closed_grid({hatched(1, day(-3), "PT-9", "Nasceu")}),
         "pending_creation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClutchListMetrics m = get_clutch_list_metrics(c.clutch, TODAY, rings);
        EXPECT_EQ(m.visual_tag, c.tag);
        // The row carries both the reminders and their text, and the two must agree.
        EXPECT_EQ(m.alert_badges, alert_badges(m.reminders));
    }
}

// ---------------------------------------------------------------------------

TEST(ClutchAnalysisPairActivity, SumsAllClutchesAndKeepsTheOpenOnesApart) {
    const RingSet rings = rings_of({"PT-1"});
    const std::vector<Clutch> clutches = {
        // open, in progress: two eggs due, one late
        grid({with(laid(1, "2026-03-01"), [](ClutchEgg& e) { e.expected_hatch_date = "2026-03-19"; }),
              with(laid(2, "2026-02-25"), [](ClutchEgg& e) { e.expected_hatch_date = "2026-03-14"; })},
             false, "2026-03-01", 3),
        // open, every egg hatched ("Fechada"): one chick created, one still to create
        grid({hatched(1, "2026-02-20", "PT-1", "Nasceu"), hatched(2, "2026-02-21", "PT-2", "Nasceu")}, false,
             "2026-02-02", 2),
        // closed: an old birth and an egg that never got a result
        grid({hatched(1, "2026-02-24", "PT-7", "Retido"), due(2, "2026-01-30")}, true, "2026-01-12", 1),
    };
    const PairActivity a = get_pair_activity(clutches, rings);
    EXPECT_EQ(a.clutches_total, 3);
    // The sum is 2 + 2 + 1: egg 2 of the closed clutch has only an expected date and so is not
    // counted as laid.
    EXPECT_EQ(a.eggs_total, 5);
    EXPECT_EQ(a.born_total, 3);
    EXPECT_EQ(a.creatable_total, 3);
    EXPECT_EQ(a.pending_creation_total, 2);  // PT-1 is already a bird
    EXPECT_EQ(a.open_clutches, 1);           // the all-hatched clutch is not in progress
    // The active sums cover each clutch not marked closed, including the all-hatched one that
    // `open_clutches` leaves out. Hence 2 + 2 eggs here beside a single open clutch.
    EXPECT_EQ(a.active_eggs_total, 4);
    EXPECT_EQ(a.active_born_total, 2);
    EXPECT_EQ(a.active_creatable_total, 2);
    EXPECT_EQ(a.active_pending_creation_total, 1);
    EXPECT_EQ(a.last_clutch_date, "2026-03-01");
    EXPECT_EQ(a.last_birth_date, "2026-02-24");
    EXPECT_EQ(a.active_last_birth_date, "2026-02-21");
    // The earliest pending date belongs to the closed clutch, so only the overall figure shows it;
    // the active one moves on to 2026-03-14.
    EXPECT_EQ(a.next_hatch_date, "2026-01-30");
    EXPECT_EQ(a.active_next_hatch_date, "2026-03-14");

    std::vector<std::string> upcoming;
    for (const auto& e : a.upcoming_hatches) upcoming.push_back(e.label);
    EXPECT_EQ(upcoming, (std::vector<std::string>{"Postura #1 • Ovo 2 • 2026-01-30", "Postura #3 • Ovo 2 • 2026-03-14",
                                                  "Postura #3 • Ovo 1 • 2026-03-19"}));
    std::vector<std::string> births;
    // The id is added to the label so that the `clutch_id` field is checked as well as the number
    // shown in the text.
    for (const auto& e : a.recent_births) births.push_back(e.label + " @" + std::to_string(e.clutch_id));
    EXPECT_EQ(births, (std::vector<std::string>{"Postura #1 • Filho 1 • 2026-02-24 @1",
                                                "Postura #2 • Filho 2 • 2026-02-21 @2",
                                                "Postura #2 • Filho 1 • 2026-02-20 @2"}));
}

TEST(ClutchAnalysisPairActivity, OnlyClosedClutchesLeaveTheOpenFiguresEmpty) {
    const PairActivity a = get_pair_activity({grid({laid(1, "2026-03-01"), due(2, "2026-03-19")}, true, "", 4)}, {});
    EXPECT_EQ(a.next_hatch_date, "2026-03-19");
    EXPECT_EQ(a.active_next_hatch_date, "");
    EXPECT_EQ(a.open_clutches, 0);
    EXPECT_EQ(a.active_eggs_total, 0);
    EXPECT_EQ(a.last_clutch_date, "");  // the clutch itself has no lay date

    // A pair without clutches is valid input and gives zeros and empty lists.
    const PairActivity none = get_pair_activity({}, {});
    EXPECT_EQ(none.clutches_total, 0);
    EXPECT_TRUE(none.timeline.empty());
}

TEST(ClutchAnalysisPairActivity, TimelineHoldsEveryKindOfEventLatestFirstWithItsLabel) {
    // A created bird has no date of its own, so its event takes the hatch date (egg 1), else the
    // expected date (egg 3), else the clutch's lay date (egg 4). Egg 5 gives no event because PT-9
    // is not held and it has no hatch or expected date.
    const RingSet rings = rings_of({"PT-1", "PT-3", "PT-4"});
    const std::vector<Clutch> clutches = {
        grid({hatched(1, "2026-03-10", "pt-1", "Nasceu"), due(2, "2026-03-20"),
              with(due(3, "2026-03-21"), [](ClutchEgg& e) { e.ring_number = "PT-3"; }),
              hatched(4, "", "PT-4", "Retido"), hatched(5, "", "PT-9", "Nasceu")},
             false, "2026-02-20", 7),
        // a created chick without any date to show is left out
        grid({hatched(1, "", "PT-4", "Nasceu")}, true, "", 6),
    };
    const PairActivity a = get_pair_activity(clutches, rings);
    std::vector<std::string> got;
    for (const auto& e : a.timeline) got.push_back(e.type + "|" + e.label + "|" + std::to_string(e.clutch_id));
    // Where dates are equal, the forecast, birth or laying comes before the created bird. The ring
    // appears as it was entered, "pt-1", not as stored in the set.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "previsao|2026-03-21 • Previsão de eclosão • Postura #7 • Ovo 3|7",
                       "criado|2026-03-21 • Ave criada no sistema • PT-3 • Postura #7|7",
                       "previsao|2026-03-20 • Previsão de eclosão • Postura #7 • Ovo 2|7",
                       "nascimento|2026-03-10 • Nascimento • Postura #7 • Filho 1|7",
                       "criado|2026-03-10 • Ave criada no sistema • pt-1 • Postura #7|7",
                       "postura|2026-02-20 • Postura #7 iniciada|7",
                       "criado|2026-02-20 • Ave criada no sistema • PT-4 • Postura #7|7",
                   }));
}

TEST(ClutchAnalysisPairActivity, ListsAreCutToTheNearestAndLatestEvents) {
    // Seven clutches, each laid, with one egg due and one chick born: 21 events.
    std::vector<Clutch> clutches;
    // Clutches go in newest first, so the ascending `upcoming` order expected below must come from
    // sorting by date and not from the input order.
    for (int i = 7; i >= 1; --i) {
        // Clutch i is laid on day 3i - 2, has its birth on 3i - 1 and its forecast on 3i + 1.
        // Clutch 7 thus gives 19, 20 and 22. No chick has a ring, so no created events add to the
        // three per clutch.
        const int base = i * 3;  // newer clutches lie later
        clutches.push_back(grid({with(due(1, day(base + 1)), [&](ClutchEgg& e) { e.lay_date = day(base - 2); }),
                                 hatched(2, day(base - 1), "", "Nasceu")},
                                false, day(base - 2), i));
    }
    const PairActivity a = get_pair_activity(clutches, {});
    // Counting down from day 22, the fourteenth event is day 8; the next ones, on day 7, fall
    // outside.
    ASSERT_EQ(a.timeline.size(), 14U);
    EXPECT_EQ(a.timeline.front().date, day(22));
    EXPECT_EQ(a.timeline.front().type, "previsao");
    EXPECT_EQ(a.timeline.back().date, day(8));  // clutch 3's birth; its lay date and older ones are cut
    // Equal neighbours are allowed because dates repeat: day 19 is both clutch 7's laying and
    // clutch 6's forecast.
    for (std::size_t i = 1; i < a.timeline.size(); ++i) EXPECT_GE(a.timeline[i - 1].date, a.timeline[i].date);

    std::vector<std::int64_t> upcoming, births;
    for (const auto& e : a.upcoming_hatches) upcoming.push_back(e.clutch_id);
    for (const auto& e : a.recent_births) births.push_back(e.clutch_id);
    // Each list keeps five entries from its own end: the forecasts nearest in time, clutches 1 to
    // 5, and the latest births, clutches 7 to 3.
    EXPECT_EQ(upcoming, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(births, (std::vector<std::int64_t>{7, 6, 5, 4, 3}));
    EXPECT_EQ(a.next_hatch_date, day(4));
    // Each clutch has one born chick beside one laid egg still due, so all seven are in progress;
    // the cuts to the lists do not touch the totals.
    EXPECT_EQ(a.open_clutches, 7);
}
