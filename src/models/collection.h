#pragma once

#include "models/types.h"

namespace tavrelin {

struct Collection {
    Id id;
    Text name = "";
    Text created_at = "";
    Text updated_at = "";
    Text sync_id;
    Text user_id;
    Text deleted_at;
    Text last_synced_at;
    Text sync_status;

    static Collection from_statement(const SQLite::Statement& st);
    // For loops over many rows: the column index is built once per statement.
    static Collection from_statement(const SQLite::Statement& st, const model_detail::ColumnIndex& idx);
};

}  // namespace tavrelin
