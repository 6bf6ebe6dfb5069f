#pragma once

#include "models/types.h"

namespace tavrelin {

struct Revenue {
    Id id;
    Id collection_id;
    Text revenue_date = "";
    Text category = "";
    Text description = "";
    double amount = 0.0;
    Id related_bird_id;
    Text source_type = "";
    Id source_id;
    Text notes = "";
    Text created_at = "";
    Text updated_at = "";
    Text sync_id;
    Text user_id;
    Text deleted_at;
    Text last_synced_at;
    Text sync_status;

    static Revenue from_statement(const SQLite::Statement& st);
    // For loops over many rows: the column index is built once per statement.
    static Revenue from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx);
};

}  // namespace tavrelin
