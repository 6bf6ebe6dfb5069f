/*
 * Reads a breeding pair from a statement's current row, either with an index built for that row or
 * with one the caller reuses across rows.
 */
#include "models/pair.h"

namespace tavrelin {

Pair Pair::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Pair Pair::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    model_detail::RowReader row(idx, st);
    Pair r;
    row.read("id", r.id);
    row.read("collection_id", r.collection_id);
    row.read("male_bird_id", r.male_bird_id);
    row.read("female_bird_id", r.female_bird_id);
    row.read("start_date", r.start_date);
    row.read("end_date", r.end_date);
    row.read("is_active", r.is_active);
    row.read("cage_no", r.cage_no);
    row.read("notes", r.notes);
    model_detail::read_stamps_and_sync(row, r);
    // Names and rings are not needed for a valid pair: a query without them leaves empty texts.
    row.read("male_name", r.male_name);
    row.read("male_ring", r.male_ring);
    row.read("female_name", r.female_name);
    row.read("female_ring", r.female_ring);
    return r;
}

}  // namespace tavrelin
