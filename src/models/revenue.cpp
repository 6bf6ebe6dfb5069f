#include "models/revenue.h"

namespace tavrelin {

Revenue Revenue::from_statement(const SQLite::Statement& st) {
    using model_detail::assign;
    Revenue r;
    assign(st, "id", r.id);
    assign(st, "collection_id", r.collection_id);
    assign(st, "revenue_date", r.revenue_date);
    assign(st, "category", r.category);
    assign(st, "description", r.description);
    assign(st, "amount", r.amount);
    assign(st, "related_bird_id", r.related_bird_id);
    assign(st, "source_type", r.source_type);
    assign(st, "source_id", r.source_id);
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

}  // namespace tavrelin
