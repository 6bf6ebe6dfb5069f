/*
 * Reads a collection from a statement's current row, its own two columns first and then the shared
 * stamp and sync columns, through a column index.
 */
#include "models/collection.h"

namespace tavrelin {

Collection Collection::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Collection Collection::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    model_detail::RowReader row(idx, st);
    Collection r;
    row.read("id", r.id);
    row.read("name", r.name);
    model_detail::read_stamps_and_sync(row, r);
    return r;
}

}  // namespace tavrelin
