#include "models/pair.h"

namespace tavrelin {

Pair Pair::from_statement(const SQLite::Statement& st) {
    using model_detail::assign;
    Pair r;
    assign(st, "id", r.id);
    assign(st, "collection_id", r.collection_id);
    assign(st, "male_bird_id", r.male_bird_id);
    assign(st, "female_bird_id", r.female_bird_id);
    assign(st, "start_date", r.start_date);
    assign(st, "end_date", r.end_date);
    assign(st, "is_active", r.is_active);
    assign(st, "cage_no", r.cage_no);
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
    assign(st, "female_name", r.female_name);
    assign(st, "female_ring", r.female_ring);
    return r;
}

}  // namespace tavrelin
