#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/sql.h"

namespace tavrelin::schema {

// Steps 1 to 9 of the schema creation and upgrade, on a connection that is
// already inside an immediate transaction. Throws on failure; the caller rolls back.
void create_or_upgrade(sql::Connection& conn);

// Whose schema version is read: the refusals name what the user opened.
enum class VersionOf { database, backup };
// The schema version of the app_meta row with the highest id: no value when
// app_meta is missing, empty or holds NULL there. Throws DomainError when the
// value is not a whole number or is newer than this build's. The start, the
// upgrade and the backup check all read it here.
std::optional<std::int64_t> checked_schema_version(sql::Connection& conn, VersionOf what);

// Every table of the current schema with the columns the program relies on:
// those a new database gets, but for collections.species, which databases
// older than that column lack, the upgrade does not add and nothing reads.
const std::map<std::string, std::vector<std::string>>& required_columns();

// The ten synchronised tables, in the order the upgrade walks them.
const std::vector<std::string>& synchronised_tables();

// Test seam: runs just before the two index steps whose failures are logged
// and skipped, so tests can make them fail.
struct Hooks {
    std::function<void(sql::Connection&, const std::string& table)> before_sync_indexes;
    std::function<void(sql::Connection&)> before_integrity_indexes;
};
void set_hooks(Hooks hooks);

}  // namespace tavrelin::schema
