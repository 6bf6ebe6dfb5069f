/*
 * Covers the rebuild of an account's cloud after a local restore. Marking stores a request in the
 * local database's settings under the user's id; the handler, called at a start with a session,
 * deletes that account's cloud rows and uploads the local ones. The request is cleared once this
 * succeeds and survives a failed attempt. Two accounts share one backend, so that the tests can
 * show one rebuild leaving the other's rows alone.
 */
#include <gtest/gtest.h>

#include "cloud/cloud_prepare.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_sync_state.h"
#include "support/cloud_support.h"
#include "support/cloud_sync_support.h"

namespace tavrelin::cloud {
namespace {

using testing::FakeSupabase;
using testing::Installation;

struct CloudRebuildTest : ::testing::Test {
    testing::FrozenClock frozen{"2030-03-15 10:30:00"};
    testing::CloudWorld world;
    AuthSession ana = world.user_session("ana@example.pt");
    AuthSession rui = world.user_session("rui@example.pt");
    Installation pc{world.fake};

    // These rows exist in the cloud only, so after a rebuild their presence or absence shows whose
    // data was deleted.
    void seed(const AuthSession& who, const std::string& name) {
        world.fake.seed_row("collections", {{"name", name}, {"user_id", who.user_id}, {"updated_at", "2026-01-01T00:00:00Z"}});
    }
    // The fake returns the rows of all accounts, hence the filter by owner.
    std::vector<std::string> names_of(const AuthSession& who) {
        std::vector<std::string> out;
        for (const auto& r : world.fake.rows("collections"))
            if (r["user_id"] == who.user_id) out.push_back(r["name"]);
        return out;
    }
};

TEST_F(CloudRebuildTest, ThePendingRebuildReplacesTheAccountsCloudWithThisDatabaseOnly) {
    seed(ana, "Antiga");
    seed(rui, "Do Rui");
    pc.insert("collections", {{"name", "Restaurada"}});
    mark_cloud_rebuild_after_restore(pc.db, ana.user_id);

    // Rui's call returns nothing and must not use up the request, which the next call still finds
    // for Ana.
    EXPECT_FALSE(handle_pending_cloud_rebuild_after_restore(pc.db, rui, pc.env));  // another account's start
    const auto r = handle_pending_cloud_rebuild_after_restore(pc.db, ana, pc.env);
    ASSERT_TRUE(r);
    // Ana had a single row in the cloud, so this figure is not the number of rows deleted.
    EXPECT_EQ(r->deleted, 10);
    EXPECT_EQ(r->pushed, 1);
    EXPECT_EQ(r->errors, 0);
    EXPECT_EQ(names_of(ana), std::vector<std::string>{"Restaurada"});
    EXPECT_EQ(names_of(rui), std::vector<std::string>{"Do Rui"});
    EXPECT_EQ(get_sync_state(pc.env)["last_rebuild_result"], r->to_json());
    EXPECT_FALSE(handle_pending_cloud_rebuild_after_restore(pc.db, ana, pc.env));  // taken
}

// A start without network keeps the request: the next start with the cloud carries it out.
TEST_F(CloudRebuildTest, TheRequestStaysPendingUntilTheCloudDeletionsSucceed) {
    seed(ana, "Antiga");
    pc.insert("collections", {{"name", "Restaurada"}});
    mark_cloud_rebuild_after_restore(pc.db, ana.user_id);
    // Nothing listens on the discard port: every request goes unanswered.
    save_config(pc.env, Json{{"enabled", true}, {"url", "http://127.0.0.1:9"}, {"key", FakeSupabase::API_KEY}});

    // A result with errors differs from no result: the rebuild was due and was tried, but failed.
    const auto offline = handle_pending_cloud_rebuild_after_restore(pc.db, ana, pc.env);
    ASSERT_TRUE(offline);
    EXPECT_GT(offline->errors, 0);
    EXPECT_EQ(read_app_setting(pc.db, rebuild_after_restore_key(ana.user_id)), "1");

    // Points the installation back at the fake backend; the request itself is not marked again.
    world.fake.write_config(pc.data.paths());
    const auto online = handle_pending_cloud_rebuild_after_restore(pc.db, ana, pc.env);
    ASSERT_TRUE(online);
    EXPECT_EQ(online->errors, 0);
    EXPECT_EQ(names_of(ana), std::vector<std::string>{"Restaurada"});
    EXPECT_EQ(read_app_setting(pc.db, rebuild_after_restore_key(ana.user_id)), "");
}

TEST_F(CloudRebuildTest, WithoutSessionOrUserNothingIsMarkedOrRebuilt) {
    // A user id of blanks counts as none, so nothing is stored under the key of an empty id
    // either.
    mark_cloud_rebuild_after_restore(pc.db, "  ");
    EXPECT_EQ(read_app_setting(pc.db, rebuild_after_restore_key("")), "");
    EXPECT_FALSE(handle_pending_cloud_rebuild_after_restore(pc.db, std::nullopt, pc.env));
    // Called directly, the rebuild reports the missing session as one error, whereas the handler
    // above returns no result at all. Neither sends a request.
    EXPECT_EQ(rebuild_cloud_from_local(pc.db, std::nullopt, pc.env).to_json(),
              (Json{{"deleted", 0}, {"prepared", 0}, {"pushed", 0}, {"errors", 1}}));
    EXPECT_TRUE(world.fake.journal().empty());
}

}  // namespace
}  // namespace tavrelin::cloud
