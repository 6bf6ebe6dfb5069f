#include "models/collection.h"

namespace tavrelin {

Collection Collection::from_statement(const SQLite::Statement& st) {
    using model_detail::assign;
    const model_detail::ColumnIndex idx(st);
    Collection r;
    assign(idx, st, "id", r.id);
    assign(idx, st, "name", r.name);
    model_detail::assign_stamps_and_sync(idx, st, r);
    return r;
}

}  // namespace tavrelin
