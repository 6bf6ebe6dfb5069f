/*
 * Plain records for a clutch and its eggs, filled from statement rows. Most fields are optionals
 * whose initial value survives only when the query lacks the column, since a NULL clears it. The
 * egg list is separate from the row reading.
 */
#pragma once

#include <vector>

#include "models/types.h"

namespace tavrelin {

struct ClutchEgg {
    Id id;
    Id clutch_id;
    // Not an optional, unlike the other fields, so an egg always has a number.
    std::int64_t egg_no = 1;
    Text lay_date = "";
    Text incubation_start = "";
    Text expected_hatch_date = "";
    Text hatch_date = "";
    Text ring_number = "";
    Text sex = "U";
    Text egg_status = "";
    Text bird_status = "";
    Text notes = "";
    Text created_at = "";
    Text updated_at = "";
    Text sync_id;
    Text user_id;
    Text deleted_at;
    Text last_synced_at;
    Text sync_status;

    static ClutchEgg from_statement(const SQLite::Statement& st);
    // For loops over many rows: the column index is built once per statement.
    static ClutchEgg from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx);
};

struct Clutch {
    Id id;
    Id collection_id;
    Id pair_id;
    Text reg_number = "";
    Text viveiro_no = "";
    Text ninhada_no = "";
    Text lay_date = "";
    // 18 stands when the column is not returned; a NULL column gives no value, so test before use.
    Int incubation_days = 18;
    Int is_closed = 0;
    Text notes = "";
    Text created_at = "";
    Text updated_at = "";
    Text sync_id;
    Text user_id;
    Text deleted_at;
    Text last_synced_at;
    Text sync_status;
    Text male_name = "";
    Text male_ring = "";
    Text male_species = "";
    Text male_mutation = "";
    Text female_name = "";
    Text female_ring = "";
    Text female_species = "";
    Text female_mutation = "";
    // Not filled by from_statement; an empty list therefore does not prove the clutch has no eggs.
    std::vector<ClutchEgg> eggs;

    static Clutch from_statement(const SQLite::Statement& st);
    // For loops over many rows: the column index is built once per statement.
    static Clutch from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx);
};

}  // namespace tavrelin
