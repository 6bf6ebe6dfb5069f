/*
 * Compares two ways of telling active birds from archived ones: the archived flag of
 * list_live_brief and the rows that search_active returns. The ids kept by each must agree, order
 * included.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "repositories/bird_repository.h"
#include "support/repo_birds_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

// The brief list marks archived birds in memory; it must leave out exactly the
// birds the active-stock search leaves out, whatever the case of the status.
TEST(BirdBrief, ArchivedMarksMatchTheActiveStockSearch) {
    FrozenClock clock{"2026-03-15 10:30:00"};
    TestDb t;
    BirdRepository repo{t.db};
    const std::int64_t sp = add_species(t.db, "Canários");
    const std::vector<std::string> statuses = {"Ativa", "Vendida", "TRANSFERIDO", "sold out", "Morreu",
                                               "Falecida", "DEAD", "Reservada", "Ávende", ""};
    for (std::size_t i = 0; i < statuses.size(); ++i)
        repo.create(make_bird(sp, "Ave " + std::to_string(i), "R" + std::to_string(i), "M", statuses[i]));
    // Ave 9 is the bird created with the empty status; setting NULL here brings a missing status
    // into the comparison.
    exec(t.db, "UPDATE birds SET status = NULL WHERE name = 'Ave 9'");

    std::vector<std::int64_t> active;
    for (const auto& b : repo.search_active(sp)) active.push_back(*b.id);
    auto conn = t.db.connect();
    const auto brief = repo.list_live_brief(conn, sp);
    ASSERT_EQ(brief.size(), statuses.size());
    std::vector<std::int64_t> kept;
    for (const auto& b : brief)
        if (!b.archived) kept.push_back(b.id);
    EXPECT_EQ(kept, active);
    // If no status counted as archived, both lists would agree without testing the rule at all.
    EXPECT_LT(active.size(), statuses.size());
}
