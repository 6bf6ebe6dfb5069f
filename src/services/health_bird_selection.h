#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/database.h"
#include "core/row.h"
#include "services/general_selection_result.h"
#include "services/treatment_payload.h"

namespace tavrelin {

// Chooses the birds of a general treatment from the live birds of one species
// (or of all species) and gives each bird left out its reasons. Read-only; the
// species is resolved by the caller.
class HealthBirdSelection {
public:
    explicit HealthBirdSelection(const DatabaseManager& db) : db_(db) {}

    // Live birds, of the species when one is given (0 also means all species),
    // ordered by species name, ring and name.
    std::vector<Row> list_birds_for_collection(std::optional<std::int64_t> collection_id,
                                               bool include_inactive = true) const;

    GeneralSelectionResult select(std::optional<std::int64_t> collection_id, const TreatmentPayload& settings) const;
    // Only the ids of the included birds, in listing order: what a treatment covers.
    std::vector<std::int64_t> included_bird_ids(std::optional<std::int64_t> collection_id,
                                                const TreatmentPayload& settings) const;

    // Both birds of every live pair with a live open clutch.
    std::unordered_set<std::int64_t> _birds_with_active_clutch(std::optional<std::int64_t> collection_id) const;
    // Both birds of every live pair with a live clutch holding a hatched live egg.
    std::unordered_set<std::int64_t> _birds_with_chicks(std::optional<std::int64_t> collection_id) const;
    // As _birds_with_chicks, for hatched eggs without a ring.
    std::unordered_set<std::int64_t> _birds_with_unringed_chicks(std::optional<std::int64_t> collection_id) const;

    // The selection settings kept by a stored treatment; defaults for an empty row.
    static TreatmentPayload _payload_from_treatment_row(const Row& row);

private:
    using Visit = std::function<void(const SQLite::Statement& bird, std::string_view reasons)>;
    void walk(std::optional<std::int64_t> collection_id, const TreatmentPayload& settings, const Visit& visit) const;
    std::unordered_set<std::int64_t> pair_birds(std::optional<std::int64_t> collection_id,
                                                const char* clutch_test) const;

    const DatabaseManager& db_;
};

}  // namespace tavrelin
