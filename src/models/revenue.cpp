/*
 * Reads a revenue entry from a statement's current row, with its own or a reused column index,
 * tolerating columns the query leaves out.
 */
#include "models/revenue.h"

namespace tavrelin {

Revenue Revenue::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Revenue Revenue::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    model_detail::RowReader row(idx, st);
    Revenue r;
    row.read("id", r.id);
    row.read("collection_id", r.collection_id);
    row.read("revenue_date", r.revenue_date);
    row.read("category", r.category);
    row.read("description", r.description);
    // The amount is a plain double, so a NULL leaves 0.0 instead of no value.
    row.read("amount", r.amount);
    row.read("related_bird_id", r.related_bird_id);
    row.read("source_type", r.source_type);
    row.read("source_id", r.source_id);
    row.read("notes", r.notes);
    model_detail::read_stamps_and_sync(row, r);
    return r;
}

}  // namespace tavrelin
