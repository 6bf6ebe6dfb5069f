/*
 * Creates, edits, ends, reactivates and deletes breeding pairs, and words their state for display.
 * Apart from deletion, each write runs as one transaction that first makes its checks, then writes
 * the pairs and their birds' cages, and collects the owed events in an Outcome. emit_all sends
 * those events after the transaction returns, so a refusal thrown inside sends none. The private
 * helpers take the caller's connection, so that checks and writes see the same state. end_pair and
 * store_new_pair trust their callers to have validated first.
 */
#include "services/pair_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/clock.h"
#include "core/domain_error.h"
#include "core/events.h"
#include "shared/validation/validation.h"

namespace tavrelin {

namespace {

constexpr const char* PAIR_NOT_FOUND = "Casal não encontrado.";
constexpr const char* START_LABEL = "data de início";
constexpr const char* END_LABEL = "data de fim";

using validation::clean_text;

// A missing flag counts as inactive, as does any value other than 1.
bool is_active(const Pair& pair) { return pair.is_active.value_or(0) == 1; }

// Sex codes are stored "M", "F" or "U"; older rows may carry blanks or lower case.
bool has_sex(const Bird& bird, char code) {
    // The lower-case form is worked out from the code: 'M' - 'A' + 'a' is 'm'. So " m " matches
    // 'M', while an empty sex or a whole word matches neither code.
    const std::string sex = clean_text(bird.sex);
    return sex.size() == 1 && (sex[0] == code || sex[0] == code - 'A' + 'a');
}

// SQLite's extended codes keep the primary code in the low byte: a unique violation, 2067, masked
// with 0xff gives 19, which is SQLITE_CONSTRAINT. Without the mask extended codes would not match.
bool is_constraint_failure(const SQLite::Exception& e) { return (e.getErrorCode() & 0xff) == SQLITE_CONSTRAINT; }

// Ids 4 and 9 give "#4, #9", the form used inside the refusal sentences.
std::string hash_ids(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (const auto id : ids) {
        if (!out.empty()) out += ", ";
        out += fmt::format("#{}", id);
    }
    return out;
}

std::vector<std::int64_t> ids_of(const std::vector<Pair>& pairs) {
    std::vector<std::int64_t> ids;
    for (const auto& p : pairs) ids.push_back(p.id.value_or(0));
    return ids;
}

}  // namespace

// The mapping's values once they passed validation.
struct PairService::Checked {
    // Zero here means not yet set; validate refuses a male or female of 0 before it returns.
    std::int64_t species = 0;
    std::int64_t male = 0;
    std::int64_t female = 0;
    std::string start_date;  // zero-padded or empty
    std::string end_date;
};

// The result of one transaction and the events it owes once committed, in order.
struct PairService::Outcome {
    Pair pair;
    // The same name may occur more than once, for instance when several pairs are ended in one
    // operation. The pointers are stored as they are, so the names must outlive the transaction.
    std::vector<const char*> events;
};

// clutch_repository_ is built from the repository_ member, so repository_ has to stay declared
// before it in the class.
PairService::PairService(PairRepository repository, BirdRepository bird_repository, EventBus& event_bus,
                         SpeciesGetter context_getter)
    : repository_(std::move(repository)),
      bird_repository_(std::move(bird_repository)),
      clutch_repository_(repository_.database()),
      event_bus_(event_bus),
      context_getter_(std::move(context_getter)) {}

std::int64_t PairService::species() const { return require_current_species(context_getter_); }

// ---- reads ----------------------------------------------------------------------

std::vector<Pair> PairService::list_pairs(const std::string& query) const {
    return repository_.search(species(), query);
}

std::optional<Pair> PairService::get_pair(std::int64_t pair_id) const { return repository_.get_by_id(pair_id); }

std::vector<Pair> PairService::get_active_conflicts_for_pair(std::int64_t pair_id) const {
    const std::int64_t sp = species();
    // One connection serves the pair lookup and both conflict searches.
    auto conn = repository_.database().connect();
    const auto pair = repository_.get_by_id(conn, pair_id);
    if (!pair) throw DomainError(PAIR_NOT_FOUND);
    return conflicts(conn, sp, *pair);
}

std::optional<Pair> PairService::get_active_pair_by_bird(std::int64_t bird_id) const {
    auto pairs = repository_.find_live_active_pairs_by_bird(species(), bird_id);
    if (pairs.empty()) return std::nullopt;
    return std::move(pairs.front());
}

// Searches by male, then by female, and leaves out the pair itself through its id. No
// collection_id means every species. If the male is in pairs 4 and 7 and the female in 7 and 9,
// the result is 4, 7, 9.
std::vector<Pair> PairService::conflicts(sql::Connection& conn, std::optional<std::int64_t> collection_id,
                                         const Pair& pair) const {
    std::vector<Pair> out = repository_.find_live_active_pairs_by_bird(conn, collection_id,
                                                                       pair.male_bird_id.value_or(0), pair.id);
    for (auto& p : repository_.find_live_active_pairs_by_bird(conn, collection_id, pair.female_bird_id.value_or(0),
                                                              pair.id)) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const Pair& q) { return q.id == p.id; });
        if (!seen) out.push_back(std::move(p));
    }
    return out;
}

// ---- rules ----------------------------------------------------------------------

PairService::Checked PairService::validate(sql::Connection& conn, const PairData& data, Id pair_id) const {
    // Checks that need no database come first. pair_id is the pair being edited or replaced, left
    // out of the searches below so that it does not block itself; a new pair passes none.
    Checked c;
    c.male = data.male_bird_id.value_or(0);
    c.female = data.female_bird_id.value_or(0);
    // Tested before equality, because two missing birds are both 0 and would otherwise be reported
    // as the same bird.
    if (c.male == 0 || c.female == 0) throw DomainError("Seleciona macho e fêmea.");
    if (c.male == c.female) throw DomainError("O macho e a fêmea não podem ser a mesma ave.");
    // Both dates are normalised before use, so the order check and the duplicate search below work
    // on one form.
    c.start_date = validation::normalize_iso_date(data.start_date);
    c.end_date = validation::normalize_iso_date(data.end_date);
    validation::ensure_date_order(c.start_date, c.end_date, START_LABEL, END_LABEL);
    c.species = species();

    // Any status: an ended pair of a bird sold since then must still be editable.
    const auto male = bird_repository_.get_by_id(conn, c.male);
    if (!male || male->collection_id != c.species || !has_sex(*male, 'M'))
        throw DomainError("A ave escolhida como macho não é válida para esta aba.");
    const auto female = bird_repository_.get_by_id(conn, c.female);
    if (!female || female->collection_id != c.species || !has_sex(*female, 'F'))
        throw DomainError("A ave escolhida como fêmea não é válida para esta aba.");

    // The start date is part of the match, so the same two birds may have several pairs in their
    // history as long as the dates differ.
    if (repository_.find_exact_duplicate(conn, c.species, c.male, c.female, c.start_date, pair_id))
        throw DomainError("Já existe um casal com esse macho, essa fêmea e essa data de início.");
    if (data.is_active) {
        // Asked before the two single-bird searches, which would also find this pair but give the
        // less exact sentence about the male.
        if (repository_.find_active_duplicate(conn, c.species, c.male, c.female, pair_id))
            throw DomainError("Já existe um casal ativo com esse macho e essa fêmea.");
        // Every species: a bird is in one active pair at a time.
        if (!repository_.find_live_active_pairs_by_bird(conn, std::nullopt, c.male, pair_id).empty())
            throw DomainError("Esse macho já está num casal ativo.");
        if (!repository_.find_live_active_pairs_by_bird(conn, std::nullopt, c.female, pair_id).empty())
            throw DomainError("Essa fêmea já está num casal ativo.");
    } else if (c.end_date.empty()) {
        throw DomainError("Se o casal for guardado como histórico, indica a data de fim.");
    }
    return c;
}

// The end date as the pair form checks it: a valid date (today when empty), not
// before the pair's start. A stored start that is no date cannot be compared.
std::string PairService::checked_end_date(const Pair& pair, const std::string& end_date) const {
    std::string end = clean_text(end_date);
    if (end.empty()) end = clock().today_local();
    end = validation::normalize_iso_date(end);
    const std::string start = clean_text(pair.start_date);
    if (clutch_analysis::date_key(start)) validation::ensure_date_order(start, end, START_LABEL, END_LABEL);
    return end;
}

// Throws with the ids of the open clutches, for example "#3, #8". Callers run it before their
// first write.
void PairService::ensure_can_terminate_pair(sql::Connection& conn, std::int64_t pair_id) const {
    const auto open = clutch_repository_.list_open_clutch_ids(conn, pair_id);
    if (open.empty()) return;
    throw DomainError("Não podes terminar este casal porque ainda tem postura(s) ativa(s): " + hash_ids(open) +
                      ". Fecha primeiro a postura ativa antes de terminares o casal.");
}

// Uses its own connection outside any transaction, so the answer can be out of date by the time
// the pair is ended; terminate_pair therefore checks again within its transaction.
void PairService::ensure_can_terminate(std::int64_t pair_id) const {
    sql::Connection conn = repository_.database().connect();
    ensure_can_terminate_pair(conn, pair_id);
}

// ---- writes (inside the caller's transaction) -------------------------------------

bool PairService::write_cage(sql::Connection& conn, Id bird_id, const std::string& cage_no) const {
    // False means that no bird was written, which the callers use to decide whether BIRD_CHANGED
    // is owed. The record is read first and written back with the new cage, so its other fields
    // keep their values. An empty cage_no clears the cage.
    if (!bird_id) return false;
    auto bird = bird_repository_.get_by_id(conn, *bird_id);
    if (!bird) return false;
    bird->cage_no = cage_no;
    return bird_repository_.update(conn, *bird).has_value();
}

// Expects `checked` to come from validate on the same data and connection. Dates, birds and
// species are taken from it, the remaining fields from the form.
Pair PairService::store_new_pair(sql::Connection& conn, const Checked& checked, const PairData& data,
                                 Outcome& outcome) const {
    Pair pair;
    pair.collection_id = checked.species;
    pair.male_bird_id = checked.male;
    pair.female_bird_id = checked.female;
    pair.start_date = checked.start_date;
    pair.end_date = checked.end_date;
    pair.is_active = data.is_active ? 1 : 0;
    pair.cage_no = clean_text(data.cage_no);
    pair.notes = clean_text(data.notes);
    Pair stored;
    // A constraint refused by the database becomes a sentence for the user; any other database
    // failure is rethrown unchanged.
    try {
        stored = repository_.create(conn, pair);
    } catch (const SQLite::Exception& e) {
        if (!is_constraint_failure(e)) throw;
        throw DomainError("Não foi possível gravar o casal.");
    }
    // A pair saved as history does not move birds that may live elsewhere now.
    if (data.is_active) {
        bool written = write_cage(conn, pair.male_bird_id, *pair.cage_no);
        // The call stands left of `||` so that it always runs. With `written` first, a successful
        // write for the male would skip the female's cage.
        written = write_cage(conn, pair.female_bird_id, *pair.cage_no) || written;
        if (written) outcome.events.push_back(events::BIRD_CHANGED);
    }
    outcome.events.push_back(events::PAIR_CHANGED);
    return stored;
}

// Makes no checks of its own: the caller must already have passed the end date through
// checked_end_date and called ensure_can_terminate_pair. The pair is taken by value, so the
// caller's copy keeps its old state. Both birds get the cage given, even when it is empty.
Pair PairService::end_pair(sql::Connection& conn, Pair pair, const std::string& end_date,
                           const std::string& male_cage_no, const std::string& female_cage_no,
                           Outcome& outcome) const {
    pair.is_active = 0;
    pair.end_date = end_date;
    auto stored = repository_.update(conn, pair);
    if (!stored) throw DomainError(PAIR_NOT_FOUND);
    bool written = write_cage(conn, pair.male_bird_id, male_cage_no);
    written = write_cage(conn, pair.female_bird_id, female_cage_no) || written;
    if (written) outcome.events.push_back(events::BIRD_CHANGED);
    outcome.events.push_back(events::PAIR_CHANGED);
    return *stored;
}

void PairService::emit_all(const Outcome& outcome) const {
    for (const char* name : outcome.events) event_bus_.emit(name);
}

// ---- operations ---------------------------------------------------------------------

Pair PairService::create_pair(const PairData& data) const {
    // The lambda returns the stored pair together with its events. If validate or the write
    // throws, emit_all is not reached.
    const Outcome outcome = repository_.database().transaction([&](sql::Connection& conn) {
        Outcome o;
        const Checked checked = validate(conn, data, std::nullopt);
        o.pair = store_new_pair(conn, checked, data, o);
        return o;
    });
    emit_all(outcome);
    return outcome.pair;
}

// Works in one of two ways after validating the form. With the same two birds the stored pair is
// edited in place; with a different male or female it is ended and a new pair is stored, whose id
// differs from pair_id. The caller must go on with the returned pair.
Pair PairService::update_pair(std::int64_t pair_id, const PairData& data) const {
    const Outcome outcome = repository_.database().transaction([&](sql::Connection& conn) {
        Outcome o;
        const Checked checked = validate(conn, data, pair_id);
        auto stored = repository_.get_by_id(conn, pair_id);
        if (!stored) throw DomainError(PAIR_NOT_FOUND);

        if (stored->male_bird_id != checked.male || stored->female_bird_id != checked.female) {
            if (!is_active(*stored))
                throw DomainError(
                    "Este casal já está no histórico. Para trocar macho ou fêmea, cria um novo casal.");
            // The form's end date closes the old pair, so it is checked against the old pair's
            // stored start; when empty it becomes today.
            const std::string old_end = checked_end_date(*stored, checked.end_date);
            ensure_can_terminate_pair(conn, pair_id);
            PairData next;
            next.male_bird_id = checked.male;
            next.female_bird_id = checked.female;
            next.start_date = checked.start_date.empty() ? clock().today_local() : checked.start_date;
            // The replacement is active whatever the form's flag says, and next.end_date stays
            // empty because the form's end date went to the old pair.
            next.is_active = true;
            next.cage_no = data.cage_no;
            next.notes = data.notes;
            // The old pair is ended by the time the new one is stored, so it
            // holds back neither bird; checked now, before anything is written.
            const Checked next_checked = validate(conn, next, pair_id);
            // The order matters for a bird that stays: end_pair clears its cage, then
            // store_new_pair gives it the new one. The other way round it would end up without a
            // cage. The events become bird, pair, bird, pair when both steps write birds.
            end_pair(conn, *stored, old_end, "", "", o);
            o.pair = store_new_pair(conn, next_checked, next, o);
            return o;
        }

        // Unticking the active flag ends the pair too, so it meets the same open-clutch rule as
        // terminate_pair. Editing a pair already in the history skips it.
        if (is_active(*stored) && !data.is_active) ensure_can_terminate_pair(conn, pair_id);
        // The copy keeps the id, the birds and whatever else the form does not carry.
        Pair pair = *stored;
        pair.collection_id = checked.species;
        pair.start_date = checked.start_date;
        pair.end_date = checked.end_date;
        pair.is_active = data.is_active ? 1 : 0;
        pair.cage_no = clean_text(data.cage_no);
        pair.notes = clean_text(data.notes);
        auto updated = repository_.update(conn, pair);
        if (!updated) throw DomainError(PAIR_NOT_FOUND);
        // Only a pair that stays active carries its cage to its birds.
        if (data.is_active) {
            bool written = write_cage(conn, pair.male_bird_id, *pair.cage_no);
            written = write_cage(conn, pair.female_bird_id, *pair.cage_no) || written;
            if (written) o.events.push_back(events::BIRD_CHANGED);
        }
        o.events.push_back(events::PAIR_CHANGED);
        o.pair = std::move(*updated);
        return o;
    });
    emit_all(outcome);
    return outcome.pair;
}

Pair PairService::terminate_pair(std::int64_t pair_id, const std::string& end_date, const std::string& male_cage_no,
                                 const std::string& female_cage_no) const {
    const Outcome outcome = repository_.database().transaction([&](sql::Connection& conn) {
        Outcome o;
        const auto stored = repository_.get_by_id(conn, pair_id);
        if (!stored) throw DomainError(PAIR_NOT_FOUND);
        // The date and the open clutches are both checked before end_pair makes the first write.
        const std::string end = checked_end_date(*stored, end_date);
        ensure_can_terminate_pair(conn, pair_id);
        // The cages are trimmed here because end_pair and write_cage store them as given.
        o.pair = end_pair(conn, *stored, end, clean_text(male_cage_no), clean_text(female_cage_no), o);
        return o;
    });
    emit_all(outcome);
    return outcome.pair;
}

void PairService::delete_pair(std::int64_t pair_id) const {
    repository_.delete_(pair_id);
    event_bus_.emit(events::PAIR_CHANGED);
}

// Looks for conflicts twice, in this species and in all of them, since the two kinds are treated
// differently: those here can be ended on request, those elsewhere refuse the operation.
Pair PairService::reactivate_pair(std::int64_t pair_id, bool terminate_conflicts) const {
    const Outcome outcome = repository_.database().transaction([&](sql::Connection& conn) {
        Outcome o;
        const std::int64_t sp = species();
        auto stored = repository_.get_by_id(conn, pair_id);
        if (!stored) throw DomainError(PAIR_NOT_FOUND);

        const std::vector<Pair> here = conflicts(conn, sp, *stored);
        // A pair of another species is not ended from this tab: it always refuses.
        std::vector<Pair> blocking = terminate_conflicts ? std::vector<Pair>{} : here;
        // Say the male is in pair 4 of this species and the female in pair 9 of another. With
        // terminate_conflicts the refusal names #9; without it, #4, #9.
        for (auto& p : conflicts(conn, std::nullopt, *stored))
            if (p.collection_id != sp) blocking.push_back(std::move(p));
        if (!blocking.empty())
            throw DomainError("Uma ou ambas as aves já estão noutro casal ativo (" + hash_ids(ids_of(blocking)) +
                              ").");

        // Read once, so the conflicting pairs are all ended on the same date even if midnight
        // passes meanwhile.
        const std::string today = clock().today_local();
        std::vector<std::string> ends;
        // This loop makes the checks and the next one writes, so an open clutch in the last
        // conflict refuses before the first is ended. ends[i] belongs to here[i].
        for (const auto& c : here) {
            ends.push_back(checked_end_date(c, today));
            ensure_can_terminate_pair(conn, c.id.value_or(0));
        }
        // Runs before the pair is made active, so its birds are not in two active pairs of this
        // species at any step. The birds of each ended pair lose their cage.
        for (std::size_t i = 0; i < here.size(); ++i) end_pair(conn, here[i], ends[i], "", "", o);

        stored->is_active = 1;
        // An active pair has no end yet, so the old one is cleared; the start date stays as it
        // was.
        stored->end_date = "";
        auto updated = repository_.update(conn, *stored);
        if (!updated) throw DomainError(PAIR_NOT_FOUND);
        o.events.push_back(events::PAIR_CHANGED);
        o.pair = std::move(*updated);
        return o;
    });
    emit_all(outcome);
    return outcome.pair;
}

// ---- state line -------------------------------------------------------------------------

ReproductiveState PairService::describe_reproductive_state(const clutch_analysis::PairActivity& overview,
                                                           bool is_active) {
    // The tests run from most to least pressing and the first match decides, so moving one changes
    // which state is shown when several apply.
    if (!is_active) return {"Histórico / fechado", "Casal terminado e movido para histórico.", "red"};
    // What is still to create, not every ringed chick: once its bird exists a
    // chick no longer asks for anything.
    const int to_create = overview.active_pending_creation_total;
    // With 2 chicks to create the title is "Com 2 por criar", even if a birth or an expected
    // hatching is also recorded.
    if (to_create > 0)
        return {fmt::format("Com {} por criar", to_create),
                fmt::format("Existem {} filho(s) por criar/registar neste casal.", to_create), "warning"};
    if (!overview.active_last_birth_date.empty())
        return {"Com nascimentos", "Último nascimento registado em " + overview.active_last_birth_date + ".",
                "success"};
    // Reached when there is no birth date, so a pair with one clutch hatched and another still
    // expected shows the birth instead.
    if (!overview.active_next_hatch_date.empty())
        return {"À espera de eclosão", "Existe eclosão prevista para " + overview.active_next_hatch_date + ".",
                "warning"};
    if (overview.open_clutches > 0)
        return {"Postura em curso", fmt::format("Há {} postura(s) em curso neste casal.", overview.open_clutches),
                "warning"};
    if (overview.clutches_total == 0)
        return {"Sem posturas", "Casal ativo sem qualquer postura registada ainda.", "neutral"};
    if (overview.active_eggs_total > 0 && overview.active_born_total == 0)
        return {"Sem nascimentos", "Existem ovos registados, mas ainda não há nascimentos.", "danger"};
    // Shares its title with the fallback below; the difference is whether the date of the last
    // clutch is known.
    if (!overview.last_clutch_date.empty())
        return {"Ativo sem postura", "Última postura registada em " + overview.last_clutch_date + ".", "neutral"};
    return {"Ativo sem postura", "Casal ativo, mas sem postura em curso neste momento.", "neutral"};
}

}  // namespace tavrelin
