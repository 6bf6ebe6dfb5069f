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

// LOCAL_COLUMNS: the columns of a local table that travel, in order.
const std::vector<std::string>& local_columns(const std::string& local_table);
// SUPABASE_PAYLOAD_BLOCKLIST: removed from every body before it is sent.
const std::vector<std::string>& payload_blocklist(const std::string& local_table);
// The local relation columns the uuid retry removes.
const std::vector<std::string>& local_relation_columns(const std::string& local_table);
// What the sync-id update body leaves out besides local_id.
const std::vector<std::string>& sync_id_update_removed(const std::string& local_table);

}  // namespace tavrelin::cloud
