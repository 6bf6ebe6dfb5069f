#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/row.h"
#include "models/health_summary.h"

namespace tavrelin {

// The reads of the health records: species and products for the dialogs, the
// treatment rows of the health page with their flags and badges, a treatment's
// birds and record, the counters and a bird's history. Writes nothing; the
// automatic completion that must precede the listing and the counts is the
// caller's (HealthService).
class HealthListings {
public:
    explicit HealthListings(const DatabaseManager& db) : db_(db) {}

    std::vector<Row> list_collections() const;
    std::vector<Row> list_products() const;
    std::vector<Row> list_treatments(std::optional<std::int64_t> collection_id, const std::string& search = "",
                                     const std::string& status_filter = "") const;
    std::vector<Row> list_treatment_birds(std::int64_t treatment_id, std::optional<std::int64_t> collection_id) const;
    std::optional<Row> get_treatment(std::int64_t treatment_id) const;
    HealthSummary get_summary(std::optional<std::int64_t> collection_id) const;
    // The same on a connection of the caller's.
    HealthSummary get_summary(sql::Connection& conn, std::optional<std::int64_t> collection_id) const;
    std::vector<Row> get_bird_history(std::int64_t bird_id, int limit = 8) const;

private:
    const DatabaseManager& db_;
};

}  // namespace tavrelin
