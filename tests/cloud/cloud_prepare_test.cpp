/*
 * Checks how local rows are made ready for a cloud account: sync ids and owners are filled in,
 * rows are marked pending, and an empty starter species is removed before a pull. The tests insert
 * rows directly as already synced with an old stamp, run one preparation step, then read the
 * columns back, so a changed status or stamp shows what the step touched. Done marks are looked
 * for in two places, the app_settings table and the sync state of the test environment. Tests that
 * ask the cloud seed rows in a fake server and read its request journal to see which tables were
 * queried and in what order.
 */
#include <gtest/gtest.h>

#include <set>

#include "cloud/cloud_prepare.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_sync_state.h"
#include "support/cloud_support.h"
#include "support/log_capture.h"

namespace tavrelin::cloud {
namespace {

using testing::count;
using testing::exec;
using testing::scalar;

// The stamp the row helpers write. A row whose updated_at still equals it kept its time of change;
// any other value means the step under test rewrote it.
constexpr const char* OLD = "2020-01-01 00:00:00";

// Members are built in the order they are declared: db opens a path owned by world, and ana's
// session comes from world too, so world has to stay first. GoogleTest builds a new fixture for
// each test, so no rows or done marks carry over.
struct CloudPrepareTest : ::testing::Test {
    testing::CloudWorld world;
    DatabaseManager db{world.data.paths().db_path()};
    AuthSession ana = world.user_session("ana@example.pt");
    std::string other = "0b7c2a8e-0000-4000-8000-000000000001";

    CloudPrepareTest() { db.initialize(); }

    // A species row as an older database or another account left it.
    std::int64_t species(const std::string& name, const char* sync_id, const char* user_id, const char* deleted_at = nullptr) {
        auto conn = db.connect();
        SQLite::Statement st(conn,
                             "INSERT INTO collections (name, sync_id, user_id, deleted_at, updated_at, sync_status) "
                             "VALUES (?, ?, ?, ?, ?, 'synced')");
        st.bind(1, name);
        // A null pointer becomes SQL NULL, since bind with an index alone binds NULL. A text such
        // as "  " is stored as it is, which lets a test tell a missing id from a blank one.
        sync_id ? st.bind(2, sync_id) : st.bind(2);
        user_id ? st.bind(3, user_id) : st.bind(3);
        deleted_at ? st.bind(4, deleted_at) : st.bind(4);
        st.bind(5, OLD);
        st.exec();
        // The last row id belongs to the connection, so it has to be read from the one that ran
        // the insert.
        return conn.getLastInsertRowid();
    }
    std::int64_t bird(std::int64_t species_id, const char* user_id = nullptr) {
        auto conn = db.connect();
        // Names neither sync_id nor sync_status, so both take the table's defaults and the bird
        // starts without a sync id.
        SQLite::Statement st(conn, "INSERT INTO birds (collection_id, name, user_id, updated_at) VALUES (?, 'Piu', ?, ?)");
        st.bind(1, species_id);
        user_id ? st.bind(2, user_id) : st.bind(2);
        st.bind(3, OLD);
        st.exec();
        return conn.getLastInsertRowid();
    }
    std::string col(std::int64_t id, const std::string& column, const std::string& table = "collections") {
        // The value comes back as text whatever the column's type, and the column and table names
        // are pasted into the SQL, so they must be plain identifiers.
        return scalar(db, "SELECT " + column + " FROM " + table + " WHERE id = " + std::to_string(id));
    }
};

// The two counters measure different gaps. All four rows lack a sync id, B because a blank one
// counts as missing, giving sync_ids 4. Only A, B and the bird lack a user, giving updated 3; C is
// ana's already.
TEST_F(CloudPrepareTest, AttachGivesEachRowItsOwnSyncIdAndTheUser) {
    const auto a = species("A", nullptr, nullptr);
    const auto b = species("B", "  ", nullptr);
    const auto c = species("C", nullptr, ana.user_id.c_str());
    const auto bb = bird(a);
    const AttachResult r = attach_user_id_to_local_data(db, ana.user_id);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.sync_ids, 4);
    EXPECT_EQ(r.updated, 3);
    EXPECT_EQ(r.adopted, 0);
    std::set<std::string> ids{col(a, "sync_id"), col(b, "sync_id"), col(c, "sync_id"), col(bb, "sync_id", "birds")};
    // A set drops duplicates, so four elements prove four different ids; 36 is the length of a
    // UUID written with hyphens.
    EXPECT_EQ(ids.size(), 4u);
    for (const auto& id : ids) EXPECT_EQ(id.size(), 36u);
    // C is among the three although its user did not change: receiving a sync id is enough to make
    // a row pending.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM collections WHERE sync_status = 'pending' AND user_id = '" + ana.user_id + "'"), 3);
    EXPECT_EQ(col(a, "updated_at"), OLD);  // kept when not blank

    // A second run finds no gaps left, so repeating the step is harmless and its counters are
    // zero. A blank user id likewise ends with a default result.
    const AttachResult again = attach_user_id_to_local_data(db, ana.user_id);
    EXPECT_EQ(again.to_json(), (Json{{"updated", 0}, {"sync_ids", 0}, {"adopted", 0}, {"errors", 0}}));
    EXPECT_EQ(attach_user_id_to_local_data(db, "  ").to_json(), AttachResult{}.to_json());
}

// Both rows already have a sync id, so ownership and deleted_at alone decide. The deleted row
// keeps its owner and its synced status, so the deletion is not taken over by ana's account.
TEST_F(CloudPrepareTest, AnotherAccountsLiveRowsAreAdoptedButItsTombstonesStayItsOwn) {
    const auto live = species("Viva", "s-1", other.c_str());
    const auto dead = species("Morta", "s-2", other.c_str(), "2025-01-01T00:00:00");
    const AttachResult r = attach_user_id_to_local_data(db, ana.user_id);
    EXPECT_EQ(r.adopted, 1);
    EXPECT_EQ(col(live, "user_id"), ana.user_id);
    EXPECT_EQ(col(live, "sync_status"), "pending");
    EXPECT_EQ(col(dead, "user_id"), other);
    EXPECT_EQ(col(dead, "sync_status"), "synced");
}

TEST_F(CloudPrepareTest, TheOneTimePreparationRunsOncePerDatabaseAndUser) {
    // Complete and already ana's, so it is left out of the count: only B makes marked_pending 1.
    const auto a = species("A", "s-1", ana.user_id.c_str());
    const auto b = species("B", nullptr, nullptr);
    const AutoPrepareResult first = auto_prepare_legacy_db_for_cloud_once(db, world.env, ana.user_id);
    EXPECT_FALSE(first.already_done);
    EXPECT_EQ(first.counters.marked_pending, 1);
    EXPECT_TRUE(first.to_json().contains("adopted"));
    EXPECT_NE(col(b, "updated_at"), OLD);  // overwritten: the new rows count as the latest change
    EXPECT_EQ(col(a, "updated_at"), OLD);
    EXPECT_EQ(scalar(db, "SELECT value FROM app_settings WHERE key = 'cloud_auto_prepare_v1_7_48::" + ana.user_id + "'"), "done");
    const Json state = get_sync_state(world.env);
    EXPECT_EQ(state["auto_prepare_v1_7_48_done"], true);
    EXPECT_EQ(state["auto_prepare_v1_7_48_user_id"], ana.user_id);
    EXPECT_EQ(state["auto_prepare_v1_7_48_result"]["marked_pending"], 1);

    // Puts both columns back to their starting values, so that a second run which did any work
    // would show in them.
    exec(db, "UPDATE collections SET sync_status = 'synced', updated_at = '" + std::string(OLD) + "'");
    const AutoPrepareResult second = auto_prepare_legacy_db_for_cloud_once(db, world.env, ana.user_id);
    EXPECT_TRUE(second.already_done);
    EXPECT_EQ(second.to_json(), (Json{{"updated", 0}, {"sync_ids", 0}, {"marked_pending", 0}, {"errors", 0},
                                      {"already_done", true}}));
    EXPECT_EQ(col(a, "sync_status"), "synced");

    // The done key ends in the user id, so ana's mark does not hold for another account. Both
    // species are live and ana's by now, hence adopted 2.
    const AutoPrepareResult for_rui = auto_prepare_legacy_db_for_cloud_once(db, world.env, other);
    EXPECT_FALSE(for_rui.already_done);
    EXPECT_EQ(for_rui.counters.adopted, 2);
}

// Only rows new to the account are prepared: those it already holds keep their
// status and stamp, so that no edit made elsewhere since is overwritten.
TEST_F(CloudPrepareTest, TheOneTimePreparationLeavesTheAccountsOwnRowsAsTheyAre) {
    struct Case {
        const char* name;
        const char* sync_id;
        const char* user_id;
        const char* status;
        const char* deleted_at;
        bool prepared;
    };
    // The cases keep raw pointers into this string and into other, so both must outlive the table
    // and stay unchanged.
    const std::string ana_id = ana.user_id;
    const std::vector<Case> cases = {
        {"no sync id", nullptr, ana_id.c_str(), "synced", nullptr, true},
        {"no user id", "s-2", nullptr, "synced", nullptr, true},
        {"blank user id", "s-3", " ", "synced", nullptr, true},
        {"another account's", "s-4", other.c_str(), "synced", nullptr, true},
        {"the account's, confirmed", "s-5", ana_id.c_str(), "synced", nullptr, false},
        {"the account's, changed here", "s-6", ana_id.c_str(), "pending", nullptr, false},
        {"the account's tombstone", "s-7", ana_id.c_str(), "synced", "2025-01-01T00:00:00", false},
        {"another account's tombstone", "s-8", other.c_str(), "synced", "2025-01-01T00:00:00", false},
    };
    std::vector<std::int64_t> ids;
    for (const auto& c : cases) {
        ids.push_back(species(c.name, c.sync_id, c.user_id, c.deleted_at));
        // The helper inserts rows as synced, so the case's status is set afterwards, without
        // writing updated_at.
        exec(db, "UPDATE collections SET sync_status = '" + std::string(c.status) + "' WHERE id = " + std::to_string(ids.back()));
    }
    const AutoPrepareResult r = auto_prepare_legacy_db_for_cloud_once(db, world.env, ana.user_id);
    EXPECT_EQ(r.counters.errors, 0);
    // The first four cases. The row already pending is not counted, and its unchanged stamp below
    // is what tells it from a prepared one.
    EXPECT_EQ(r.counters.marked_pending, 4);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(col(ids[i], "updated_at") != OLD, cases[i].prepared);
        EXPECT_EQ(col(ids[i], "sync_status"), cases[i].prepared ? "pending" : cases[i].status);
    }
}

// Of the three species only A is both live and ana's: B is deleted and C has another owner, so
// each marking counts 1.
TEST_F(CloudPrepareTest, TheForcedUploadAndTheBackfillKeepTheTimeOfTheChange) {
    const auto a = species("A", "s-1", ana.user_id.c_str());
    species("B", "s-2", ana.user_id.c_str(), "2025-01-01T00:00:00");
    species("C", "s-3", other.c_str());
    const MarkPendingResult forced = _mark_all_active_local_pending(db, ana.user_id, "cloud_empty_before_push");
    EXPECT_EQ(forced.to_json(), (Json{{"marked", 1}, {"errors", 0}, {"reason", "cloud_empty_before_push"}}));
    EXPECT_EQ(col(a, "updated_at"), OLD);
    EXPECT_EQ(col(a, "sync_status"), "pending");

    exec(db, "UPDATE collections SET sync_status = 'synced'");
    EXPECT_EQ(_ensure_cloud_local_id_backfill_once(db, world.env, ana.user_id).marked, 1);
    EXPECT_EQ(get_sync_state(world.env)["local_id_backfill_1_7_17_done"], true);
    // Makes C synced as well. It is a live row of the other user, so the 0 below comes from the
    // done flag, which names no user, and not from a lack of rows to mark.
    exec(db, "UPDATE collections SET sync_status = 'synced'");
    // Once per installation, whichever user.
    EXPECT_EQ(_ensure_cloud_local_id_backfill_once(db, world.env, other).marked, 0);
    EXPECT_EQ(col(a, "sync_status"), "synced");
}

TEST_F(CloudPrepareTest, ATableThatFailsCountsOneErrorAndTheOthersGoOn) {
    species("A", nullptr, nullptr);
    // Relies on the species above having received id 1. The bird has its user but no sync id, so
    // the step must update it and meets the trigger.
    bird(1, ana.user_id.c_str());
    exec(db, "CREATE TRIGGER refuse BEFORE UPDATE ON birds BEGIN SELECT RAISE(ABORT, 'recusado'); END");
    testing::LogCapture log("services.cloud_sync");
    const AttachResult r = attach_user_id_to_local_data(db, ana.user_id);
    EXPECT_EQ(r.errors, 1);
    // Only the species counts; the bird's refused update adds to errors and not to sync_ids.
    EXPECT_EQ(r.sync_ids, 1);
    EXPECT_TRUE(log.has("error", "Falha ao preparar sync local em birds."));
    const LegacyPrepareResult legacy = prepare_legacy_db_for_cloud(db, ana.user_id);
    EXPECT_EQ(legacy.errors, 2);  // attach and marking, both on birds
    EXPECT_TRUE(log.has("error", "Falha ao marcar birds como pending na preparação legacy."));
}

// Ana's only row is a revenue and the only bird is someone else's, so neither makes her cloud
// count as holding data.
TEST_F(CloudPrepareTest, TheEmptinessTestReadsTheRecordTablesOfTheUserOnly) {
    world.fake.seed_row("revenues", Json{{"user_id", ana.user_id}, {"amount", 1}});
    world.fake.seed_row("birds", Json{{"user_id", other}, {"name", "de outro"}});
    EXPECT_FALSE(_cloud_has_real_data(world.env, ana));
    const auto journal = world.fake.journal();
    // With nothing found, the search goes through all eight tables; once a pair exists, it stops
    // at the third.
    ASSERT_EQ(journal.size(), 8u);
    for (const auto& r : journal) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.query, "user_id=eq." + ana.user_id + "&order=updated_at.asc&limit=1000");
        EXPECT_EQ(r.path.find("revenues"), std::string::npos);
        EXPECT_EQ(r.path.find("expenses"), std::string::npos);
    }
    EXPECT_EQ(journal[4].path, "/rest/v1/eggs");

    world.fake.clear_journal();
    world.fake.seed_row("pairs", Json{{"user_id", ana.user_id}});
    EXPECT_TRUE(_cloud_has_real_data(world.env, ana));
    EXPECT_EQ(world.fake.journal().size(), 3u);  // collections, birds, pairs

    // Ana's pair is still on the server, so the false answer comes from the failed reads and not
    // from missing data.
    world.fake.add_fault({"GET", "/rest/v1/", 0, "", "", std::chrono::milliseconds(0), true, 8});
    EXPECT_FALSE(_cloud_has_real_data(world.env, ana));  // unreachable counts as empty
    EXPECT_FALSE(_cloud_has_real_data(world.env, std::nullopt));
}

// A table that cannot be read (an error page, a table the backend lacks) says
// nothing of the others: a later table's rows still count, and the export
// forces no full upload.
TEST_F(CloudPrepareTest, AFailedReadOfOneTableDoesNotMakeTheCloudEmpty) {
    world.fake.seed_row("birds", Json{{"user_id", ana.user_id}, {"name", "Na cloud"}});
    // Live, synced and ana's: the kind of row a forced upload would mark, so forced_pending 0
    // means that none was forced.
    species("A", "0b7c2a8e-0000-4000-8000-0000000000aa", ana.user_id.c_str());
    for (const int status : {500, 503, 404}) {
        SCOPED_TRACE(status);
        world.fake.add_fault({"GET", "/rest/v1/collections", status, R"({"code":"42P01","message":"x"})"});
        EXPECT_TRUE(_cloud_has_real_data(world.env, ana));
        // Set again so that the push also meets a failed read of collections.
        world.fake.add_fault({"GET", "/rest/v1/collections", status, R"({"code":"42P01","message":"x"})"});
        EXPECT_EQ(sync_push(db, ana, world.env).forced_pending, 0);
    }
}

TEST_F(CloudPrepareTest, AFreshInstallationsEmptySpeciesMakesWayForTheCloudsRecords) {
    world.fake.seed_row("birds", Json{{"user_id", ana.user_id}, {"name", "Na cloud"}});

    const auto kept = species("Com ave", nullptr, nullptr);
    bird(kept);
    EXPECT_EQ(cleanup_empty_bootstrap_collection_before_pull(db, world.env, ana).removed, 0);
    // Birds go first, because a bird row refers to its species and would block the delete.
    exec(db, "DELETE FROM birds");
    exec(db, "DELETE FROM collections");

    // A deleted species is neither removed nor counted against the cleanup: the empty one beside
    // it still goes.
    const auto tomb = species("Antiga", "s-1", ana.user_id.c_str(), "2025-01-01T00:00:00");
    const auto lone = species("Vazia", nullptr, nullptr);
    testing::LogCapture log("services.cloud_sync");
    const BootstrapCleanupResult r = cleanup_empty_bootstrap_collection_before_pull(db, world.env, ana);
    EXPECT_TRUE(r.cloud_has_data);
    EXPECT_EQ(r.removed, 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM collections WHERE id = " + std::to_string(lone)), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM collections WHERE id = " + std::to_string(tomb)), 1);
    EXPECT_TRUE(log.has("info", "Primeira ligação Cloud: espécie local vazia removida antes do pull (1)."));

    // A tombstoned bird still refers to the lone species: the refusal reaches the caller.
    const auto held = species("Com lápide", nullptr, nullptr);
    // A live bird made the cleanup leave its species alone, with removed 0. A deleted bird does
    // not count as content, so the delete is tried and the reference refuses it.
    exec(db, "INSERT INTO birds (collection_id, name, deleted_at) VALUES (" + std::to_string(held) + ", 'x', '2025-01-01')");
    EXPECT_ANY_THROW(cleanup_empty_bootstrap_collection_before_pull(db, world.env, ana));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM collections WHERE id = " + std::to_string(held)), 1);
}

TEST_F(CloudPrepareTest, TheEmptySpeciesStaysWhenTheCloudHasNothingOrNoOneIsSignedIn) {
    const auto lone = species("Vazia", nullptr, nullptr);
    EXPECT_EQ(cleanup_empty_bootstrap_collection_before_pull(db, world.env, ana).to_json(),
              (Json{{"removed", 0}, {"cloud_has_data", false}}));
    // Now the cloud does hold data, so the missing session is the only reason left to keep the
    // species. The empty journal shows that this is decided before any request.
    world.fake.seed_row("birds", Json{{"user_id", ana.user_id}});
    world.fake.clear_journal();
    EXPECT_EQ(cleanup_empty_bootstrap_collection_before_pull(db, world.env, std::nullopt).removed, 0);
    EXPECT_TRUE(world.fake.journal().empty());
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM collections WHERE id = " + std::to_string(lone)), 1);
}

TEST_F(CloudPrepareTest, AppSettingsEntriesAreReadAndReplaced) {
    EXPECT_EQ(read_app_setting(db, rebuild_after_restore_key("u")), "");
    write_app_setting(db, rebuild_after_restore_key("u"), "1");
    // An empty text is stored rather than deleting the entry: the read gives the same "" as for a
    // missing key, but the count finds one row, which also shows that the second write replaced
    // the first.
    write_app_setting(db, rebuild_after_restore_key("u"), "");
    EXPECT_EQ(read_app_setting(db, rebuild_after_restore_key("u")), "");
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM app_settings WHERE key = 'cloud_rebuild_after_restore::u'"), 1);
    // Writing has to create the table when it is absent, or the value could not be read back.
    exec(db, "DROP TABLE app_settings");
    write_app_setting(db, auto_prepare_key("u"), "done");
    EXPECT_EQ(read_app_setting(db, auto_prepare_key("u")), "done");
}

}  // namespace
}  // namespace tavrelin::cloud
