#include "models/clutch.h"

namespace tavrelin {

ClutchEgg ClutchEgg::from_statement(const SQLite::Statement& st) {
    using model_detail::assign;
    ClutchEgg r;
    assign(st, "id", r.id);
    assign(st, "clutch_id", r.clutch_id);
    assign(st, "egg_no", r.egg_no);
    assign(st, "lay_date", r.lay_date);
    assign(st, "incubation_start", r.incubation_start);
    assign(st, "expected_hatch_date", r.expected_hatch_date);
    assign(st, "hatch_date", r.hatch_date);
    assign(st, "ring_number", r.ring_number);
    assign(st, "sex", r.sex);
    assign(st, "egg_status", r.egg_status);
    assign(st, "bird_status", r.bird_status);
    assign(st, "notes", r.notes);
    assign(st, "created_at", r.created_at);
    assign(st, "updated_at", r.updated_at);
    assign(st, "sync_id", r.sync_id);
    assign(st, "user_id", r.user_id);
    assign(st, "deleted_at", r.deleted_at);
    assign(st, "last_synced_at", r.last_synced_at);
    assign(st, "sync_status", r.sync_status);
    return r;
}

Clutch Clutch::from_statement(const SQLite::Statement& st) {
    using model_detail::assign;
    Clutch r;
    assign(st, "id", r.id);
    assign(st, "collection_id", r.collection_id);
    assign(st, "pair_id", r.pair_id);
    assign(st, "reg_number", r.reg_number);
    assign(st, "viveiro_no", r.viveiro_no);
    assign(st, "ninhada_no", r.ninhada_no);
    assign(st, "lay_date", r.lay_date);
    assign(st, "incubation_days", r.incubation_days);
    assign(st, "is_closed", r.is_closed);
    assign(st, "notes", r.notes);
    assign(st, "created_at", r.created_at);
    assign(st, "updated_at", r.updated_at);
    assign(st, "sync_id", r.sync_id);
    assign(st, "user_id", r.user_id);
    assign(st, "deleted_at", r.deleted_at);
    assign(st, "last_synced_at", r.last_synced_at);
    assign(st, "sync_status", r.sync_status);
    assign(st, "male_name", r.male_name);
    assign(st, "male_ring", r.male_ring);
    assign(st, "male_species", r.male_species);
    assign(st, "male_mutation", r.male_mutation);
    assign(st, "female_name", r.female_name);
    assign(st, "female_ring", r.female_ring);
    assign(st, "female_species", r.female_species);
    assign(st, "female_mutation", r.female_mutation);
    return r;
}

}  // namespace tavrelin
