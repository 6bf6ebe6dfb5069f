#include "models/collection.h"

namespace tavrelin {

Collection Collection::from_statement(const SQLite::Statement& st) {
    using model_detail::assign;
    Collection r;
    assign(st, "id", r.id);
    assign(st, "name", r.name);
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
