#pragma once

#include <optional>
#include <string>

#include "cloud/cloud_config.h"
#include "cloud/cloud_tables.h"

// Values that come down from the cloud, checked by the rules typed input
// follows: what another program wrote is stored only when this one would
// have accepted it.
namespace tavrelin::cloud {

// The value to store for a column of this kind (a date zero-padded, an amount
// rounded to cents, a count or flag as a number), or no value when the rule
// refuses it. No value and blank text pass as they are.
std::optional<Json> checked_cloud_value(ColumnKind kind, const Json& value);

// Checks every value of `values` whose column travels in `local_table` and
// stores the checked form in place; then the table's date orders. The first
// column refused, or "" when every value passes.
std::string refused_cloud_column(const std::string& local_table, Json& values);

}  // namespace tavrelin::cloud
