#pragma once

#include "core/sql.h"

namespace tavrelin::schema {

// Steps 1 to 9 of the schema creation and upgrade, on a connection that is
// already inside an immediate transaction. Throws on failure; the caller rolls back.
void create_or_upgrade(sql::Connection& conn);

// The ten synchronised tables, in the order the upgrade walks them.
const std::vector<std::string>& synchronised_tables();

}  // namespace tavrelin::schema
