#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/clutch.h"
#include "models/types.h"

namespace tavrelin {

// A stretch of a list row's own text buffer.
struct TextSlice {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// One egg of a clutch list row: its number and the texts the lists and their figures read.
struct ClutchListEgg {
    std::int64_t egg_no = 1;
    TextSlice lay_date;
    TextSlice incubation_start;
    TextSlice expected_hatch_date;
    TextSlice hatch_date;
    TextSlice ring_number;
    TextSlice egg_status;
    TextSlice bird_status;
};

// A clutch as the lists show it: the fields their tables and list figures read, its texts
// kept one after the other in one buffer, so a row costs two allocations however many eggs
// it has. A NULL text reads as empty, which the lists show alike. An action on one clutch
// reads the whole record.
struct ClutchListRow {
    Id id;
    Id collection_id;
    Id pair_id;
    Int incubation_days;
    Int is_closed;
    TextSlice reg_number;
    TextSlice viveiro_no;
    TextSlice ninhada_no;
    TextSlice lay_date;
    TextSlice male_name;
    TextSlice male_ring;
    TextSlice female_name;
    TextSlice female_ring;
    std::vector<ClutchListEgg> eggs;
    std::string texts;

    std::string_view text(TextSlice s) const { return std::string_view(texts).substr(s.offset, s.size); }
    // Appends the text to the buffer.
    TextSlice add_text(std::string_view t);

    // The list row of a whole record.
    static ClutchListRow from_clutch(const Clutch& clutch);
};

}  // namespace tavrelin
