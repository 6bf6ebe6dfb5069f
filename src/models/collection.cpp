#include "models/collection.h"

namespace tavrelin {

Collection Collection::from_statement(const SQLite::Statement& st) {
    using model_detail::assign;
    const model_detail::ColumnIndex idx(st);
    Collection r;
    assign(idx, st, "id", r.id);
    assign(idx, st, "name", r.name);
    assign(idx, st, "created_at", r.created_at);
    assign(idx, st, "updated_at", r.updated_at);
    assign(idx, st, "sync_id", r.sync_id);
    assign(idx, st, "user_id", r.user_id);
    assign(idx, st, "deleted_at", r.deleted_at);
    assign(idx, st, "last_synced_at", r.last_synced_at);
    assign(idx, st, "sync_status", r.sync_status);
    return r;
}

}  // namespace tavrelin
