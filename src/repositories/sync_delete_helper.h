#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/row.h"
#include "core/sql.h"

namespace tavrelin {

// The conditions a repository may delete by. Only these fixed fragments ever
// reach the SQL text; their values are always bound.
enum class DeleteWhere {
    ClutchId,      // "clutch_id = ?"
    CollectionId,  // "collection_id = ?"
};

// Turns a row the cloud may know (a sync id or a user id) into a tombstone and
// deletes any other row outright. Works on the caller's connection and
// transaction. The table must be one of the program's own tables; anything
// else is refused with std::invalid_argument.
// Returns true when the row became (or stayed) a tombstone, false when it was
// removed outright or did not exist.
bool mark_deleted_or_hard_delete(sql::Connection& conn, const std::string& table, std::int64_t row_id);

// Applies mark_deleted_or_hard_delete to every row (live or tombstone) matching
// the condition, in id order; returns how many rows it handled.
int mark_where_deleted_or_hard_delete(sql::Connection& conn, const std::string& table, DeleteWhere where,
                                      const std::vector<Value>& params);

}  // namespace tavrelin
