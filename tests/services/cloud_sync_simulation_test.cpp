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

}  // namespace
}  // namespace tavrelin::testing
