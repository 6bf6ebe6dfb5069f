/*
 * Stores the clutches of a breeding pair, closes them and turns their ringed chicks into bird
 * records. Editor data arrives as text; create and update check its dates, then build the stored
 * record inside a transaction through clutch_fields and normalize_eggs. Update, close and the
 * separate chick creation meet in create_chicks, which works on the caller's connection so that
 * its ring tests and inserts belong to the same transaction. The results leave the transaction
 * first, and the event bus is told afterwards. The analysis calls at the end only supply today's
 * date, the live rings or the clutch list to the pure rules.
 */
#include "services/clutch_service.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "core/clock.h"
#include "core/domain_error.h"
#include "core/events.h"
#include "services/bird_rules.h"
#include "shared/text/text.h"
#include "shared/validation/validation.h"

namespace tavrelin {

using validation::clean_text;

namespace {

// Shared by normalize_eggs and check_dates, so the rows whose dates are checked are exactly the
// rows that are kept.
constexpr std::size_t GRID_SIZE = 8;

// Chick statuses whose ringed egg becomes a bird record.
constexpr std::array<std::string_view, 3> CHICK_STATUSES = {"nasceu", "retido", "vendido"};

// Trimmed and lowercased, so " Nasceu " and "nasceu" compare equal. Words compared with the result
// must be written in lower case.
std::string status_word(const Text& value) { return text::lower_latin1(clean_text(value)); }

// Expects a word already passed through status_word: the comparison is exact, so "Nasceu" with its
// capital would give false.
bool makes_chick(const std::string& status) {
    for (std::string_view word : CHICK_STATUSES)
        if (status == word) return true;
    return false;
}

std::string text_of(const Text& value) { return value.value_or(""); }

// Every egg marked "Nasceu" must carry a ring before its clutch becomes history.
void validate_can_close(const std::vector<ClutchEgg>& eggs) {
    // Gathers all the egg numbers before refusing, so the breeder sees the whole list at once:
    // eggs 2 and 5 without rings give "2, 5". Only "nasceu" is held to this; an egg marked
    // "retido" or "vendido" without a ring passes and simply yields no bird.
    std::string missing;
    for (const ClutchEgg& egg : eggs) {
        if (status_word(egg.bird_status) != "nasceu" || !clean_text(egg.ring_number).empty()) continue;
        if (!missing.empty()) missing += ", ";
        missing += std::to_string(egg.egg_no);
    }
    if (!missing.empty())
        throw DomainError(
            "Não é possível fechar a postura. Existem aves com estado \"Nasceu\" e sem anilha definida nos "
            "ovos: " +
            missing + ".");
}

// A failed table check (an egg sex the table does not know, say) reaches the
// user as a sentence; the transaction has rolled back by then.
template <class F>
auto with_save_sentence(const char* failure, F&& save) {
    try {
        return save();
    } catch (const SQLite::Exception& e) {
        // SQLite keeps the primary code in the low byte of an extended one: a failed CHECK is 275,
        // and 275 & 0xFF is 19, SQLITE_CONSTRAINT. Without the mask an extended code would miss
        // the comparison. Other database errors go on unchanged, since the sentence would hide
        // their cause.
        if ((e.getErrorCode() & 0xFF) != SQLITE_CONSTRAINT) throw;
        throw DomainError(failure);
    }
}

// Builds the record without an id: create_clutch passes it on so, while update_clutch sets the id
// afterwards. The species comes from the caller, not from the data, which is how an update moves a
// clutch into the current species.
Clutch clutch_fields(const ClutchData& data, std::int64_t species) {
    Clutch c;
    c.collection_id = species;
    c.pair_id = data.pair_id;
    c.reg_number = clean_text(data.reg_number);
    c.viveiro_no = clean_text(data.viveiro_no);
    c.ninhada_no = clean_text(data.ninhada_no);
    c.lay_date = clean_text(data.lay_date);
    c.incubation_days = ClutchService::incubation_days(data.incubation_days);
    c.is_closed = data.is_closed ? 1 : 0;
    c.notes = clean_text(data.notes);
    // Needs lay_date and incubation_days set above: both are dereferenced here, and the eggs are
    // filled from the cleaned values rather than the typed ones.
    c.eggs = ClutchService::normalize_eggs(data.eggs, *c.lay_date, *c.incubation_days);
    return c;
}

}  // namespace

// The egg number is not carried over: a row's place in the vector stands for it, and
// normalize_eggs numbers the rows again from 1. Callers must therefore keep the rows in egg order.
// A NULL text becomes an empty one.
ClutchEggData ClutchEggData::from_egg(const ClutchEgg& egg) {
    ClutchEggData d;
    d.lay_date = text_of(egg.lay_date);
    d.incubation_start = text_of(egg.incubation_start);
    d.expected_hatch_date = text_of(egg.expected_hatch_date);
    d.hatch_date = text_of(egg.hatch_date);
    d.ring_number = text_of(egg.ring_number);
    d.sex = text_of(egg.sex);
    d.egg_status = text_of(egg.egg_status);
    d.bird_status = text_of(egg.bird_status);
    d.notes = text_of(egg.notes);
    return d;
}

ClutchData ClutchData::from_clutch(const Clutch& clutch) {
    ClutchData d;
    d.pair_id = clutch.pair_id;
    d.reg_number = text_of(clutch.reg_number);
    d.viveiro_no = text_of(clutch.viveiro_no);
    d.ninhada_no = text_of(clutch.ninhada_no);
    d.lay_date = text_of(clutch.lay_date);
    // A clutch stored without a length gives a blank text, which incubation_days reads as the
    // default of 18 when the data is saved again.
    d.incubation_days = clutch.incubation_days ? std::to_string(*clutch.incubation_days) : "";
    d.is_closed = clutch_analysis::is_closed(clutch);
    d.notes = text_of(clutch.notes);
    for (const ClutchEgg& egg : clutch.eggs) d.eggs.push_back(ClutchEggData::from_egg(egg));
    return d;
}

// bird_service_ is built from the members, not from the parameters, which have been moved from by
// then. This relies on bird_service_ being declared last in the class, because members are
// initialised in declaration order. The event bus is held by reference and must outlive the
// service.
ClutchService::ClutchService(ClutchRepository repository, PairRepository pair_repository,
                             BirdRepository bird_repository, EventBus& event_bus, SpeciesGetter context_getter)
    : repository_(std::move(repository)),
      pair_repository_(std::move(pair_repository)),
      bird_repository_(std::move(bird_repository)),
      event_bus_(event_bus),
      context_getter_(std::move(context_getter)),
      bird_service_(bird_repository_, event_bus_, context_getter_) {}

// ---- grid -------------------------------------------------------------------------

std::string ClutchService::add_days(const std::string& value, std::int64_t days) {
    // Month ends and leap years come from the calendar types: "2024-2-20" plus 18 days gives
    // "2024-03-09". A negative count goes back in time.
    const auto day = clutch_analysis::date_key(value);
    if (!day) return "";
    // Only sums that stay within the years 1 to 9999, the dates the program
    // writes and reads back; bounding first keeps the day count from overflowing.
    using std::chrono::sys_days;
    constexpr sys_days FIRST{std::chrono::year{1} / 1 / 1};
    constexpr sys_days LAST{std::chrono::year{9999} / 12 / 31};
    // Compares the count with the distance left to either end instead of adding first. From
    // 9999-12-30 one day is accepted and two give an empty text.
    if (days > (LAST - *day).count() || days < (FIRST - *day).count()) return "";
    return validation::format_iso_date(std::chrono::year_month_day{*day + std::chrono::days{days}});
}

std::optional<std::int64_t> ClutchService::read_incubation_days(const std::string& value) {
    const std::string trimmed = clean_text(value);
    std::string_view text = trimmed;
    // std::from_chars takes neither blanks nor a leading plus, hence the trimming and this step.
    // Only one sign is removed, so "+21" reads as 21 while "++21" is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t days = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), days);
    // The whole text must be used up: "21.5" stops at the point and gives no value, as does a
    // number too large for 64 bits.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (days < MIN_INCUBATION_DAYS || days > MAX_INCUBATION_DAYS) return std::nullopt;
    return days;
}

// An unusable value is replaced, not refused, so a save goes through with the default. A caller
// that must tell a typed 18 from the fallback needs read_incubation_days.
std::int64_t ClutchService::incubation_days(const std::string& value) {
    return read_incubation_days(value).value_or(DEFAULT_INCUBATION_DAYS);
}

// Builds eight rows whatever the input length, numbered by position. With a clutch laid on
// 2024-03-01 and 18 days, a row holding only a ring gets that lay date, the same incubation start
// and 2024-03-19 as expected hatch date. A blank row keeps blank dates, so unused places in the
// grid do not look like eggs.
std::vector<ClutchEgg> ClutchService::normalize_eggs(const std::vector<ClutchEggData>& eggs,
                                                     const std::string& lay_date, std::int64_t incubation_days) {
    const std::string clutch_lay = clean_text(lay_date);
    std::vector<ClutchEgg> grid;
    grid.reserve(GRID_SIZE);
    for (std::size_t i = 0; i < GRID_SIZE; ++i) {
        const ClutchEggData given = i < eggs.size() ? eggs[i] : ClutchEggData{};
        ClutchEgg egg;
        egg.egg_no = static_cast<std::int64_t>(i + 1);
        std::string lay = clean_text(given.lay_date);
        std::string start = clean_text(given.incubation_start);
        std::string expected = clean_text(given.expected_hatch_date);
        const std::string hatch = clean_text(given.hatch_date);
        const std::string ring = clean_text(given.ring_number);
        const std::string typed_sex = clean_text(given.sex);
        const std::string sex = typed_sex.empty() ? std::string("U") : typed_sex;
        const std::string egg_status = clean_text(given.egg_status);
        const std::string bird_status = clean_text(given.bird_status);
        const std::string notes = clean_text(given.notes);

        // Decides whether the row is an egg at all, before anything is filled in. Sex counts only
        // when it differs from "U", because a blank sex has just been turned into "U" and would
        // otherwise make all eight rows count.
        const bool holds_data = !lay.empty() || !start.empty() || !expected.empty() || !hatch.empty() ||
                                !ring.empty() || !egg_status.empty() || !bird_status.empty() || !notes.empty() ||
                                sex != "U";
        // The order matters: the lay date feeds the start, and the start feeds the expected date.
        // A start typed later than the lay date therefore moves the expected hatch with it.
        if (holds_data && lay.empty()) lay = clutch_lay;
        if (!lay.empty() && start.empty()) start = lay;
        // Only a blank date is worked out. Once stored and loaded back into the editor it counts
        // as given, so changing the clutch's lay date or incubation length does not move it unless
        // it is cleared first. A start that is not a "YYYY-M-D" date leaves it blank.
        if (!start.empty() && expected.empty()) expected = add_days(start, incubation_days);

        egg.lay_date = lay;
        egg.incubation_start = start;
        egg.expected_hatch_date = expected;
        egg.hatch_date = hatch;
        egg.ring_number = ring;
        egg.sex = sex;
        egg.egg_status = egg_status;
        egg.bird_status = bird_status;
        egg.notes = notes;
        grid.push_back(std::move(egg));
    }
    return grid;
}

// ---- rules ------------------------------------------------------------------------

Pair ClutchService::checked_pair(sql::Connection& conn, Id pair_id, std::int64_t species) const {
    // Id 0 is treated like no choice, so both get the request to choose a pair rather than the
    // message about an invalid one.
    if (!pair_id || *pair_id == 0) throw DomainError("Seleciona um casal.");
    std::optional<Pair> pair = pair_repository_.get_by_id(conn, *pair_id);
    // A pair of another species is refused with the same words as one that does not exist.
    if (!pair || pair->collection_id != species) throw DomainError("Casal inválido para esta aba.");
    return *pair;
}

// On the write's connection, which holds the write lock, so no other clutch
// can open between this read and the write. The pair is of the current
// species, and so are its clutches.
void ClutchService::ensure_no_other_active_clutch(sql::Connection& conn, std::int64_t pair_id,
                                                  Id exclude_id) const {
    for (const std::int64_t other : repository_.list_open_clutch_ids(conn, pair_id)) {
        // The clutch being saved may itself be in the list of open ones, so an update leaves it
        // out. A create passes no id, and then one open clutch is enough to refuse.
        if (exclude_id && other == *exclude_id) continue;
        throw DomainError(fmt::format(
            "Este casal já tem uma postura ativa (#{}). Fecha ou arquiva a postura atual antes de criares outra.",
            other));
    }
}

// On the caller's connection, so the ring test sees the chicks made a moment
// earlier (two eggs given one ring make one bird) and the whole set commits or
// rolls back with the clutch. A bird of any status holding the ring counts: a
// chick sold since is not made again.
std::vector<std::string> ClutchService::create_chicks(sql::Connection& conn, const Clutch& clutch,
                                                      std::int64_t species) const {
    // update_clutch has already checked the pair, but close_clutch and create_birds_from_clutch
    // have not. For close_clutch this is also the point where a clutch whose pair belongs to
    // another species is stopped.
    const Pair pair = checked_pair(conn, clutch.pair_id, species);
    const std::optional<Bird> male = bird_repository_.get_by_id(conn, pair.male_bird_id.value_or(0));
    const std::optional<Bird> female = bird_repository_.get_by_id(conn, pair.female_bird_id.value_or(0));

    const std::string male_species = male ? clean_text(male->species) : "";
    const std::string female_species = female ? clean_text(female->species) : "";
    // The mother's species comes first and the father's fills in when hers is blank or she is not
    // found. With neither known it stays empty.
    const std::string chick_species = !female_species.empty() ? female_species : male_species;
    const std::string male_mutation = male ? clean_text(male->mutation_visual) : "";
    const std::string female_mutation = female ? clean_text(female->mutation_visual) : "";
    std::string chick_mutation = !female_mutation.empty() ? female_mutation : male_mutation;
    // With both mutations known the father's is written first: "A" and "B" give "A × B". With one
    // known the chick takes that one alone.
    if (!male_mutation.empty() && !female_mutation.empty())
        chick_mutation = male_mutation + " × " + female_mutation;

    const std::int64_t pair_id = *pair.id;
    // The id must be on the clutch before this call, which is why update_clutch sets it on the
    // rebuilt record first; otherwise the names and origins would carry 0.
    const std::int64_t clutch_id = clutch.id.value_or(0);
    std::vector<std::string> created;
    for (const ClutchEgg& egg : clutch.eggs) {
        const std::string ring = clean_text(egg.ring_number);
        const std::string status = status_word(egg.bird_status);
        if (ring.empty() || !makes_chick(status)) continue;
        // This also makes a repeat harmless: closing a clutch again, or saving a closed one once
        // more, creates only the chicks whose rings are not yet held.
        if (bird_repository_.find_by_ring_exact(conn, species, ring)) continue;

        const std::string sex = clean_text(egg.sex);
        BirdData d;
        // Pair, clutch and egg number: egg 3 of clutch 12 of pair 4 becomes "Filho 4-12-3".
        d.name = fmt::format("Filho {}-{}-{}", pair_id, clutch_id, egg.egg_no);
        d.ring_number = ring;
        d.species = chick_species;
        d.mutation_visual = chick_mutation;
        // The grid stores whatever sex was typed, so anything but these three capital letters, a
        // lowercase "f" included, becomes "U" on the bird.
        d.sex = sex == "F" || sex == "M" || sex == "U" ? sex : "U";
        d.birth_date = clean_text(egg.hatch_date);
        // A chick sold straight from the nest goes to the archive; its sale
        // terms are the breeder's to add on the bird's own form.
        d.status = status == "vendido" ? "Vendida" : "active";
        d.origin = fmt::format("Casal #{} | Postura #{}", pair_id, clutch_id);
        d.notes = fmt::format("Criado automaticamente ao fechar a postura, a partir do ovo #{}.", egg.egg_no);
        // Only live parents: a deleted bird of the pair must not block its chicks.
        if (male) d.father_bird_id = male->id;
        // Each parent is linked on its own, so a chick with one parent found still gets that link.
        if (female) d.mother_bird_id = female->id;
        const Bird bird = bird_service_.create_chick(conn, d);
        created.push_back(fmt::format("{} ({})", text_of(bird.name), text_of(bird.ring_number)));
    }
    return created;
}

// Call it only after the transaction has returned: listeners that read the database again must
// find the committed rows, and a rolled-back write must not be announced.
void ClutchService::emit_saved(std::size_t chicks) const {
    for (std::size_t i = 0; i < chicks; ++i) event_bus_.emit(events::BIRD_CHANGED);
    event_bus_.emit(events::CLUTCH_CHANGED);
}

// ---- reads ------------------------------------------------------------------------

std::vector<Clutch> ClutchService::list_clutches(const std::string& query,
                                                 std::optional<std::int64_t> pair_id) const {
    return repository_.search(require_current_species(context_getter_), query, pair_id);
}

std::vector<ClutchListRow> ClutchService::list_clutch_rows(const std::string& query,
                                                           std::optional<std::int64_t> pair_id) const {
    return repository_.search_list(require_current_species(context_getter_), query, pair_id);
}

std::vector<ClutchListRow> ClutchService::list_clutch_figure_rows() const {
    return repository_.list_figure_rows(require_current_species(context_getter_));
}

std::optional<Clutch> ClutchService::get_clutch(std::int64_t clutch_id) const {
    const std::int64_t species = require_current_species(context_getter_);
    std::optional<Clutch> clutch = repository_.get_by_id(clutch_id);
    if (!clutch || clutch->collection_id != species) return std::nullopt;
    return clutch;
}

// ---- writes -----------------------------------------------------------------------
//
// Every write runs on the bird repository's database: the three repositories
// share one database manager.

namespace {
// The cloud, old files and any caller but the editor bring dates no editor
// checked: the clutch's and every date of the eight rows the grid keeps.
void check_dates(const ClutchData& data) {
    (void)validation::parse_iso_date(data.lay_date);
    // Stops at the eighth row, so a bad date in a row that would be dropped anyway does not refuse
    // the save. The parsed dates are discarded; the call is made for its refusal of an impossible
    // date.
    for (std::size_t i = 0; i < data.eggs.size() && i < GRID_SIZE; ++i) {
        const ClutchEggData& egg = data.eggs[i];
        for (const std::string* date :
             {&egg.lay_date, &egg.incubation_start, &egg.expected_hatch_date, &egg.hatch_date})
            (void)validation::parse_iso_date(*date);
    }
}
}  // namespace

Clutch ClutchService::create_clutch(const ClutchData& data) const {
    const std::int64_t species = require_current_species(context_getter_);
    // Checked before the transaction opens, so a bad date is refused without taking the write
    // lock.
    check_dates(data);
    const Clutch stored = with_save_sentence("Não foi possível gravar a postura.", [&] {
        return bird_repository_.database().transaction([&](sql::Connection& conn) {
            const Pair pair = checked_pair(conn, data.pair_id, species);
            // Every screen that starts a clutch offers it on an active pair only; this holds
            // whichever of them (or any later caller) asks.
            if (pair.is_active.value_or(0) != 1) throw DomainError(PAIR_NOT_ACTIVE_FOR_CLUTCH);
            // A clutch entered as already closed is history, so it is accepted even while the pair
            // has an open one. Its chicks are not created here; create_birds_from_clutch can do
            // that later.
            if (!data.is_closed) ensure_no_other_active_clutch(conn, *pair.id, std::nullopt);
            return repository_.create(conn, clutch_fields(data, species));
        });
    });
    emit_saved(0);
    return stored;
}

Clutch ClutchService::update_clutch(std::int64_t clutch_id, const ClutchData& data,
                                    std::vector<std::string>* created_chicks) const {
    const std::int64_t species = require_current_species(context_getter_);
    check_dates(data);
    // Lives outside the transaction because that returns the clutch, while the texts are needed
    // after the commit. If the save throws, neither the caller's list nor the events are reached.
    std::vector<std::string> created;
    const Clutch stored = with_save_sentence("Não foi possível atualizar a postura.", [&] {
        return bird_repository_.database().transaction([&](sql::Connection& conn) {
            // Only existence is tested, not the species, because the save itself moves the clutch
            // into the current species. The pair given must already belong there.
            if (!repository_.get_by_id(conn, clutch_id)) throw DomainError("Postura não encontrada.");
            const Pair pair = checked_pair(conn, data.pair_id, species);
            // Whatever the clutch was, it is the state after the save that may
            // not give the pair a second open clutch: re-opening counts.
            if (!data.is_closed) ensure_no_other_active_clutch(conn, *pair.id, clutch_id);
            Clutch clutch = clutch_fields(data, species);
            clutch.id = clutch_id;
            // Runs whenever the data says closed, even if the clutch was closed before. The ring
            // check comes first so that a refusal happens before any chick is written, and it
            // reads the normalised eggs, the same ones that are stored below.
            if (data.is_closed) {
                validate_can_close(clutch.eggs);
                created = create_chicks(conn, clutch, species);
            }
            std::optional<Clutch> updated = repository_.update(conn, clutch);
            // Throwing inside the transaction also undoes the chicks just created, so none remain
            // for a clutch that could not be written.
            if (!updated) throw DomainError("Postura não encontrada.");
            return std::move(*updated);
        });
    });
    // Replaces what the caller's list held, also with an empty list when no chick was created.
    if (created_chicks) *created_chicks = created;
    emit_saved(created.size());
    return stored;
}

// Works on the stored record instead of going through clutch_fields, so no dates are checked or
// filled in. The test for another open clutch is not needed, since closing cannot add one.
Clutch ClutchService::close_clutch(std::int64_t clutch_id, std::vector<std::string>* created_chicks) const {
    const std::int64_t species = require_current_species(context_getter_);
    std::vector<std::string> created;
    const Clutch stored = with_save_sentence("Não foi possível atualizar a postura.", [&] {
        return bird_repository_.database().transaction([&](sql::Connection& conn) {
            std::optional<Clutch> clutch = repository_.get_by_id(conn, clutch_id);
            if (!clutch) throw DomainError("Postura não encontrada.");
            // Changes only the copy in memory; the flag reaches the database with the update
            // below, after the ring check and the chicks have succeeded.
            clutch->is_closed = 1;
            validate_can_close(clutch->eggs);
            created = create_chicks(conn, *clutch, species);
            std::optional<Clutch> updated = repository_.update(conn, *clutch);
            if (!updated) throw DomainError("Postura não encontrada.");
            return std::move(*updated);
        });
    });
    if (created_chicks) *created_chicks = created;
    emit_saved(created.size());
    return stored;
}

// Does not require the clutch to be closed and does not demand rings: a hatched egg without one is
// passed over. This serves clutches stored closed without the close, or chicks whose birds are no
// longer there.
std::vector<std::string> ClutchService::create_birds_from_clutch(std::int64_t clutch_id) const {
    const std::int64_t species = require_current_species(context_getter_);
    std::vector<std::string> created = bird_repository_.database().transaction([&](sql::Connection& conn) {
        std::optional<Clutch> clutch = repository_.get_by_id(conn, clutch_id);
        if (!clutch || clutch->collection_id != species) throw DomainError("Postura não encontrada.");
        return create_chicks(conn, *clutch, species);
    });
    // The clutch itself is not written, so only the bird event is sent, once per new record and
    // after the commit.
    for (std::size_t i = 0; i < created.size(); ++i) event_bus_.emit(events::BIRD_CHANGED);
    return created;
}

void ClutchService::delete_clutch(std::int64_t clutch_id) const {
    repository_.delete_(clutch_id);
    event_bus_.emit(events::CLUTCH_CHANGED);
}

// ---- analysis ---------------------------------------------------------------------

clutch_analysis::RingSet ClutchService::existing_rings() const {
    std::vector<std::string> live = bird_repository_.list_live_rings(require_current_species(context_getter_));
    clutch_analysis::RingSet rings;
    rings.reserve(live.size());
    for (std::string& ring : live) {
        // Folding has to come before the insert, because the keys of a set cannot be changed
        // afterwards. Rings that differ only in case or outer blanks end up as one entry.
        clutch_analysis::fold_ring_in_place(ring);
        rings.insert(std::move(ring));
    }
    return rings;
}

clutch_analysis::ClutchMetrics ClutchService::get_clutch_metrics(const Clutch& clutch) {
    return clutch_analysis::get_clutch_metrics(clutch);
}

clutch_analysis::ClutchListMetrics ClutchService::get_clutch_list_metrics(const Clutch& clutch,
                                                                          const clutch_analysis::RingSet& rings) {
    // The day is read here because the analysis takes it as an argument and never asks the clock.
    return clutch_analysis::get_clutch_list_metrics(clutch, clock().today_ymd(), rings);
}

clutch_analysis::ClutchListMetrics ClutchService::get_clutch_list_metrics(const ClutchListRow& clutch,
                                                                          const clutch_analysis::RingSet& rings) {
    return clutch_analysis::get_clutch_list_metrics(clutch, clock().today_ymd(), rings);
}

clutch_analysis::PairActivity ClutchService::get_pair_activity(std::int64_t pair_id) const {
    // The empty query keeps all the pair's clutches, and list_clutches returns them newest first,
    // the order the analysis expects.
    return clutch_analysis::get_pair_activity(list_clutches("", pair_id), existing_rings());
}

}  // namespace tavrelin
