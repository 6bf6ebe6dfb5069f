/*
 * Flattens a full clutch into a compact list row. Each text is appended to the row's single buffer
 * and remembered as an offset and a length, so the slices stay right when the buffer reallocates
 * or the row is copied.
 */
#include "models/clutch_list_row.h"

namespace tavrelin {

namespace {
std::string_view view(const Text& t) { return t ? std::string_view(*t) : std::string_view(); }
}  // namespace

TextSlice ClutchListRow::add_text(std::string_view t) {
    // The offset is taken before the append: with 3 bytes stored, adding "2024" gives offset 3 and
    // size 4.
    const TextSlice s{static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(t.size())};
    texts.append(t);
    return s;
}

ClutchListRow ClutchListRow::from_clutch(const Clutch& c) {
    ClutchListRow r;
    r.id = c.id;
    r.collection_id = c.collection_id;
    r.pair_id = c.pair_id;
    r.incubation_days = c.incubation_days;
    r.is_closed = c.is_closed;
    r.reg_number = r.add_text(view(c.reg_number));
    r.viveiro_no = r.add_text(view(c.viveiro_no));
    r.ninhada_no = r.add_text(view(c.ninhada_no));
    r.lay_date = r.add_text(view(c.lay_date));
    r.male_name = r.add_text(view(c.male_name));
    r.male_ring = r.add_text(view(c.male_ring));
    r.female_name = r.add_text(view(c.female_name));
    r.female_ring = r.add_text(view(c.female_ring));
    r.eggs.reserve(c.eggs.size());
    for (const ClutchEgg& e : c.eggs) {
        // This reference stays good through the loop body, because add_text grows only the text
        // buffer and not the egg vector.
        ClutchListEgg& egg = r.eggs.emplace_back();
        egg.egg_no = e.egg_no;
        egg.lay_date = r.add_text(view(e.lay_date));
        egg.incubation_start = r.add_text(view(e.incubation_start));
        egg.expected_hatch_date = r.add_text(view(e.expected_hatch_date));
        egg.hatch_date = r.add_text(view(e.hatch_date));
        egg.ring_number = r.add_text(view(e.ring_number));
        egg.egg_status = r.add_text(view(e.egg_status));
        egg.bird_status = r.add_text(view(e.bird_status));
    }
    return r;
}

}  // namespace tavrelin
