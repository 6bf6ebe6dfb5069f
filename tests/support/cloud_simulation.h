#pragma once

#include <cstdint>
#include <string>

namespace tavrelin::testing {

struct SimulationOutcome {
    bool ok = true;
    std::string failure;  // the first difference found, with the seed
    long long writes = 0, exports = 0, imports = 0, records = 0;
    long long push_errors = 0, pull_errors = 0;
};

// Two installations of one account and the account's web front end make
// random writes (creates, changes, cleared fields, moves between species,
// deletes and revivals) with exports and imports between them in random
// order; then every side syncs until quiet and must hold the same live
// records, each with the fields of its newest write. Seeded and reproducible.
SimulationOutcome run_sync_simulation(std::uint64_t seed, int rounds);

}  // namespace tavrelin::testing
