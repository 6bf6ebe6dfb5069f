#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrelin {

// What the product form hands to save_product. Of two alternative fields the
// first holding a non-empty value is taken; texts are trimmed by the service.
struct HealthProductData {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> product_id;
    std::string name;
    std::string type;
    std::string default_dose;
    std::string dose;
    // The duration in days as typed (text or a number written as text).
    std::string default_duration_days;
    std::string duration_days;
    std::string default_frequency;
    std::string frequency;
    std::string notes;
};

}  // namespace tavrelin
