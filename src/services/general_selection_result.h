#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/row.h"

namespace tavrelin {

// The birds a general treatment covers and those its filters leave out, each
// list in the order of the bird listing; an excluded row carries `reason`.
struct GeneralSelectionResult {
    std::optional<std::int64_t> collection_id;  // none: all species
    std::vector<Row> included;
    std::vector<Row> excluded;
};

}  // namespace tavrelin
