#pragma once

#include <cstdint>

namespace tavrelin {

// The four treatment counters of the dashboard and the overview page.
struct HealthSummary {
    std::int64_t due_today = 0;
    std::int64_t overdue = 0;
    std::int64_t in_progress = 0;
    std::int64_t scheduled = 0;

    bool operator==(const HealthSummary&) const = default;
};

}  // namespace tavrelin
