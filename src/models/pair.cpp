#include "models/pair.h"

namespace tavrelin {

Pair Pair::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Pair Pair::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    using model_detail::assign;
    Pair r;
    assign(idx, st, "id", r.id);
    assign(idx, st, "collection_id", r.collection_id);
    assign(idx, st, "male_bird_id", r.male_bird_id);
    assign(idx, st, "female_bird_id", r.female_bird_id);
    assign(idx, st, "start_date", r.start_date);
    assign(idx, st, "end_date", r.end_date);
    assign(idx, st, "is_active", r.is_active);
    assign(idx, st, "cage_no", r.cage_no);
    assign(idx, st, "notes", r.notes);
    model_detail::assign_stamps_and_sync(idx, st, r);
    assign(idx, st, "male_name", r.male_name);
    assign(idx, st, "male_ring", r.male_ring);
    assign(idx, st, "female_name", r.female_name);
    assign(idx, st, "female_ring", r.female_ring);
    return r;
}

}  // namespace tavrelin
