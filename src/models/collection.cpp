#include "models/collection.h"

namespace tavrelin {

Collection Collection::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Collection Collection::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    using model_detail::assign;
    Collection r;
    assign(idx, st, "id", r.id);
    assign(idx, st, "name", r.name);
    model_detail::assign_stamps_and_sync(idx, st, r);
    return r;
}

}  // namespace tavrelin
