#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "core/row.h"
#include "core/sql.h"
#include "models/bird.h"
#include "repositories/bird_repository.h"
#include "services/species_scope.h"
#include "shared/validation/money_input.h"

namespace tavrelin {

// The fields of a typed expense or revenue. A member left at its default counts
// as empty, so an update with it left out empties that field: send the whole entry.
struct MoneyEntryData {
    std::string entry_date;
    std::string category;
    std::string description;
    MoneyInput amount;
    Id related_bird_id;  // no value or 0: no bird
    std::string notes;
};

inline constexpr const char* INVALID_AMOUNT = "Valor inválido.";
inline constexpr const char* AUTOMATIC_ENTRY_NOTE = "Gerada automaticamente a partir da ficha da ave.";

// The rules the expense and revenue services share. `Kind` fixes what differs:
//   Repository, Entry, Summary               repository, record and summary types
//   date (Text Entry::*)                     the record's date field
//   DATE_LABEL, NOT_FOUND, DUPLICATE         the sentences that name the kind
//   EVENT                                    the change event
//   CATEGORIES                               the fixed category list
//   SOURCE_TYPE, AUTO_CATEGORY, AUTO_DESCRIPTION
//   applies(bird), price(bird), entry_date(bird)   the bird's automatic entry
template <class Kind>
class MoneyService {
public:
    using Repository = typename Kind::Repository;
    using Entry = typename Kind::Entry;
    using Summary = typename Kind::Summary;

    MoneyService(Repository repository, EventBus& event_bus, SpeciesGetter context_getter = {});

    // Six whole years, from three before the current one to two after it.
    std::vector<int> list_years() const;
    Summary get_summary(int year) const;
    // bird_id, bird_name, bird_ring, bird_status, total_items, total_amount;
    // largest total first, then highest bird id.
    std::vector<Row> list_by_bird(int year) const;

    // Brings the bird's automatic entry in step with the stored bird, inside the
    // caller's transaction, and emits nothing: returns whether a row was written
    // or removed, so the caller emits after its commit.
    bool sync_for_bird(sql::Connection& conn, const Bird& bird) const;
    void emit_changed() const;

protected:
    std::vector<Row> list_year(int year) const;
    Entry create_entry(const MoneyEntryData& data) const;
    Entry update_entry(std::int64_t entry_id, const MoneyEntryData& data) const;
    void delete_entry(std::int64_t entry_id) const;
    std::optional<Entry> get_entry(std::int64_t entry_id) const;
    void sync_entry(const Bird& bird) const;

private:
    void fill(Entry& entry, const MoneyEntryData& data) const;
    void validate(Entry& entry, Id exclude_id) const;

    Repository repository_;
    BirdRepository birds_;
    EventBus& event_bus_;
    SpeciesGetter context_getter_;
};

}  // namespace tavrelin
