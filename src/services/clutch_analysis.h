#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "models/clutch.h"
#include "models/clutch_list_row.h"

// What the egg grid of a clutch means for the screens: figures, status word,
// hatches still due, care reminders, list tag, and a pair's breeding activity.
// Pure functions: they read the records they are given, never the database or
// the clock, so alerts, exports and pages share one set of rules. Each takes a
// whole record (Clutch) or a list row (ClutchListRow), read by the same rules.
namespace tavrelin::clutch_analysis {

inline constexpr const char* STATUS_HISTORY = "Histórico";
inline constexpr const char* STATUS_ALL_HATCHED = "Fechada";
inline constexpr const char* STATUS_IN_PROGRESS = "Em curso";
inline constexpr const char* STATUS_EMPTY = "Vazia";

inline constexpr const char* TAG_PENDING_CREATION = "pending_creation";
inline constexpr const char* TAG_HATCHING_SOON = "hatching_soon";
inline constexpr const char* TAG_OVERDUE = "overdue";
inline constexpr const char* TAG_CLOSED = "closed";
inline constexpr const char* TAG_ACTIVE = "active";
inline constexpr const char* TAG_EMPTY = "empty";

// Rings of the live birds of the species, of any status, each passed through
// fold_ring. The ring test is "trimmed, A to Z folded" like the bird
// repository's, so accented capitals stay distinct.
using RingSet = std::unordered_set<std::string>;

std::string fold_ring(std::string_view ring);
// The same, on the text itself (no new text when it needs no trimming).
void fold_ring_in_place(std::string& ring);
// A blank ring is never taken.
bool ring_taken(const RingSet& rings, std::string_view ring);

// Sort key of a date text: the trimmed "YYYY-M-D" date, else no value (which
// sorts before every date and is never later than anything).
std::optional<std::chrono::sys_days> date_key(std::string_view text);
// Day reading for reminders and days to hatch: "YYYY-M-D", else "D/M/YYYY".
std::optional<std::chrono::sys_days> parse_day(std::string_view text);

// Closed means is_closed is 1; anything else is an open clutch.
bool is_closed(const Clutch& clutch);
bool is_closed(const ClutchListRow& clutch);

// What the rules read of one egg, whichever record holds it; a NULL text is empty.
struct EggTexts {
    std::int64_t egg_no = 0;
    std::string_view lay_date, incubation_start, expected_hatch_date, hatch_date, ring_number, egg_status,
        bird_status;
};

inline std::string_view text_of(const Text& t) { return t ? std::string_view(*t) : std::string_view(); }
inline std::string_view lay_date_of(const Clutch& c) { return text_of(c.lay_date); }
inline std::string_view lay_date_of(const ClutchListRow& c) { return c.text(c.lay_date); }

template <class F>
void for_each_egg(const Clutch& c, F&& f) {
    for (const ClutchEgg& e : c.eggs)
        f(EggTexts{e.egg_no, text_of(e.lay_date), text_of(e.incubation_start), text_of(e.expected_hatch_date),
                   text_of(e.hatch_date), text_of(e.ring_number), text_of(e.egg_status), text_of(e.bird_status)});
}
template <class F>
void for_each_egg(const ClutchListRow& c, F&& f) {
    for (const ClutchListEgg& e : c.eggs)
        f(EggTexts{e.egg_no, c.text(e.lay_date), c.text(e.incubation_start), c.text(e.expected_hatch_date),
                   c.text(e.hatch_date), c.text(e.ring_number), c.text(e.egg_status), c.text(e.bird_status)});
}

// One egg as the rules read it: its texts trimmed (views into the record, so it lives no
// longer than the record) and its statuses lowercased.
struct EggReading {
    std::int64_t no = 0;
    std::string_view lay, start, expected, hatch, ring;
    std::string egg_status, chick_status;

    explicit EggReading(const EggTexts& e);
    // A filled row: a lay date, hatch date, ring, egg status or chick status.
    bool counts_as_laid() const {
        return !lay.empty() || !hatch.empty() || !ring.empty() || !egg_status.empty() || !chick_status.empty();
    }
};

struct PendingHatch {
    std::int64_t egg_no = 0;
    std::string date;         // the expected hatch date
    std::string ring_number;  // empty when none
};

struct ClutchMetrics {
    int eggs_total = 0;
    int born_total = 0;
    std::string status;
    int creatable_total = 0;
    std::vector<PendingHatch> pending_hatches;  // earliest first, ties in egg order
    std::string latest_birth_date;
};

ClutchMetrics get_clutch_metrics(const Clutch& clutch);
ClutchMetrics get_clutch_metrics(const ClutchListRow& clutch);
// "Histórico", "Fechada", "Em curso" or "Vazia".
std::string status_word(bool closed, int eggs_total, int born_total);

// The day's care reminders of one clutch; a closed clutch has none.
struct CareReminders {
    int hatching_today = 0;
    int candling_due = 0;
    int ringing_due = 0;
};

CareReminders get_clutch_reproduction_alerts(const Clutch& clutch, std::chrono::year_month_day today);
CareReminders get_clutch_reproduction_alerts(const ClutchListRow& clutch, std::chrono::year_month_day today);
// "Nasce hoje", "Ovoscopia", "Anilhar" joined by " · ", each count above 1
// after a blank; empty when nothing is due.
std::string alert_badges(const CareReminders& reminders);

// "—", "Atrasada {n}d", "Hoje", "Amanhã" or "{n}d".
std::string hatch_hint(std::optional<int> days_to_hatch);

// A hatched, ringed chick whose ring no live bird holds yet.
struct PendingChick {
    std::int64_t egg_no = 0;
    std::string ring_number;
    std::string hatch_date;
};

std::vector<PendingChick> pending_creation(const Clutch& clutch, const RingSet& rings);
std::vector<PendingChick> pending_creation(const ClutchListRow& clutch, const RingSet& rings);

struct ClutchListMetrics : ClutchMetrics {
    std::string next_hatch_date;  // of the first pending hatch, empty when none
    // Whole days from today to next_hatch_date, negative when past. No value when
    // there is no date, it does not read as a day, or the clutch is closed: a
    // closed clutch is history and raises no hatch alert anywhere.
    std::optional<int> days_to_hatch;
    std::string hatch_hint;
    std::vector<PendingChick> pending_creation;
    CareReminders reminders;
    std::string alert_badges;
    std::string visual_tag;
};

ClutchListMetrics get_clutch_list_metrics(const Clutch& clutch, std::chrono::year_month_day today,
                                          const RingSet& rings);
ClutchListMetrics get_clutch_list_metrics(const ClutchListRow& clutch, std::chrono::year_month_day today,
                                          const RingSet& rings);
// The clutch list tag, from the other fields of the list metrics.
std::string visual_tag(const ClutchListMetrics& metrics);

struct PairEvent {
    std::string date;
    std::string label;
    std::int64_t clutch_id = 0;
};

struct TimelineEvent {
    std::string date;
    std::string type;  // "postura", "previsao", "nascimento" or "criado"
    std::string label;
    std::int64_t clutch_id = 0;
};

struct PairActivity {
    int clutches_total = 0;
    int eggs_total = 0;
    int born_total = 0;
    int creatable_total = 0;
    // Chicks whose ring no live bird holds yet: what is still to create.
    int pending_creation_total = 0;
    int open_clutches = 0;  // open clutches whose status word is "Em curso"
    int active_eggs_total = 0;
    int active_born_total = 0;
    int active_creatable_total = 0;
    int active_pending_creation_total = 0;
    std::string last_clutch_date;
    std::string last_birth_date;
    std::string active_last_birth_date;
    std::string next_hatch_date;
    std::string active_next_hatch_date;
    std::vector<PairEvent> upcoming_hatches;  // earliest first, at most 5
    std::vector<PairEvent> recent_births;     // latest first, at most 5
    std::vector<TimelineEvent> timeline;      // latest first, at most 14
};

// The live clutches of one pair, newest first, as the clutch list gives them
// (Clutch or ClutchListRow).
template <class C = Clutch>
PairActivity get_pair_activity(const std::vector<C>& clutches, const RingSet& rings);
// The same figures without the three event lists, which cost most of it.
template <class C = Clutch>
PairActivity get_pair_totals(const std::vector<C>& clutches, const RingSet& rings);

// The few figures of one clutch that a species-wide summary reads, by the same
// rules as get_clutch_list_metrics and get_pair_activity but without the
// labels, reminders and tag those build: over thousands of clutches the
// formatting costs more than the counting.
struct ClutchDigest {
    bool closed = false;
    std::string lay_date;  // trimmed
    int eggs_total = 0;
    int born_total = 0;
    bool in_progress = false;  // status word "Em curso"
    bool has_pending_hatches = false;
    std::string next_hatch_date;
    std::optional<int> days_to_hatch;
    int pending_creation = 0;
    std::string latest_birth_date;
    int hatched_eggs = 0;  // eggs with a hatch date
};

ClutchDigest get_clutch_digest(const Clutch& clutch, std::chrono::year_month_day today, const RingSet& rings);
ClutchDigest get_clutch_digest(const ClutchListRow& clutch, std::chrono::year_month_day today, const RingSet& rings);

// The figures of get_pair_activity that come from the digests, with the
// pair's clutches added newest first as the clutch list gives them.
struct PairDigest {
    int eggs_total = 0;
    int born_total = 0;
    int open_clutches = 0;
    int recent_births = 0;  // at most 5, as the list of recent births
    std::string last_clutch_date;
    std::string last_birth_date;
};

void add_clutch(PairDigest& pair, const ClutchDigest& clutch);

}  // namespace tavrelin::clutch_analysis
