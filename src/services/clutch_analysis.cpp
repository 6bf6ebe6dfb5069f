/*
 * Turns the date, ring and status texts of a clutch's eggs into counts, reminders, badges, tags
 * and pair histories. Each egg passes from for_each_egg into an Egg, whose yes/no questions feed
 * add_to_metrics and ReminderCount::add; finish_metrics must follow the last egg, since it sorts
 * the pending hatches and picks the status. Clutch and ClutchListRow share the same templates, so
 * one set of rules serves both. digest_of counts for itself without building lists, so a rule
 * changed in add_to_metrics needs the same change there. Only a per-thread buffer is kept between
 * calls.
 */
#include "services/clutch_analysis.h"
#include "shared/text/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>

namespace tavrelin::clutch_analysis {

namespace {

using std::chrono::sys_days;




using WordSet = std::array<std::string_view, 5>;

// The match is exact, so the lists below hold lower-case words, as EggReading lowers both status
// texts first. The empty check is needed because the unused places of a WordSet would otherwise
// match a missing status.
bool in(const WordSet& words, const std::string& word) {
    if (word.empty()) return false;
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Unused places stay empty, and an empty word never matches.
constexpr WordSet BORN = {"nasceu", "retido", "vendido"};
// Both spellings are listed because nothing here strips accents before comparing.
constexpr WordSet FINAL_EGG_METRICS = {"vazio", "não fecundado", "nao fecundado"};
constexpr WordSet FINAL_CHICK_METRICS = {"morreu", "nasceu", "retido", "vendido"};
// The reminder lists are wider than the metrics lists: both also hold "morto". An egg marked
// "morto" with an expected date and no hatch text gets no reminder, yet stays among the pending
// hatches.
constexpr WordSet FINAL_EGG_REMINDERS = {"morto", "vazio", "morreu", "não fecundado", "nao fecundado"};
constexpr WordSet FINAL_CHICK_REMINDERS = {"morto", "morreu", "nasceu", "retido", "vendido"};

// The rules' own questions on one egg.
struct Egg : EggReading {
    using EggReading::EggReading;
    // Any hatch text counts as a birth, even one that cannot be read as a date. A status word
    // alone is enough too.
    bool born() const { return !hatch.empty() || in(BORN, chick_status); }
    // Stricter than born(): a chick with a hatch date and a ring but the status "morreu" was born,
    // yet is not creatable.
    bool creatable() const { return !hatch.empty() && !ring.empty() && in(BORN, chick_status); }
    bool final_for_metrics() const {
        return !hatch.empty() || in(FINAL_EGG_METRICS, egg_status) || in(FINAL_CHICK_METRICS, chick_status);
    }
};

// The length limits also protect number(): at most four plain digits fit its types, with no sign
// and no overflow.
bool all_digits(std::string_view s, std::size_t min_len, std::size_t max_len) {
    if (s.size() < min_len || s.size() > max_len) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <typename T>
T number(std::string_view s) {
    // from_chars leaves v at zero when it reads nothing, so callers check the text with all_digits
    // first.
    T v{};
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Splits "a<sep>b<sep>c" into exactly three parts.
bool split3(std::string_view s, char sep, std::array<std::string_view, 3>& parts) {
    // "2026-03-01" is cut at positions 4 and 7. A further separator is refused, while empty parts
    // pass and are left for make_day to reject.
    const auto p1 = s.find(sep);
    if (p1 == std::string_view::npos) return false;
    const auto p2 = s.find(sep, p1 + 1);
    if (p2 == std::string_view::npos || s.find(sep, p2 + 1) != std::string_view::npos) return false;
    parts = {s.substr(0, p1), s.substr(p1 + 1, p2 - p1 - 1), s.substr(p2 + 1)};
    return true;
}

std::optional<sys_days> make_day(std::string_view y, std::string_view m, std::string_view d) {
    // The year needs exactly four digits, but month and day may have one, so "2026-3-1" is the
    // same day as "2026-03-01".
    if (!all_digits(y, 4, 4) || !all_digits(m, 1, 2) || !all_digits(d, 1, 2)) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{number<int>(y)}, std::chrono::month{number<unsigned>(m)},
                                          std::chrono::day{number<unsigned>(d)}};
    // Refuses days the calendar lacks, such as 30 February, before the conversion to sys_days.
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd};
}

// Compares optionals, where no date ranks below any date. An unreadable text is therefore never
// later than another, and is earlier than any real date.
bool later(std::string_view a, std::string_view b) { return date_key(a) > date_key(b); }
bool earlier(std::string_view a, std::string_view b) { return date_key(a) < date_key(b); }

// Keeps the latest date text; a text that is no date never replaces another.
// The same text again (the eggs of a clutch often share their dates) changes nothing, unread.
void keep_latest(std::string& best, std::string_view candidate) {
    if (candidate.empty() || candidate == best) return;
    // The first text is taken even if it is no date, and the first real date then replaces it.
    // Equal days keep the text seen first.
    if (best.empty() || later(candidate, best)) best = candidate;
}

// Keeps the earliest by sort key, where a text that is no date comes first.
void keep_earliest(std::string& best, std::string_view candidate) {
    if (candidate.empty() || candidate == best) return;
    // Once an unreadable text is held, nothing replaces it, because no key is smaller. This agrees
    // with the ascending order of sort_by_date.
    if (best.empty() || earlier(candidate, best)) best = candidate;
}

// Signed: negative when to lies before from, which is how an overdue hatch shows.
int days_between(sys_days from, sys_days to) { return static_cast<int>((to - from).count()); }

// Sorts by date and then cuts to the first keep events. Texts that are no date come first in
// ascending order and last in descending order, where the cut drops them first. The sort is
// stable, so events of one day stay in the order they were added.
template <typename Event>
void sort_by_date(std::vector<Event>& events, bool latest_first, std::size_t keep) {
    std::vector<std::pair<std::optional<sys_days>, Event>> keyed;
    keyed.reserve(events.size());
    // The key is worked out once per event rather than at each comparison. It is read before the
    // event's text moves, since std::move is only a cast until the pair is built.
    for (auto& e : events) keyed.emplace_back(date_key(e.date), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(), [latest_first](const auto& a, const auto& b) {
        return latest_first ? a.first > b.first : a.first < b.first;
    });
    events.clear();
    for (std::size_t i = 0; i < keyed.size() && i < keep; ++i) events.push_back(std::move(keyed[i].second));
}

}  // namespace

std::string fold_ring(std::string_view ring) {
    std::string folded(text::trim_view(ring));
    fold_ring_in_place(folded);
    return folded;
}

void fold_ring_in_place(std::string& ring) {
    const std::string_view trimmed = text::trim_view(ring);
    // The trimmed view points into ring itself, so it is copied out before ring is overwritten.
    if (trimmed.size() != ring.size()) ring = std::string(trimmed);
    // Only ASCII letters are folded; other bytes stay as they are.
    for (char& c : ring)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The lookup uses the folded text, so a ring is found only if the set holds it in the form
// fold_ring gives. An empty or blank ring is never taken.
bool ring_taken(const RingSet& rings, std::string_view ring) {
    const std::string_view trimmed = text::trim_view(ring);
    if (trimmed.empty()) return false;
    // Folded into one buffer kept between calls: a list asks this for every ringed chick.
    thread_local std::string folded;
    folded.assign(trimmed);
    fold_ring_in_place(folded);
    return rings.count(folded) > 0;
}

// The key for sorting and for picking the latest or earliest date. It reads year-first dates only:
// a time after the day, as in "2026-03-01T09:05", makes the last part fail the digit check and
// gives no key.
std::optional<sys_days> date_key(std::string_view text) {
    std::array<std::string_view, 3> p;
    if (!split3(text::trim_view(text), '-', p)) return std::nullopt;
    return make_day(p[0], p[1], p[2]);
}

// Also accepts day-first dates with slashes, so "01/03/2026" is 1 March. Reminders and countdowns
// use this wider reading, while ordering uses date_key, for which such a text has no date.
std::optional<sys_days> parse_day(std::string_view text) {
    if (auto d = date_key(text)) return d;
    std::array<std::string_view, 3> p;
    if (!split3(text::trim_view(text), '/', p)) return std::nullopt;
    return make_day(p[2], p[1], p[0]);
}

// A missing flag means open, as does any value other than 1.
bool is_closed(const Clutch& clutch) { return clutch.is_closed.value_or(0) == 1; }
bool is_closed(const ClutchListRow& clutch) { return clutch.is_closed.value_or(0) == 1; }

EggReading::EggReading(const EggTexts& e)
    : no(e.egg_no),
      lay(text::trim_view(e.lay_date)),
      start(text::trim_view(e.incubation_start)),
      expected(text::trim_view(e.expected_hatch_date)),
      hatch(text::trim_view(e.hatch_date)),
      ring(text::trim_view(e.ring_number)),
      egg_status(text::lower_latin1(text::trim_view(e.egg_status))),
      chick_status(text::lower_latin1(text::trim_view(e.bird_status))) {}

// The order decides: closed wins over any count. With three eggs, three births mean all hatched
// and two mean in progress; with no eggs and no births an open clutch is empty.
std::string status_word(bool closed, int eggs_total, int born_total) {
    if (closed) return STATUS_HISTORY;
    if (born_total > 0 && born_total == eggs_total) return STATUS_ALL_HATCHED;
    if (eggs_total > 0) return STATUS_IN_PROGRESS;
    return STATUS_EMPTY;
}

namespace {

// The rules, egg by egg, shared by every reading of a clutch: each clutch's eggs are
// walked once, whichever figures are asked.

void add_to_metrics(ClutchMetrics& m, const Egg& e) {
    // The counts are independent, so one egg can add to all three. A hatch is pending while it has
    // an expected text and no final sign, and the text is kept even if it is no date.
    if (e.counts_as_laid()) ++m.eggs_total;
    if (e.born()) ++m.born_total;
    if (e.creatable()) ++m.creatable_total;
    if (!e.expected.empty() && !e.final_for_metrics())
        m.pending_hatches.push_back({e.no, std::string(e.expected), std::string(e.ring)});
    keep_latest(m.latest_birth_date, e.hatch);
}

void finish_metrics(ClutchMetrics& m, bool closed) {
    // Ascending and uncut, so the front entry is the next hatch that list_metrics_of reads.
    if (m.pending_hatches.size() > 1) sort_by_date(m.pending_hatches, false, m.pending_hatches.size());
    m.status = status_word(closed, m.eggs_total, m.born_total);
}

// The day's reminders of an open clutch, egg by egg.
class ReminderCount {
public:
    template <class C>
    ReminderCount(const C& clutch, std::chrono::year_month_day today)
        : now_(today), clutch_lay_(parse_day(lay_date_of(clutch))) {}

    // Adds one egg to the counters in r and changes nothing in the object itself. Closed clutches
    // are not filtered here; the callers do that.
    void add(CareReminders& r, const Egg& e) const {
        // Notes alone, or a sex alone, make no egg to look after.
        if (!e.counts_as_laid() && e.start.empty() && e.expected.empty()) return;
        const auto hatch_day = parse_day(e.hatch);
        const auto expected_day = parse_day(e.expected);
        // The egg's age runs from its own lay date, then its incubation start, then the clutch's
        // lay date. An unreadable text falls through to the next just as a missing one does.
        auto start_day = parse_day(e.lay);
        if (!start_day) start_day = parse_day(e.start);
        if (!start_day) start_day = clutch_lay_;
        // Here a hatch text must be a readable date to end the reminders, unlike
        // final_for_metrics, where any hatch text will do.
        const bool done = hatch_day.has_value() || in(FINAL_EGG_REMINDERS, e.egg_status) ||
                          in(FINAL_CHICK_REMINDERS, e.chick_status);
        if (!done && expected_day == now_) ++r.hatching_today;
        if (!done && start_day) {
            const int age = days_between(*start_day, now_);
            // Laid on 1 March, an egg is due on 6, 7 and 8 March, at ages 5 to 7.
            if (age >= 5 && age <= 7) ++r.candling_due;
        }
        // Kept apart from done, which a readable hatch date has already set. Only "nasceu" counts,
        // so chicks marked "retido" or "vendido" give no ringing reminder. Hatched on 1 March, a
        // chick is due from 8 to 11 March.
        if (e.chick_status == "nasceu" && hatch_day && e.ring.empty()) {
            const int age = days_between(*hatch_day, now_);
            if (age >= 7 && age <= 10) ++r.ringing_due;
        }
    }

private:
    sys_days now_;
    std::optional<sys_days> clutch_lay_;
};

// Ready to be registered as a bird but with a ring not yet in the set. As creatable() demands a
// ring, a chick without one is left out here.
bool pending_chick(const Egg& e, const RingSet& rings) { return e.creatable() && !ring_taken(rings, e.ring); }

template <class C>
ClutchMetrics metrics_of(const C& clutch) {
    ClutchMetrics m;
    for_each_egg(clutch, [&](const EggTexts& t) { add_to_metrics(m, Egg(t)); });
    finish_metrics(m, is_closed(clutch));
    return m;
}

template <class C>
CareReminders reminders_of(const C& clutch, std::chrono::year_month_day today) {
    CareReminders r;
    // A closed clutch keeps the default counters and its eggs are not read.
    if (is_closed(clutch)) return r;
    const ReminderCount count(clutch, today);
    for_each_egg(clutch, [&](const EggTexts& t) { count.add(r, Egg(t)); });
    return r;
}

template <class C>
std::vector<PendingChick> pending_of(const C& clutch, const RingSet& rings) {
    std::vector<PendingChick> out;
    for_each_egg(clutch, [&](const EggTexts& t) {
        const Egg e(t);
        if (pending_chick(e, rings)) out.push_back({e.no, std::string(e.ring), std::string(e.hatch)});
    });
    return out;
}

}  // namespace

ClutchMetrics get_clutch_metrics(const Clutch& clutch) { return metrics_of(clutch); }
ClutchMetrics get_clutch_metrics(const ClutchListRow& clutch) { return metrics_of(clutch); }

CareReminders get_clutch_reproduction_alerts(const Clutch& clutch, std::chrono::year_month_day today) {
    return reminders_of(clutch, today);
}
CareReminders get_clutch_reproduction_alerts(const ClutchListRow& clutch, std::chrono::year_month_day today) {
    return reminders_of(clutch, today);
}

std::string alert_badges(const CareReminders& reminders) {
    std::string out;
    const auto add = [&out](const char* word, int n) {
        // Zero counts leave no trace, and a count of one shows the word alone. One hatching and
        // two ringings give "Nasce hoje · Anilhar 2".
        if (n <= 0) return;
        if (!out.empty()) out += " · ";
        out += word;
        if (n > 1) out += fmt::format(" {}", n);
    };
    add("Nasce hoje", reminders.hatching_today);
    add("Ovoscopia", reminders.candling_due);
    add("Anilhar", reminders.ringing_due);
    return out;
}

// No value gives a dash, -2 gives "Atrasada 2d", 0 and 1 have their own words, and 5 gives "5d".
std::string hatch_hint(std::optional<int> days_to_hatch) {
    if (!days_to_hatch) return "—";
    const int d = *days_to_hatch;
    if (d < 0) return fmt::format("Atrasada {}d", -d);
    if (d == 0) return "Hoje";
    if (d == 1) return "Amanhã";
    return fmt::format("{}d", d);
}

std::vector<PendingChick> pending_creation(const Clutch& clutch, const RingSet& rings) {
    return pending_of(clutch, rings);
}
std::vector<PendingChick> pending_creation(const ClutchListRow& clutch, const RingSet& rings) {
    return pending_of(clutch, rings);
}

// The first match wins, so the order of the checks is the priority: work on chicks, then today's
// egg reminders, then lateness, then the plain status. A closed clutch with an unregistered chick
// is therefore still tagged as pending creation.
std::string visual_tag(const ClutchListMetrics& m) {
    if (m.reminders.ringing_due > 0) return TAG_PENDING_CREATION;
    if (!m.pending_creation.empty()) return TAG_PENDING_CREATION;
    if (m.reminders.hatching_today > 0) return TAG_HATCHING_SOON;
    if (m.reminders.candling_due > 0) return TAG_HATCHING_SOON;
    if (m.days_to_hatch && *m.days_to_hatch < 0 && !m.pending_hatches.empty()) return TAG_OVERDUE;
    // Up to three days ahead counts as soon; at four days the status decides.
    if (m.days_to_hatch && *m.days_to_hatch >= 0 && *m.days_to_hatch <= 3) return TAG_HATCHING_SOON;
    if (m.status == STATUS_ALL_HATCHED || m.status == STATUS_HISTORY) return TAG_CLOSED;
    if (m.status == STATUS_IN_PROGRESS) return TAG_ACTIVE;
    return TAG_EMPTY;
}

namespace {

// Gathers all figures in one walk over the eggs. The steps after it depend on each other:
// finish_metrics sorts before the front is read, the countdown comes before the hint, and
// visual_tag goes last because it reads the reminders, lists, countdown and status.
template <class C>
ClutchListMetrics list_metrics_of(const C& clutch, std::chrono::year_month_day today, const RingSet& rings) {
    ClutchListMetrics m;
    const bool closed = is_closed(clutch);
    const ReminderCount reminders(clutch, today);
    for_each_egg(clutch, [&](const EggTexts& t) {
        const Egg e(t);
        add_to_metrics(m, e);
        if (pending_chick(e, rings)) m.pending_creation.push_back({e.no, std::string(e.ring), std::string(e.hatch)});
        // Chicks awaiting creation are listed for closed clutches too; only the reminders and the
        // countdown stop at closing.
        if (!closed) reminders.add(m.reminders, e);
    });
    finish_metrics(m, closed);
    if (!m.pending_hatches.empty()) m.next_hatch_date = m.pending_hatches.front().date;
    if (!closed) {
        // With today 1 March and the next hatch on 4 March this gives 3. If the front text is no
        // date, there is no countdown, even when later entries can be read.
        if (const auto day = parse_day(m.next_hatch_date)) m.days_to_hatch = days_between(sys_days{today}, *day);
    }
    m.hatch_hint = hatch_hint(m.days_to_hatch);
    m.alert_badges = alert_badges(m.reminders);
    m.visual_tag = visual_tag(m);
    return m;
}

}  // namespace

ClutchListMetrics get_clutch_list_metrics(const Clutch& clutch, std::chrono::year_month_day today,
                                          const RingSet& rings) {
    return list_metrics_of(clutch, today, rings);
}
ClutchListMetrics get_clutch_list_metrics(const ClutchListRow& clutch, std::chrono::year_month_day today,
                                          const RingSet& rings) {
    return list_metrics_of(clutch, today, rings);
}

namespace {

// Adds up a pair's clutches, and builds the three event lists only when with_events is set. The
// active_ figures repeat the sums for open clutches alone.
template <class C>
PairActivity pair_activity(const std::vector<C>& clutches, const RingSet& rings, bool with_events) {
    PairActivity a;
    std::vector<PairEvent> upcoming;
    std::vector<PairEvent> births;
    std::vector<TimelineEvent> timeline;
    for (const C& clutch : clutches) {
        ClutchMetrics m;
        int pending = 0;
        for_each_egg(clutch, [&](const EggTexts& t) {
            const Egg e(t);
            add_to_metrics(m, e);
            if (pending_chick(e, rings)) ++pending;
        });
        const bool open = !is_closed(clutch);
        finish_metrics(m, !open);
        const std::int64_t id = clutch.id.value_or(0);
        const std::string lay(text::trim_view(lay_date_of(clutch)));

        ++a.clutches_total;
        a.eggs_total += m.eggs_total;
        a.born_total += m.born_total;
        a.creatable_total += m.creatable_total;
        a.pending_creation_total += pending;
        if (open) {
            // An open clutch that is empty or fully hatched is not counted as open here, yet its
            // eggs still go into the active sums below.
            if (m.status == STATUS_IN_PROGRESS) ++a.open_clutches;
            a.active_eggs_total += m.eggs_total;
            a.active_born_total += m.born_total;
            a.active_creatable_total += m.creatable_total;
            a.active_pending_creation_total += pending;
            keep_latest(a.active_last_birth_date, m.latest_birth_date);
        }
        keep_latest(a.last_clutch_date, lay);
        keep_latest(a.last_birth_date, m.latest_birth_date);
        for (const auto& p : m.pending_hatches) {
            // Pending hatches of closed clutches count for the overall date but not for the active
            // one.
            keep_earliest(a.next_hatch_date, p.date);
            if (open) keep_earliest(a.active_next_hatch_date, p.date);
        }
        // The totals end here, which spares the second walk over the eggs and the building of
        // event texts.
        if (!with_events) continue;

        if (!lay.empty())
            timeline.push_back({lay, "postura", fmt::format("{} • Postura #{} iniciada", lay, id), id});
        for (const auto& p : m.pending_hatches) {
            upcoming.push_back({p.date, fmt::format("Postura #{} • Ovo {} • {}", id, p.egg_no, p.date), id});
            timeline.push_back({p.date, "previsao",
                                fmt::format("{} • Previsão de eclosão • Postura #{} • Ovo {}", p.date, id, p.egg_no),
                                id});
        }
        // A second walk, because the forecasts above need the sorted list that finish_metrics
        // leaves after the first. The order of adding also settles ties in the timeline: lay,
        // forecasts, then births and created birds.
        for_each_egg(clutch, [&](const EggTexts& t) {
            const Egg e(t);
            if (!e.hatch.empty()) {
                births.push_back(
                    {std::string(e.hatch), fmt::format("Postura #{} • Filho {} • {}", id, e.no, e.hatch), id});
                timeline.push_back({std::string(e.hatch), "nascimento",
                                    fmt::format("{} • Nascimento • Postura #{} • Filho {}", e.hatch, id, e.no), id});
            }
            if (ring_taken(rings, e.ring)) {
                // The created event has no date of its own here, so it borrows the hatch date,
                // then the expected date, then the clutch's lay date. With none of them there is
                // no event.
                const std::string_view date = !e.hatch.empty() ? e.hatch : !e.expected.empty() ? e.expected
                                                                                               : std::string_view(lay);
                if (!date.empty())
                    timeline.push_back({std::string(date), "criado",
                                        fmt::format("{} • Ave criada no sistema • {} • Postura #{}", date, e.ring, id),
                                        id});
            }
        });
    }
    if (with_events) {
        // The nearest five hatches, the latest five births and the latest fourteen timeline
        // entries are kept. The cut comes after all clutches are in, so it applies to the pair and
        // not to each clutch.
        sort_by_date(upcoming, false, 5);
        sort_by_date(births, true, 5);
        sort_by_date(timeline, true, 14);
        a.upcoming_hatches = std::move(upcoming);
        a.recent_births = std::move(births);
        a.timeline = std::move(timeline);
    }
    return a;
}

}  // namespace

template <class C>
PairActivity get_pair_activity(const std::vector<C>& clutches, const RingSet& rings) {
    return pair_activity(clutches, rings, true);
}
template <class C>
PairActivity get_pair_totals(const std::vector<C>& clutches, const RingSet& rings) {
    return pair_activity(clutches, rings, false);
}
// The templates are defined in this source file, so other files can link only to the types
// instantiated here; a new clutch type needs its own lines.
template PairActivity get_pair_activity<Clutch>(const std::vector<Clutch>&, const RingSet&);
template PairActivity get_pair_activity<ClutchListRow>(const std::vector<ClutchListRow>&, const RingSet&);
template PairActivity get_pair_totals<Clutch>(const std::vector<Clutch>&, const RingSet&);
template PairActivity get_pair_totals<ClutchListRow>(const std::vector<ClutchListRow>&, const RingSet&);

namespace {

// Gives the list figures as plain counts, without storing pending hatches or chicks. The egg rules
// must stay in step with add_to_metrics and list_metrics_of, or a digest and a full reading of the
// same clutch would disagree.
template <class C>
ClutchDigest digest_of(const C& clutch, std::chrono::year_month_day today, const RingSet& rings) {
    ClutchDigest d;
    d.closed = is_closed(clutch);
    d.lay_date = text::trim_view(lay_date_of(clutch));
    for_each_egg(clutch, [&](const EggTexts& t) {
        const Egg e(t);
        if (e.counts_as_laid()) ++d.eggs_total;
        if (e.born()) ++d.born_total;
        if (pending_chick(e, rings)) ++d.pending_creation;
        // Counts hatch texts only, while born_total also takes a birth known from its status word
        // alone.
        if (!e.hatch.empty()) ++d.hatched_eggs;
        keep_latest(d.latest_birth_date, e.hatch);
        // The first pending hatch of the stable sort by date: the first in egg
        // order among those with the smallest key (a text that is no date first).
        if (!e.expected.empty() && !e.final_for_metrics()) {
            // The flag lets the first pending egg in without a comparison; after that only a
            // strictly smaller key replaces it. Expected dates of 9, 7 and 7 March leave the
            // second egg's text.
            if (!d.has_pending_hatches || date_key(e.expected) < date_key(d.next_hatch_date))
                d.next_hatch_date = e.expected;
            d.has_pending_hatches = true;
        }
    });
    d.in_progress = status_word(d.closed, d.eggs_total, d.born_total) == STATUS_IN_PROGRESS;
    if (!d.closed) {
        // Negative when the hatch is overdue; left unset for a closed clutch or an unreadable
        // date.
        if (const auto day = parse_day(d.next_hatch_date)) d.days_to_hatch = days_between(sys_days{today}, *day);
    }
    return d;
}

}  // namespace

ClutchDigest get_clutch_digest(const Clutch& clutch, std::chrono::year_month_day today, const RingSet& rings) {
    return digest_of(clutch, today, rings);
}
ClutchDigest get_clutch_digest(const ClutchListRow& clutch, std::chrono::year_month_day today, const RingSet& rings) {
    return digest_of(clutch, today, rings);
}

// Folds one clutch into the pair's running figures, so it must be called once per clutch; a
// repeated call would count the eggs again.
void add_clutch(PairDigest& pair, const ClutchDigest& clutch) {
    pair.eggs_total += clutch.eggs_total;
    pair.born_total += clutch.born_total;
    if (!clutch.closed && clutch.in_progress) ++pair.open_clutches;
    // Capped at five, the number of births that pair_activity keeps: 4 so far and 3 more give 5.
    // Capping at each step ends the same as capping once, because the counts never fall.
    pair.recent_births = std::min(5, pair.recent_births + clutch.hatched_eggs);
    keep_latest(pair.last_clutch_date, clutch.lay_date);
    keep_latest(pair.last_birth_date, clutch.latest_birth_date);
}

}  // namespace tavrelin::clutch_analysis
