#pragma once

#include "cloud/cloud_config.h"

// The sync-state file (cloud_sync_state.json): each run's outcome for the settings page.
namespace tavrelin::cloud {

// An empty object when there is no file, or it holds no object; a damaged file is logged.
Json get_sync_state(const CloudEnv& env);
// Lays every non-null value of updates over the stored state, stamps
// `updated_at` and writes the whole file; a write failure is logged, not thrown.
// Returns the merged state.
Json _write_sync_state(const CloudEnv& env, const Json& updates);

// A result has errors when its `errors`, read as a whole number, is above 0;
// a value that cannot be read counts as errors.
bool result_has_errors(const Json& result);

}  // namespace tavrelin::cloud
