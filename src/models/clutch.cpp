/*
 * Builds clutch and egg records from statement rows. Each type has a short form that indexes the
 * columns for one row and a form that takes a ready index; both end in the same sequence of reads.
 * A column the query does not return leaves its field at the default, so queries of different
 * widths can share one reader.
 */
#include "models/clutch.h"

namespace tavrelin {

ClutchEgg ClutchEgg::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

ClutchEgg ClutchEgg::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    model_detail::RowReader row(idx, st);
    ClutchEgg r;
    row.read("id", r.id);
    row.read("clutch_id", r.clutch_id);
    // A plain integer cannot hold "no value", so a NULL here leaves the number at 1.
    row.read("egg_no", r.egg_no);
    row.read("lay_date", r.lay_date);
    row.read("incubation_start", r.incubation_start);
    row.read("expected_hatch_date", r.expected_hatch_date);
    row.read("hatch_date", r.hatch_date);
    row.read("ring_number", r.ring_number);
    row.read("sex", r.sex);
    row.read("egg_status", r.egg_status);
    row.read("bird_status", r.bird_status);
    row.read("notes", r.notes);
    model_detail::read_stamps_and_sync(row, r);
    return r;
}

Clutch Clutch::from_statement(const SQLite::Statement& st) {
    const model_detail::ColumnIndex idx(st);
    return from_statement(st, idx);
}

Clutch Clutch::from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx) {
    model_detail::RowReader row(idx, st);
    Clutch r;
    row.read("id", r.id);
    row.read("collection_id", r.collection_id);
    row.read("pair_id", r.pair_id);
    row.read("reg_number", r.reg_number);
    row.read("viveiro_no", r.viveiro_no);
    row.read("ninhada_no", r.ninhada_no);
    row.read("lay_date", r.lay_date);
    row.read("incubation_days", r.incubation_days);
    row.read("is_closed", r.is_closed);
    row.read("notes", r.notes);
    model_detail::read_stamps_and_sync(row, r);
    // These follow the shared columns and depend on the query: left out, they stay empty texts;
    // returned as NULL, they become no value.
    row.read("male_name", r.male_name);
    row.read("male_ring", r.male_ring);
    row.read("male_species", r.male_species);
    row.read("male_mutation", r.male_mutation);
    row.read("female_name", r.female_name);
    row.read("female_ring", r.female_ring);
    row.read("female_species", r.female_species);
    row.read("female_mutation", r.female_mutation);
    // The eggs list is still empty here, as only the clutch's own row has been read.
    return r;
}

}  // namespace tavrelin
