#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/database.h"

// Rows the money tests need from the other tables, written with plain SQL.
namespace tavrelin::testing::money {

std::int64_t add_species(const DatabaseManager& db, const std::string& name);
std::int64_t add_bird(const DatabaseManager& db, std::int64_t species, const std::string& name,
                      const std::optional<std::string>& ring, const std::optional<std::string>& status = "active");
void add_parents(const DatabaseManager& db, std::int64_t bird, std::int64_t father, std::int64_t mother);
std::int64_t add_pair(const DatabaseManager& db, std::int64_t species, std::int64_t male, std::int64_t female);
std::int64_t add_clutch(const DatabaseManager& db, std::int64_t species, std::int64_t pair,
                        const std::optional<std::string>& ninhada_no, const std::optional<std::string>& reg_number,
                        const std::optional<std::string>& lay_date);
std::int64_t add_egg(const DatabaseManager& db, std::int64_t clutch, int egg_no,
                     const std::optional<std::string>& ring);
// Marks a row deleted directly; `table` is one of the test's own table names.
void tombstone(const DatabaseManager& db, const std::string& table, std::int64_t id);

}  // namespace tavrelin::testing::money
