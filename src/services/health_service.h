#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/background_queue.h"
#include "core/database.h"
#include "core/event_bus.h"
#include "core/row.h"
#include "models/health_summary.h"
#include "services/general_selection_result.h"
#include "services/health_bird_selection.h"
#include "services/health_listings.h"
#include "services/health_product_data.h"
#include "services/treatment_payload.h"

namespace tavrelin {

// The aviary's health records: the product catalogue and the individual and
// general treatments with one row per covered bird. Runs its own statements;
// every write stamps the database's UTC time and leaves its rows pending for
// the cloud; `health_changed` follows each committed write, and a subscriber's
// failure never reaches the caller.
class HealthService {
public:
    using SpeciesGetter = std::function<std::optional<std::int64_t>()>;

    // Without an event bus nothing is emitted; a missing or failing getter
    // means no current species.
    HealthService(const DatabaseManager& db, EventBus* event_bus, SpeciesGetter context_getter);

    // Products.
    std::int64_t save_product(const HealthProductData& data);
    void archive_product(std::int64_t product_id);
    std::optional<std::int64_t> ensure_product(const std::string& name, const std::string& product_type = "",
                                               const std::string& dose = "", const std::string& frequency = "",
                                               const std::string& notes = "",
                                               std::optional<std::int64_t> duration_days = std::nullopt);

    // Bird choice and general selection.
    std::vector<Row> list_birds_for_collection(std::optional<std::int64_t> collection_id,
                                               bool include_inactive = true) const;
    GeneralSelectionResult preview_general_selection(const TreatmentPayload& payload) const;
    static TreatmentPayload _payload_from_treatment_row(const Row& row);
    std::unordered_set<std::int64_t> _birds_with_active_clutch(std::optional<std::int64_t> collection_id) const;
    std::unordered_set<std::int64_t> _birds_with_chicks(std::optional<std::int64_t> collection_id) const;
    std::unordered_set<std::int64_t> _birds_with_unringed_chicks(std::optional<std::int64_t> collection_id) const;

    // Treatments.
    std::int64_t create_treatment(const TreatmentPayload& payload);
    void update_treatment(std::int64_t treatment_id, const TreatmentPayload& payload);
    // "Em curso" (start or restart), "Concluído" or "Cancelado".
    void set_treatment_status(std::int64_t treatment_id, const std::string& status);
    void delete_treatment(std::int64_t treatment_id);
    // Completes every live treatment in progress whose end date has passed; emits nothing.
    int auto_complete_finished_treatments();

    // Reads; the listing and the counts complete finished treatments first.
    std::vector<Row> list_collections() const;
    std::vector<Row> list_products() const;
    std::vector<Row> list_treatments(std::optional<std::int64_t> collection_id, const std::string& search = "",
                                     const std::string& status_filter = "");
    std::vector<Row> list_treatment_birds(std::int64_t treatment_id,
                                          std::optional<std::int64_t> collection_id) const;
    std::optional<Row> get_treatment(std::int64_t treatment_id) const;
    HealthSummary get_summary(std::optional<std::int64_t> collection_id);
    // The same counts without waiting for the automatic completion, which runs on the
    // service's worker when there is work: the counts already take a finished treatment as
    // completed, so they are what get_summary would return. For the pages that show only the
    // counts (the overview, the dashboard), so a page painted at start never waits on the
    // completion's writes.
    HealthSummary get_summary_completing_aside(std::optional<std::int64_t> collection_id);
    std::vector<Row> get_bird_history(std::int64_t bird_id, int limit = 8) const;

private:
    std::optional<std::int64_t> current_species() const;
    std::optional<std::int64_t> selection_species(const TreatmentPayload& payload) const;
    void emit_changed() const;
    void restart_treatment(std::int64_t treatment_id);
    int auto_complete_finished_treatments(sql::Connection& conn);
    bool has_finished_treatments(sql::Connection& conn, const std::string& today) const;
    int complete_finished_treatments(const std::string& today) const;

    const DatabaseManager& db_;
    EventBus* event_bus_;
    SpeciesGetter context_getter_;
    HealthBirdSelection selection_;
    HealthListings listings_;
    // Last, so it is the first to go: its destructor waits for a completion under way. Waited
    // for by the const reads too.
    mutable BackgroundQueue completion_;
};

}  // namespace tavrelin
