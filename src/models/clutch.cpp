#include "models/clutch.h"

namespace tavrelin {

ClutchEgg ClutchEgg::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

ClutchEgg ClutchEgg::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    using model_detail::assign;
    ClutchEgg r;
    assign(idx, st, "id", r.id);
    assign(idx, st, "clutch_id", r.clutch_id);
    assign(idx, st, "egg_no", r.egg_no);
    assign(idx, st, "lay_date", r.lay_date);
    assign(idx, st, "incubation_start", r.incubation_start);
    assign(idx, st, "expected_hatch_date", r.expected_hatch_date);
    assign(idx, st, "hatch_date", r.hatch_date);
    assign(idx, st, "ring_number", r.ring_number);
    assign(idx, st, "sex", r.sex);
    assign(idx, st, "egg_status", r.egg_status);
    assign(idx, st, "bird_status", r.bird_status);
    assign(idx, st, "notes", r.notes);
    model_detail::assign_stamps_and_sync(idx, st, r);
    return r;
}

Clutch Clutch::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Clutch Clutch::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    using model_detail::assign;
    Clutch r;
    assign(idx, st, "id", r.id);
    assign(idx, st, "collection_id", r.collection_id);
    assign(idx, st, "pair_id", r.pair_id);
    assign(idx, st, "reg_number", r.reg_number);
    assign(idx, st, "viveiro_no", r.viveiro_no);
    assign(idx, st, "ninhada_no", r.ninhada_no);
    assign(idx, st, "lay_date", r.lay_date);
    assign(idx, st, "incubation_days", r.incubation_days);
    assign(idx, st, "is_closed", r.is_closed);
    assign(idx, st, "notes", r.notes);
    model_detail::assign_stamps_and_sync(idx, st, r);
    assign(idx, st, "male_name", r.male_name);
    assign(idx, st, "male_ring", r.male_ring);
    assign(idx, st, "male_species", r.male_species);
    assign(idx, st, "male_mutation", r.male_mutation);
    assign(idx, st, "female_name", r.female_name);
    assign(idx, st, "female_ring", r.female_ring);
    assign(idx, st, "female_species", r.female_species);
    assign(idx, st, "female_mutation", r.female_mutation);
    return r;
}

}  // namespace tavrelin
