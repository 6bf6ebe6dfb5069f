/*
 * Reads, writes and totals dated money entries of the current species, with one template body
 * serving each `Kind`. A typed entry goes through fill, which cleans the form's values, then
 * validate, which applies the rules to the cleaned values, then the repository, and the change
 * event follows the write. An entry derived from a bird takes another path: sync_for_bird builds
 * it from the bird's record, without fill or validate, and reports whether the event is owed. The
 * current species is asked for on each call that needs it, so a change of species takes effect at
 * the next call.
 */
#pragma once

// Definitions of MoneyService; included only by the files that instantiate it.

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/clock.h"
#include "core/domain_error.h"
#include "services/money_service.h"
#include "shared/validation/validation.h"

namespace tavrelin {

// birds_ takes its database from the repository_ member, because the parameter has already been
// moved from. This relies on repository_ being declared before birds_ in the class, since members
// are initialised in declaration order.
template <class Kind>
MoneyService<Kind>::MoneyService(Repository repository, EventBus& event_bus, SpeciesGetter context_getter)
    : repository_(std::move(repository)),
      birds_(repository_.database()),
      event_bus_(event_bus),
      context_getter_(std::move(context_getter)) {}

template <class Kind>
std::vector<int> MoneyService<Kind>::list_years() const {
    // With 2025 as the current year the loop gives 2022 to 2027, in ascending order.
    const int year = static_cast<int>(clock().today_ymd().year());
    std::vector<int> years;
    for (int y = year - 3; y <= year + 2; ++y) years.push_back(y);
    return years;
}

template <class Kind>
std::vector<Row> MoneyService<Kind>::list_year(int year) const {
    return repository_.list_by_year(require_current_species(context_getter_), year);
}

template <class Kind>
typename Kind::Summary MoneyService<Kind>::get_summary(int year) const {
    return repository_.yearly_summary(require_current_species(context_getter_), year);
}

template <class Kind>
std::vector<Row> MoneyService<Kind>::list_by_bird(int year) const {
    return repository_.totals_by_bird(require_current_species(context_getter_), year);
}

template <class Kind>
void MoneyService<Kind>::emit_changed() const {
    event_bus_.emit(Kind::EVENT);
}

// Texts trimmed, the amount read (refused before any other rule), the bird as given.
template <class Kind>
void MoneyService<Kind>::fill(Entry& entry, const MoneyEntryData& data) const {
    // `Kind::date` is a pointer to member, so the same line writes whichever date field the record
    // type has.
    entry.*Kind::date = validation::clean_text(data.entry_date);
    entry.category = validation::clean_text(data.category);
    entry.description = validation::clean_text(data.description);
    entry.notes = validation::clean_text(data.notes);
    const std::optional<double> amount = data.amount.read();
    if (!amount) throw DomainError(INVALID_AMOUNT);
    entry.amount = *amount;
    entry.related_bird_id =
        data.related_bird_id && *data.related_bird_id != 0 ? data.related_bird_id : std::optional<std::int64_t>();
}

template <class Kind>
void MoneyService<Kind>::validate(Entry& entry, Id exclude_id) const {
    // The checked date replaces the typed one, which is why the entry is not const. A missing date
    // is passed on as an empty text and judged by the same check.
    entry.*Kind::date = validation::require_iso_date((entry.*Kind::date).value_or(""), Kind::DATE_LABEL);
    // Dereferenced without a test: fill must have set the category, and the caller the
    // collection_id used further down.
    const std::string& category = *entry.category;
    if (category.empty()) throw DomainError("A categoria é obrigatória.");
    if (std::find(Kind::CATEGORIES.begin(), Kind::CATEGORIES.end(), category) == Kind::CATEGORIES.end())
        throw DomainError("Categoria inválida.");
    if (entry.amount <= 0.0) throw DomainError("O valor deve ser superior a zero.");
    // A stale or made-up bird id would otherwise fail on the foreign key, or link a deleted bird.
    if (entry.related_bird_id && !birds_.get_by_id(*entry.related_bird_id))
        throw DomainError("A ave relacionada não existe.");
    // Comes last because it compares the trimmed texts and the checked date. On update exclude_id
    // holds the entry's own id, so it does not count as its own duplicate; create passes no id.
    if (repository_.find_potential_duplicate(*entry.collection_id, entry.*Kind::date, entry.category,
                                             entry.description, entry.amount, entry.related_bird_id, exclude_id))
        throw DomainError(Kind::DUPLICATE);
}

template <class Kind>
typename Kind::Entry MoneyService<Kind>::create_entry(const MoneyEntryData& data) const {
    Entry entry;
    entry.collection_id = require_current_species(context_getter_);
    fill(entry, data);
    // An entry typed by hand has no source, which keeps it apart from the entries sync_for_bird
    // looks up by source type and bird id.
    entry.source_type = "";
    entry.source_id = std::nullopt;
    validate(entry, std::nullopt);
    Entry stored = repository_.create(entry);
    emit_changed();
    return stored;
}

template <class Kind>
typename Kind::Entry MoneyService<Kind>::update_entry(std::int64_t entry_id, const MoneyEntryData& data) const {
    std::optional<Entry> existing = repository_.get_by_id(entry_id);
    if (!existing) throw DomainError(Kind::NOT_FOUND);
    Entry entry = *existing;
    entry.collection_id = require_current_species(context_getter_);
    // The source stays: an automatic entry edited by hand is still its bird's entry.
    fill(entry, data);
    validate(entry, entry_id);
    std::optional<Entry> stored = repository_.update(entry);
    // The read above and this update are separate repository calls, so the row can disappear in
    // between; that gives the same refusal as an unknown id.
    if (!stored) throw DomainError(Kind::NOT_FOUND);
    emit_changed();
    return *stored;
}

template <class Kind>
void MoneyService<Kind>::delete_entry(std::int64_t entry_id) const {
    // Only a live entry: the delete policy would stamp an existing tombstone again.
    repository_.database().transaction([&](sql::Connection& conn) {
        if (repository_.get_by_id(conn, entry_id)) repository_.delete_(conn, entry_id);
    });
    emit_changed();
}

template <class Kind>
std::optional<typename Kind::Entry> MoneyService<Kind>::get_entry(std::int64_t entry_id) const {
    return repository_.get_by_id(entry_id);
}

template <class Kind>
bool MoneyService<Kind>::sync_for_bird(sql::Connection& conn, const Bird& bird) const {
    // The id becomes both source_id and related_bird_id below, so a bird not yet stored cannot
    // have an entry.
    if (!bird.id) throw std::invalid_argument("an automatic entry needs a stored bird");
    // The live row of the source, else its tombstone: one row per source, ever.
    std::optional<Entry> found = repository_.get_by_source_including_deleted(conn, Kind::SOURCE_TYPE, *bird.id);
    if (Kind::applies(bird)) {
        // Starting from the found row keeps its id and any field not assigned below.
        Entry entry = found ? *found : Entry{};
        entry.collection_id = bird.collection_id;
        entry.*Kind::date = Kind::entry_date(bird);
        entry.category = Kind::AUTO_CATEGORY;
        std::string description = std::string(Kind::AUTO_DESCRIPTION) + bird.name.value_or("");
        // A bird named Kiko with ring 12 gives a description ending in "Kiko [12]"; a blank ring
        // leaves the brackets out.
        const std::string ring = validation::clean_text(bird.ring_number);
        if (!ring.empty()) description += " [" + ring + "]";
        entry.description = description;
        entry.amount = Kind::price(bird).value_or(0.0);
        entry.related_bird_id = bird.id;
        entry.notes = AUTOMATIC_ENTRY_NOTE;
        entry.source_type = Kind::SOURCE_TYPE;
        entry.source_id = bird.id;
        repository_.save_for_source(conn, entry);
        return true;
    }
    // Reached when the bird no longer calls for an entry. A row that already has a deletion date
    // counts as gone, so nothing is written and false is returned.
    const bool live = found && validation::clean_text(found->deleted_at).empty();
    if (!live) return false;
    repository_.delete_(conn, *found->id);
    return true;
}

template <class Kind>
void MoneyService<Kind>::sync_entry(const Bird& bird) const {
    // The flag is carried out of the transaction so that the event is sent after it has ended; an
    // exception inside skips the event.
    const bool changed =
        repository_.database().transaction([&](sql::Connection& conn) { return sync_for_bird(conn, bird); });
    if (changed) emit_changed();
}

}  // namespace tavrelin
