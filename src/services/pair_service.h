#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "models/pair.h"
#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "repositories/pair_repository.h"
#include "services/clutch_analysis.h"
#include "services/species_scope.h"

namespace tavrelin {

// What the pair form hands over. A service rewrites the whole record from it,
// so each field at its default stands for a key the form left out: on update
// that field is emptied. A missing or 0 bird id means no bird chosen; a missing
// active flag means active.
struct PairData {
    std::optional<std::int64_t> male_bird_id;
    std::optional<std::int64_t> female_bird_id;
    std::string start_date;  // year-month-day, empty allowed
    std::string end_date;
    bool is_active = true;
    std::string cage_no;
    std::string notes;
};

// The short state line of a pair: a title, a sentence and a tone word
// ("red", "warning", "success", "neutral" or "danger").
struct ReproductiveState {
    std::string title;
    std::string note;
    std::string tone;
};

// The rules of breeding pairs: who may pair with whom, one active pair per bird
// in every species, ending, reactivating and replacing a bird, the cage carried
// to the pair's birds, and no end while a clutch is still open.
//
// Every write of several rows (the pair and its birds' cages; the old and the
// new pair of a replacement; the conflicts and the reactivated pair) runs in one
// transaction after every check that can refuse, and its events follow the
// commit. Refusals are DomainErrors; other database failures pass unchanged.
class PairService {
public:
    // The getter may be empty: species-scoped operations then refuse.
    PairService(PairRepository repository, BirdRepository bird_repository, EventBus& event_bus,
                SpeciesGetter context_getter);

    // Live pairs of the current species whose two birds are live; newest first.
    std::vector<Pair> list_pairs(const std::string& query = "") const;
    // The live pair of any species, with its birds' names and rings.
    std::optional<Pair> get_pair(std::int64_t pair_id) const;

    // Emits bird_changed (when the cage went to the birds), then pair_changed.
    Pair create_pair(const PairData& data) const;
    // A change of male or female ends the pair and returns the new pair that
    // replaces it. Emits bird_changed and pair_changed per pair written.
    Pair update_pair(std::int64_t pair_id, const PairData& data) const;
    // An empty end date is today; each bird gets its new cage (empty clears it).
    Pair terminate_pair(std::int64_t pair_id, const std::string& end_date = "", const std::string& male_cage_no = "",
                        const std::string& female_cage_no = "") const;
    // Refuses, with the sentence terminate_pair would give, while the pair has an open clutch;
    // for screens that check before asking for the end's details.
    void ensure_can_terminate(std::int64_t pair_id) const;
    // Tombstone-or-delete; clutches and birds stay. Emits pair_changed.
    void delete_pair(std::int64_t pair_id) const;

    // The other active pairs of the current species holding the pair's male
    // (first) or female, without repeats; pairs with a deleted bird do not count.
    std::vector<Pair> get_active_conflicts_for_pair(std::int64_t pair_id) const;
    // Refuses while either bird is active in a pair of another species, or in
    // one of this species unless terminate_conflicts; then ends those today.
    Pair reactivate_pair(std::int64_t pair_id, bool terminate_conflicts = false) const;
    // The most recently changed active pair of the current species holding the bird.
    std::optional<Pair> get_active_pair_by_bird(std::int64_t bird_id) const;

    // The state line from a pair's activity, read over its open clutches.
    static ReproductiveState describe_reproductive_state(const clutch_analysis::PairActivity& overview,
                                                         bool is_active = true);

private:
    struct Checked;
    struct Outcome;

    std::int64_t species() const;
    Checked validate(sql::Connection& conn, const PairData& data, Id pair_id) const;
    std::string checked_end_date(const Pair& pair, const std::string& end_date) const;
    void ensure_can_terminate_pair(sql::Connection& conn, std::int64_t pair_id) const;
    std::vector<Pair> conflicts(sql::Connection& conn, std::optional<std::int64_t> collection_id,
                                const Pair& pair) const;
    Pair store_new_pair(sql::Connection& conn, const Checked& checked, const PairData& data,
                        Outcome& outcome) const;
    Pair end_pair(sql::Connection& conn, Pair pair, const std::string& end_date, const std::string& male_cage_no,
                  const std::string& female_cage_no, Outcome& outcome) const;
    bool write_cage(sql::Connection& conn, Id bird_id, const std::string& cage_no) const;
    void emit_all(const Outcome& outcome) const;

    PairRepository repository_;
    BirdRepository bird_repository_;
    ClutchRepository clutch_repository_;
    EventBus& event_bus_;
    SpeciesGetter context_getter_;
};

}  // namespace tavrelin
