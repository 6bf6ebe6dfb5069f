#pragma once

#include "models/types.h"

namespace tavrelin {

struct Pair {
    Id id;
    Id collection_id;
    Id male_bird_id;
    Id female_bird_id;
    Text start_date = "";
    Text end_date = "";
    Int is_active = 1;
    Text cage_no = "";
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
    Text female_name = "";
    Text female_ring = "";

    static Pair from_statement(const SQLite::Statement& st);
    // For loops over many rows: the column index is built once per statement.
    static Pair from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx);
};

}  // namespace tavrelin
