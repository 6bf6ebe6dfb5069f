#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrelin {

// What the treatment dialog hands to create_treatment and update_treatment; the
// selection fields also serve preview_general_selection. Texts are trimmed by
// the service; a field left at its default counts as absent.
struct TreatmentPayload {
    std::string mode = "individual";  // or "general"
    std::string status;
    std::optional<std::int64_t> collection_id;  // 0 counts as none
    bool all_collections = false;
    bool schedule_enabled = false;
    std::string name;
    std::string treatment_type;
    std::string product_name;
    std::string dose;
    std::string frequency;
    std::string start_date;
    std::string end_date;
    std::string notes;
    std::optional<std::int64_t> bird_id;  // individual mode; 0 counts as none

    // General selection.
    std::string include_cages;
    std::string exclude_cages;
    std::string exclude_rings;
    bool exclude_inactive = true;
    bool exclude_active_clutches = false;
    bool exclude_with_chicks = false;
    bool exclude_to_ring = false;

    bool is_general() const { return mode == "general"; }
};

}  // namespace tavrelin
