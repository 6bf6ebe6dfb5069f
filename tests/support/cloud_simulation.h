#pragma once

#include <cstddef>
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

struct SimulationOptions {
    int rounds = 40;
    std::size_t row_cap = 1000;  // the most rows the backend puts in one reply
    int same_stamp_birds = 0;    // birds the web holds before the start, all changed at one second
    // A third installation joins half-way: it imports the account, the web
    // edits, and then it takes part as the others do, its first export included.
    bool third_joins = false;
};
SimulationOutcome run_sync_simulation(std::uint64_t seed, const SimulationOptions& options);

}  // namespace tavrelin::testing
