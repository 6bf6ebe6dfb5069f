#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "core/row.h"
#include "models/bird.h"
#include "repositories/bird_repository.h"
#include "repositories/pair_repository.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "services/species_scope.h"
#include "shared/validation/money_input.h"

namespace tavrelin {

// A bird's fields as a form gives them. A member left at its default counts as
// empty text, so an update with it left out empties that field: send the whole
// record (from_bird gives it for a stored bird). An empty sex counts as "U", an
// empty status as "Ativa". Prices are typed text or numbers.
struct BirdData {
    std::string name;
    std::string ring_number;
    std::string species;
    std::string mutation_visual;
    std::string mutation_genetic;
    std::string sex;
    std::string birth_date;
    std::string status;
    std::string origin;
    MoneyInput purchase_price;
    std::string purchase_date;
    MoneyInput sale_price;
    std::string sale_date;
    std::string notes;
    std::string cage_no;
    std::string cites_name;
    std::string averbamento_ano;
    std::string photo_original;
    std::string photo_thumb;
    // A parent given (an id other than 0) rewrites the link with both as given;
    // when an update gives neither, the link stays.
    Id father_bird_id;
    Id mother_bird_id;

    // Every field of the stored bird, parents left out; callers set their changes on top.
    static BirdData from_bird(const Bird& bird);
};

// The rules of a bird's record and every bird read the pages use. A save is one
// transaction: the bird, its parent link, the pairs its sale or death ends and
// its automatic purchase and sale entries stand or fall together, and the
// events follow the commit.
class BirdService {
public:
    // The getter and the money services may be absent; without money services
    // no automatic entries are kept (the clutch service's own instance).
    BirdService(BirdRepository repository, EventBus& event_bus, SpeciesGetter context_getter = {},
                const ExpenseService* expense_service = nullptr, const RevenueService* revenue_service = nullptr);

    // Active stock / archive of the current species; a non-blank query matches
    // name, ring, species, visual mutation and CITES name. Newest first.
    std::vector<Bird> list_birds(const std::string& query = "") const;
    std::vector<Bird> list_archived_birds(const std::string& query = "") const;
    // The same two lists with only the columns the birds page's tables show.
    std::vector<BirdListRow> list_bird_rows(const std::string& query = "") const;
    std::vector<BirdListRow> list_archived_bird_rows(const std::string& query = "") const;
    // Both, read in one statement.
    BirdRepository::StockRows list_stock_bird_rows(const std::string& query = "") const;
    // Active stock of the current species with that sex code, by name then id.
    std::vector<Bird> list_birds_by_sex(const std::string& sex) const;
    // The live bird, of any species.
    std::optional<Bird> get_bird(std::int64_t bird_id) const;
    // father_bird_id, mother_bird_id, father_name, father_ring, mother_name, mother_ring.
    std::optional<Row> get_parents(std::int64_t bird_id) const;
    std::vector<Row> get_children(std::int64_t bird_id) const;
    std::vector<Row> get_siblings(std::int64_t bird_id) const;
    std::vector<Row> get_partners(std::int64_t bird_id) const;
    std::optional<Row> get_current_partner(std::int64_t bird_id) const;
    std::vector<Row> get_reproduction_history(std::int64_t bird_id) const;
    std::optional<Row> get_birth_record(std::int64_t bird_id) const;
    // Whether a bird has parents or a birth record, as the two reads above would
    // find them, for a whole list at once.
    BirdRepository::BirdLinks list_bird_links() const;

    // Emit, after the commit: pair_changed (when pairs were ended), expense_changed
    // and revenue_changed (when their automatic entry was written or removed),
    // then bird_changed.
    Bird create_bird(const BirdData& data) const;
    Bird update_bird(std::int64_t bird_id, const BirdData& data) const;
    // The same, except that the bird stays in its own species (its ring checked
    // there) whatever species is current: a record window may show a bird of
    // another species, a parent or a pedigree box.
    Bird update_bird_in_own_species(std::int64_t bird_id, const BirdData& data) const;
    // Tombstone-or-delete; its active pairs end today in the same transaction (then
    // pair_changed), then bird_changed. Its other pairs, links and entries stay.
    void delete_bird(std::int64_t bird_id) const;

    // The clutch service's way in: stores a chick on the caller's connection,
    // inside the caller's transaction, with the rules of create_bird except that
    // a sold chick needs no sale price or date, which an egg does not carry.
    // Keeps no money entries and emits nothing: the caller emits bird_changed
    // for each chick after its commit.
    Bird create_chick(sql::Connection& conn, const BirdData& data) const;

private:
    struct Saved;

    Bird checked_fields(sql::Connection& conn, const BirdData& data, Id bird_id, bool sale_terms_required = true,
                        Id own_species = std::nullopt) const;
    Bird update(std::int64_t bird_id, const BirdData& data, bool own_species) const;
    void check_parents(sql::Connection& conn, const BirdData& data, Id bird_id) const;
    bool end_active_pairs(sql::Connection& conn, const Bird& bird) const;
    bool end_pairs_on(sql::Connection& conn, const Bird& bird, std::chrono::year_month_day end_day) const;
    void sync_entries(sql::Connection& conn, const Bird& bird, Saved& saved) const;
    void emit_saved(const Saved& saved) const;

    BirdRepository repository_;
    PairRepository pairs_;
    EventBus& event_bus_;
    SpeciesGetter context_getter_;
    const ExpenseService* expense_service_;
    const RevenueService* revenue_service_;
};

}  // namespace tavrelin
