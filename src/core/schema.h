#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/sql.h"

namespace tavrelin::schema {

// Steps 1 to 9 of the schema creation and upgrade, on a connection that is
// already inside an immediate transaction. Throws on failure; the caller rolls back.
void create_or_upgrade(sql::Connection& conn);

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
