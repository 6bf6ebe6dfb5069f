#pragma once

#include <string>
#include <vector>

// The synchronised tables: their cloud names and the columns that travel, are
// never sent, or name other local rows.
namespace tavrelin::cloud {

struct SyncTable {
    std::string local;
    std::string cloud;
};

// Parents first: the order of every export, import and preparation pass.
const std::vector<SyncTable>& sync_tables();
// Children first: the order of removals.
const std::vector<std::string>& sync_tables_children_first();

// The cloud name of a local table ("clutch_eggs" -> "eggs"); the name itself when not synchronised.
std::string cloud_table_name(const std::string& local_table);

// What a travelling column holds: the import checks a value by the rule of its kind.
enum class ColumnKind {
    Key,        // sync_id, user_id: set by the engine itself
    Reference,  // the local id of another record: translated by the import
    Text,       // text (a number reads as its text); never a JSON object, array or truth value
    Date,       // "YYYY-MM-DD", a real calendar date
    Amount,     // a finite number within the amounts' bound
    Count,      // a whole number above zero
    Days,       // a number of days, read as the health records read it
    Flag,       // a truth value, or 0 or 1
    Sex,        // "M", "F" or "U"
    Stamp,      // a time stamp that reads as one
};

struct CloudColumn {
    std::string name;
    ColumnKind kind;
};

// The columns of a local table that travel, in order, with their kinds.
const std::vector<CloudColumn>& cloud_columns(const std::string& local_table);
// LOCAL_COLUMNS: their names.
const std::vector<std::string>& local_columns(const std::string& local_table);

// Dates of one record that may not come before another: `end` not before `start`.
struct DateOrder {
    std::string start, end;
};
const std::vector<DateOrder>& cloud_date_orders(const std::string& local_table);
// SUPABASE_PAYLOAD_BLOCKLIST: removed from every body before it is sent.
const std::vector<std::string>& payload_blocklist(const std::string& local_table);
// The local relation columns the uuid retry removes.
const std::vector<std::string>& local_relation_columns(const std::string& local_table);
// What the sync-id update body leaves out besides local_id.
const std::vector<std::string>& sync_id_update_removed(const std::string& local_table);

}  // namespace tavrelin::cloud
