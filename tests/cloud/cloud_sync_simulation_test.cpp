#include <gtest/gtest.h>

#include "support/cloud_simulation.h"

namespace tavrelin::testing {
namespace {

// Two installations and the web front end of one account, writing and
// syncing in random order: every side ends with the same live records, each
// holding its newest write. The long run is bench/'s.
TEST(CloudSyncSimulation, EverySideEndsWithTheNewestWriteOfEveryRecord) {
    for (const std::uint64_t seed : {20261227ULL, 7ULL, 424242ULL}) {
        const SimulationOutcome r = run_sync_simulation(seed, 40);
        EXPECT_TRUE(r.ok) << r.failure;
        EXPECT_GT(r.writes, 40) << "seed " << seed;
    }
}

// The same against a backend that caps each reply at 100 rows, with 250
// records sharing one stamp across the import's pages, and a third
// installation that joins half-way and imports before its first export.
TEST(CloudSyncSimulation, HoldsUnderARowCapSharedStampsAndAJoiningInstallation) {
    SimulationOptions o;
    o.row_cap = 100;
    o.same_stamp_birds = 250;
    o.third_joins = true;
    const SimulationOutcome r = run_sync_simulation(99, o);
    EXPECT_TRUE(r.ok) << r.failure;
    EXPECT_GT(r.records, 250);
}

}  // namespace
}  // namespace tavrelin::testing
