#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "models/clutch.h"
#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "repositories/pair_repository.h"
#include "services/bird_service.h"
#include "services/clutch_analysis.h"
#include "services/species_scope.h"

namespace tavrelin {

// The refusal of a new clutch on a pair that is not active.
inline constexpr const char* PAIR_NOT_ACTIVE_FOR_CLUTCH = "Só podes criar postura num casal ativo.";

// One egg row as the clutch editor gives it. Texts are trimmed when stored; an
// empty sex counts as "U".
struct ClutchEggData {
    std::string lay_date;
    std::string incubation_start;
    std::string expected_hatch_date;
    std::string hatch_date;
    std::string ring_number;
    std::string sex;
    std::string egg_status;
    std::string bird_status;
    std::string notes;

    static ClutchEggData from_egg(const ClutchEgg& egg);
};

// A clutch as the editor gives it: the whole record, since an update rewrites
// every field (a closed flag left false opens the clutch again).
struct ClutchData {
    Id pair_id;  // none or 0: no pair chosen
    std::string reg_number;
    std::string viveiro_no;
    std::string ninhada_no;
    std::string lay_date;  // stored trimmed, as given; an impossible date is refused
    // Read as a whole number; blank, unreadable or outside 1 to 60 give 18.
    std::string incubation_days;
    bool is_closed = false;
    std::string notes;
    // Egg 1 first; missing rows are empty, rows beyond the eighth are ignored.
    std::vector<ClutchEggData> eggs;

    static ClutchData from_clutch(const Clutch& clutch);
};

// The clutches of the current species: one open clutch per pair, a grid of
// eight eggs whose dates fill themselves from the clutch's lay date and
// incubation length, and the close, which wants a ring on every hatched chick
// and turns each ringed chick into a bird record with the pair as parents.
//
// A write that creates chicks is one transaction: the chicks and the clutch
// stand or fall together, so a refused chick leaves nothing behind and a retry
// starts from the same state. The events follow the commit: bird_changed once
// per chick, in egg order, then clutch_changed.
class ClutchService {
public:
    // Builds its own bird service on bird_repository, without money services:
    // a chick has no purchase or sale entry.
    ClutchService(ClutchRepository repository, PairRepository pair_repository, BirdRepository bird_repository,
                  EventBus& event_bus, SpeciesGetter context_getter = {});

    // Live clutches of the current species (of one pair when given) whose
    // register, litter or aviary number or either bird's name holds the trimmed
    // query; newest first, each with its eggs. One statement for the clutches
    // and one for their eggs, however many there are.
    std::vector<Clutch> list_clutches(const std::string& query = "",
                                      std::optional<std::int64_t> pair_id = std::nullopt) const;
    // The same clutches as lighter rows, with only what a list shows and its list figures
    // read (ClutchRepository::search_list); an action on one clutch reads it whole.
    std::vector<ClutchListRow> list_clutch_rows(const std::string& query = "",
                                                std::optional<std::int64_t> pair_id = std::nullopt) const;
    // Every clutch of the current species with only what a pair's figures read
    // (ClutchRepository::list_figure_rows).
    std::vector<ClutchListRow> list_clutch_figure_rows() const;
    // The live clutch with its eggs; no value when missing or of another species.
    std::optional<Clutch> get_clutch(std::int64_t clutch_id) const;

    // Only on an active pair. Emits clutch_changed. A clutch created closed is stored so, without the close.
    Clutch create_clutch(const ClutchData& data) const;
    // Rewrites the clutch and its grid, moving it into the current species; when
    // it is saved closed, applies the close first. The texts "{name} ({ring})" of
    // the chicks it created go to created_chicks when given.
    Clutch update_clutch(std::int64_t clutch_id, const ClutchData& data,
                         std::vector<std::string>* created_chicks = nullptr) const;
    // Marks the clutch closed and applies the close; its eggs stay as stored.
    Clutch close_clutch(std::int64_t clutch_id, std::vector<std::string>* created_chicks = nullptr) const;
    // Creates the chick records of a clutch of the current species still
    // missing; "{name} ({ring})" per chick created, in egg order.
    std::vector<std::string> create_birds_from_clutch(std::int64_t clutch_id) const;
    // Eggs, then the clutch, tombstone-or-delete; then clutch_changed. The birds
    // created from it stay.
    void delete_clutch(std::int64_t clutch_id) const;

    // A "YYYY-M-D" date plus a number of days as "YYYY-MM-DD"; empty when the
    // value is not such a date.
    static std::string add_days(const std::string& value, std::int64_t days);
    // The incubation lengths a clutch may hold: a longer one only ever comes
    // from a slip of the keyboard and would push every expected date out of reach.
    static constexpr std::int64_t MIN_INCUBATION_DAYS = 1;
    static constexpr std::int64_t MAX_INCUBATION_DAYS = 60;
    static constexpr std::int64_t DEFAULT_INCUBATION_DAYS = 18;
    // The whole number a typed value holds when it is a sound incubation length
    // (a leading "+" allowed); no value otherwise.
    static std::optional<std::int64_t> read_incubation_days(const std::string& value);
    // The incubation length a typed value gives: the default when it holds none.
    static std::int64_t incubation_days(const std::string& value);
    // The eight eggs of the grid from the given rows, filled from the clutch's
    // lay date and incubation length; typed values are never replaced.
    static std::vector<ClutchEgg> normalize_eggs(const std::vector<ClutchEggData>& eggs,
                                                 const std::string& lay_date, std::int64_t incubation_days);

    // The analysis of the screens, read for the current species: the rings of
    // its live birds (one statement, for every ring test of a list), a clutch's
    // list figures for today, and a pair's breeding activity.
    clutch_analysis::RingSet existing_rings() const;
    static clutch_analysis::ClutchMetrics get_clutch_metrics(const Clutch& clutch);
    static clutch_analysis::ClutchListMetrics get_clutch_list_metrics(const Clutch& clutch,
                                                                      const clutch_analysis::RingSet& rings);
    static clutch_analysis::ClutchListMetrics get_clutch_list_metrics(const ClutchListRow& clutch,
                                                                      const clutch_analysis::RingSet& rings);
    clutch_analysis::PairActivity get_pair_activity(std::int64_t pair_id) const;

private:
    Pair checked_pair(sql::Connection& conn, Id pair_id, std::int64_t species) const;
    void ensure_no_other_active_clutch(sql::Connection& conn, std::int64_t pair_id, Id exclude_id) const;
    std::vector<std::string> create_chicks(sql::Connection& conn, const Clutch& clutch,
                                           std::int64_t species) const;
    void emit_saved(std::size_t chicks) const;

    ClutchRepository repository_;
    PairRepository pair_repository_;
    BirdRepository bird_repository_;
    EventBus& event_bus_;
    SpeciesGetter context_getter_;
    BirdService bird_service_;
};

}  // namespace tavrelin
