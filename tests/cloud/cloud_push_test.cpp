/*
 * Exercises sync_push, with sync_pull as its counterpart, between local databases and a fake
 * backend that keeps rows and a journal of requests. A test fills an Installation, exports it, and
 * compares the result counters with the cloud rows, the requests sent and the local sync_status.
 * Rows are matched across databases by sync_id, because a local id means something in one database
 * only. The clock is frozen, so a test that edits a row after an export first moves the time on;
 * otherwise the edit would not be later than the export.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_sync_state.h"
#include "cloud/cloud_time.h"
#include "core/uuid.h"
#include "support/cloud_support.h"
#include "support/cloud_sync_support.h"

namespace tavrelin::cloud {
namespace {

using testing::count;
using testing::FakeSupabase;
using testing::Installation;

// Member order matters here: the session and the installation are both built from world, so world
// must be declared before them, and the clock is frozen before either exists.
struct CloudPushTest : ::testing::Test {
    testing::FrozenClock frozen{"2030-03-15 10:30:00"};
    testing::CloudWorld world;
    AuthSession ana = world.user_session("ana@example.pt");
    Installation pc{world.fake};

    PushResult push(Installation& side) { return sync_push(side.db, ana, side.env); }
    PullResult pull(Installation& side) { return sync_pull(side.db, ana, side.env); }
    // A missing row comes back as a null Json instead of failing the test. A check for null fields
    // therefore proves something only once the row is known to exist.
    Json cloud(const std::string& table, const std::string& sync_id) {
        const auto r = world.fake.row(table, sync_id);
        return r ? *r : Json();
    }
    std::string sync_of(Installation& side, const std::string& table, std::int64_t id) {
        return side.text(table, id, "sync_id");
    }
    // Keeps the journal's order and leaves out the GETs, so lookups made during an export do not
    // disturb a count of what it wrote.
    std::vector<FakeSupabase::Request> writes() {
        std::vector<FakeSupabase::Request> out;
        for (const auto& r : world.fake.journal())
            if (r.method != "GET") out.push_back(r);
        return out;
    }
    // A cloud row of the account, as another installation uploaded it.
    Json seed(const std::string& table, Json row) {
        // The owner is set whatever the caller passed, while the stamp is filled in only when
        // absent. The default lies years before the frozen clock of 2030. The returned row carries
        // its sync_id, which callers use to refer to it.
        row["user_id"] = ana.user_id;
        if (!row.contains("updated_at")) row["updated_at"] = "2026-03-01T09:00:00Z";
        return world.fake.seed_row(table, row);
    }
};

// The export and the import alike: all counters 0, no request, no sync state.
TEST_F(CloudPushTest, NothingHappensWhenSwitchedOffOrWithoutSession) {
    // Both directions have work waiting, a local row to send and a cloud row to fetch, so counters
    // of 0 can come only from the missing switch or session.
    pc.insert("collections", {{"name", "Canários"}});
    seed("collections", {{"name", "Periquitos"}});
    // Going through to_json() lets the export and the import, whose result types differ, share one
    // signature and one loop.
    const std::vector<std::function<Json(const std::optional<AuthSession>&)>> runs = {
        [&](const auto& s) { return sync_push(pc.db, s, pc.env).to_json(); },
        [&](const auto& s) { return sync_pull(pc.db, s, pc.env).to_json(); },
    };
    for (const auto& run : runs) {
        world.fake.write_config(pc.data.paths(), false);
        const Json off = run(ana);
        // Switched on again before the second run, so that the missing session is the one
        // remaining reason to do nothing.
        world.fake.write_config(pc.data.paths(), true);
        const Json none = run(std::nullopt);
        EXPECT_EQ(off, none);
        for (const auto& [k, v] : off.items()) EXPECT_EQ(v, 0) << k;
    }
    EXPECT_TRUE(world.fake.journal().empty());
    EXPECT_TRUE(get_sync_state(pc.env).empty());
}

TEST_F(CloudPushTest, NewRowsAreInsertedAndLaterChangesGoByTheirSyncId) {
    const auto sp = pc.insert("collections", {{"name", "Canários"}});
    const auto bird = pc.insert("birds", {{"collection_id", sp}, {"name", "Piu"}, {"ring_number", "PT-1"}});
    const PushResult first = push(pc);
    // The collection and the bird count one each.
    EXPECT_EQ(first.pushed, 2);
    EXPECT_EQ(first.errors, 0);
    const Json up = cloud("birds", sync_of(pc, "birds", bird));
    EXPECT_EQ(up["local_id"], bird);
    // The reference travels as the parent's sync_id, since the numeric collection_id would point
    // at some other row, or none, in another database.
    EXPECT_EQ(up["collection_sync_id"], sync_of(pc, "collections", sp));
    EXPECT_EQ(pc.text("birds", bird, "sync_status"), "synced");

    frozen.advance(std::chrono::seconds(60));
    pc.update("birds", bird, {{"name", "Piu II"}});
    // Emptied so that writes() below sees the second export alone.
    world.fake.clear_journal();
    EXPECT_EQ(push(pc).pushed, 1);
    const auto sent = writes();
    // One write for two local rows: the collection has not changed since it was confirmed and is
    // not sent again.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PATCH");
    EXPECT_NE(sent[0].query.find("sync_id=eq." + sync_of(pc, "birds", bird)), std::string::npos);
    // The change is addressed by sync_id in the query, and the body repeats neither the local id
    // nor the numeric parent reference.
    EXPECT_FALSE(sent[0].body.contains("local_id"));
    EXPECT_FALSE(sent[0].body.contains("collection_id"));
    EXPECT_EQ(cloud("birds", sync_of(pc, "birds", bird))["name"], "Piu II");
}

// A cleared field, a move to another species and a changed related bird all
// reach the cloud, and the next import does not bring the old values back.
TEST_F(CloudPushTest, ClearedFieldsAndMovesReachTheCloudAndSurviveTheNextImport) {
    const auto a = pc.insert("collections", {{"name", "A"}});
    const auto b = pc.insert("collections", {{"name", "B"}});
    // The cage and the price are given values now so that clearing them later can be seen in the
    // cloud.
    const auto bird = pc.insert("birds", {{"collection_id", a}, {"name", "Piu"}, {"cage_no", "G7"}, {"sale_price", 30.5}});
    const auto other = pc.insert("birds", {{"collection_id", a}, {"name", "Outro"}});
    const auto exp = pc.insert("expenses", {{"collection_id", a},
                                            {"expense_date", "2026-03-01"},
                                            {"category", "Ração"},
                                            {"amount", 12.0},
                                            {"related_bird_id", bird},
                                            {"notes", "saco"}});
    ASSERT_EQ(push(pc).errors, 0);

    frozen.advance(std::chrono::seconds(60));
    // A cleared column must arrive as null. If the export merely left it out of the PATCH, the
    // cloud would keep "G7" and 30.5, and the next import would restore them here.
    pc.update("birds", bird, {{"cage_no", nullptr}, {"sale_price", nullptr}, {"collection_id", b}});
    pc.update("expenses", exp, {{"notes", nullptr}, {"collection_id", b}, {"related_bird_id", other}});
    ASSERT_EQ(push(pc).errors, 0);

    const Json cb = cloud("birds", sync_of(pc, "birds", bird));
    EXPECT_TRUE(cb["cage_no"].is_null());
    EXPECT_TRUE(cb["sale_price"].is_null());
    EXPECT_EQ(cb["collection_sync_id"], sync_of(pc, "collections", b));
    const Json ce = cloud("expenses", sync_of(pc, "expenses", exp));
    EXPECT_TRUE(ce["notes"].is_null());
    EXPECT_EQ(ce["collection_sync_id"], sync_of(pc, "collections", b));
    // The expense now points at the other bird, again through its sync_id and not its local
    // number.
    EXPECT_EQ(ce["related_bird_sync_id"], sync_of(pc, "birds", other));

    // A second installation follows the moves; this one keeps its edits after importing.
    Installation other_pc{world.fake};
    ASSERT_EQ(pull(other_pc).errors, 0);
    // The second database hands out its own ids, so rows and the references between them are
    // looked up by sync_id before comparing.
    const auto bird2 = other_pc.id_by_sync("birds", sync_of(pc, "birds", bird));
    const auto exp2 = other_pc.id_by_sync("expenses", sync_of(pc, "expenses", exp));
    // Both lookups are dereferenced below, so a row that did not arrive has to end the test here.
    ASSERT_TRUE(bird2 && exp2);
    const auto b2 = other_pc.id_by_sync("collections", sync_of(pc, "collections", b));
    EXPECT_EQ(other_pc.text("birds", *bird2, "collection_id"), std::to_string(*b2));
    EXPECT_EQ(other_pc.text("expenses", *exp2, "collection_id"), std::to_string(*b2));
    EXPECT_EQ(other_pc.text("expenses", *exp2, "related_bird_id"),
              std::to_string(*other_pc.id_by_sync("birds", sync_of(pc, "birds", other))));
    ASSERT_EQ(pull(pc).errors, 0);
    EXPECT_EQ(pc.text("birds", bird, "cage_no"), "");
    EXPECT_EQ(pc.text("expenses", exp, "notes"), "");
    EXPECT_EQ(pc.text("birds", bird, "collection_id"), std::to_string(b));
}

// The cloud row under this user and local id belongs to another installation:
// the export inserts rather than overwrite it.
TEST_F(CloudPushTest, ASecondInstallationNeverOverwritesAnothersRecordUnderTheSameLocalId) {
    // Each case sets up a collision: the same account, the same table and the same local id 1, but
    // different records. Matching on user and local id alone would overwrite the other
    // installation's row.
    struct Case {
        const char* table;
        Json theirs;  // the other installation's cloud row, local id 1
        Json ours;    // our row with local id 1, unknown to the cloud
    };
    // What tells the records apart differs by table: the name for collections, the ring for birds,
    // and for expenses the amount, as 10.0 against 12.5 with date and category equal.
    const std::vector<Case> cases = {
        {"collections", {{"name", "Canários"}}, {{"name", "Periquitos"}}},
        {"birds", {{"name", "Sem anilha"}}, {{"name", "Piu"}}},  // a ringless cloud bird is never taken
        {"birds", {{"name", "Outra"}, {"ring_number", "PT-9"}}, {{"name", "Piu"}, {"ring_number", "PT-1"}}},
        {"expenses",
         {{"expense_date", "2026-03-01"}, {"category", "Ração"}, {"amount", 10.0}},
         {{"expense_date", "2026-03-01"}, {"category", "Ração"}, {"amount", 12.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.ours.dump());
        // A new world and database for each case let the local ids start again from 1.
        testing::CloudWorld w;
        const AuthSession s = w.user_session();
        Installation mine{w.fake};
        const std::string cloud_table = c.table;
        Json theirs = c.theirs;
        theirs["user_id"] = s.user_id;
        theirs["local_id"] = 1;
        theirs["updated_at"] = "2026-03-01T09:00:00Z";
        const Json seeded = w.fake.seed_row(cloud_table, theirs);
        Json ours = c.ours;
        // Birds and expenses need a parent collection. It takes id 1 in the collections table,
        // which leaves id 1 free in the table under test.
        if (std::string(c.table) != "collections") ours["collection_id"] = mine.insert("collections", {{"name", "Z"}});
        // Our row takes local id 1 in its own table.
        const auto id = mine.insert(c.table, ours);
        // Without this id there is no collision, and the checks below would pass without testing
        // anything.
        ASSERT_EQ(id, 1);
        const PushResult r = sync_push(mine.db, s, mine.env);
        EXPECT_EQ(r.errors, 0);
        const auto kept = w.fake.row(cloud_table, seeded["sync_id"]);
        ASSERT_TRUE(kept);
        // The other installation's fields must be untouched, and the next line requires our record
        // to exist beside it under its own sync_id.
        for (const auto& [k, v] : c.theirs.items()) EXPECT_EQ((*kept)[k], v) << k;
        EXPECT_TRUE(w.fake.row(cloud_table, mine.text(c.table, id, "sync_id")));
    }
}

// The reverse of the collision test: the names differ only in case ("Canários" and "canários"), so
// local id 1 is taken as the same record. The single cloud row is reused and takes over the local
// sync_id, and no second row is inserted.
TEST_F(CloudPushTest, ARestoredRecordUnderAnotherSyncIdIsFoundByItsLocalIdWhenItIsTheSameRecord) {
    seed("collections", {{"name", "Canários"}, {"local_id", 1}});
    const auto sp = pc.insert("collections", {{"name", "canários"}});
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(push(pc).pushed, 1);
    const auto rows = world.fake.rows("collections");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["sync_id"], sync_of(pc, "collections", sp));
}

TEST_F(CloudPushTest, ADeletionTravelsAsATombstoneAndIsPurgedOnceConfirmed) {
    const auto sp = pc.insert("collections", {{"name", "A"}});
    const auto bird = pc.insert("birds", {{"collection_id", sp}, {"name", "Piu"}, {"ring_number", "PT-1"}});
    ASSERT_EQ(push(pc).errors, 0);
    // Read before the removal, because the confirmed export purges the local row and its sync_id
    // with it.
    const std::string sync = sync_of(pc, "birds", bird);
    frozen.advance(std::chrono::seconds(60));
    pc.remove("birds", bird);
    const PushResult r = push(pc);
    EXPECT_EQ(r.pushed, 1);
    // The same bird counts twice: once in pushed, when the cloud accepts the tombstone, and once
    // in purged, when the local row is physically deleted.
    EXPECT_EQ(r.purged, 1);
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM birds"), 0);
    // The cloud keeps the row, with deleted_at set and the ring number cleared, so that other
    // installations can still learn of the deletion.
    EXPECT_FALSE(cloud("birds", sync)["deleted_at"].is_null());
    EXPECT_TRUE(cloud("birds", sync)["ring_number"].is_null());

    // Another installation that held the bird learns of the deletion.
    Installation other{world.fake};
    ASSERT_EQ(pull(other).errors, 0);
    // This database starts empty, so what is shown is that importing a tombstone leaves no live
    // bird behind.
    EXPECT_EQ(count(other.db, "SELECT COUNT(*) FROM birds WHERE deleted_at IS NULL"), 0);
}

TEST_F(CloudPushTest, ALocalChangeOlderThanTheCloudsCopyDoesNotOverwriteIt) {
    const auto sp = pc.insert("collections", {{"name", "A"}});
    ASSERT_EQ(push(pc).errors, 0);
    const std::string sync = sync_of(pc, "collections", sp);
    // The order of the stamps decides the outcome: first export at 10:30:00, local edit at
    // 10:31:00, cloud edit at 10:32:00.
    frozen.advance(std::chrono::seconds(60));
    pc.update("collections", sp, {{"name", "Local"}});
    frozen.advance(std::chrono::seconds(60));
    world.fake.update_row("collections", sync, {{"name", "Web"}, {"updated_at", cloud_now()}});
    const PushResult r = push(pc);
    // A row held back because the cloud's copy is newer is neither pushed nor an error. The import
    // that follows then replaces the local name with "Web".
    EXPECT_EQ(r.pushed, 0);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(cloud("collections", sync)["name"], "Web");
    ASSERT_EQ(pull(pc).errors, 0);
    EXPECT_EQ(pc.text("collections", sp, "name"), "Web");
}

// No answer or a refused session: the export stops at once, the rows stay
// pending and each counts as an error; no fallback is tried.
// A new installation imports the account, the web edits a record, and the
// installation's first export (at its close) runs the one-time preparation:
// the records it imported have nothing to prepare, and the edit stands.
TEST_F(CloudPushTest, ANewInstallationsFirstExportOverwritesNoEditMadeSinceItsImport) {
    const Json sp = seed("collections", {{"name", "Canários"}});
    const Json bird = seed("birds", {{"name", "Piu"}, {"notes", "antes"}, {"collection_sync_id", sp["sync_id"]}});
    ASSERT_EQ(pull(pc).pulled, 2);
    // The cloud edit is stamped a day after the seeded rows, and this database still holds "antes"
    // when it exports.
    world.fake.update_row("birds", bird["sync_id"], {{"notes", "da web"}, {"updated_at", "2026-03-02T09:00:00Z"}});
    const PushResult r = push(pc);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.prepared, 0);  // born from the account's import: nothing to prepare
    EXPECT_EQ(cloud("birds", bird["sync_id"])["notes"], "da web");
    // The stamp must stand as well as the text: had the export written the row again with the same
    // notes, a changed updated_at would show it.
    EXPECT_EQ(cloud("birds", bird["sync_id"])["updated_at"], "2026-03-02T09:00:00+00:00");
    pull(pc);
    EXPECT_EQ(pc.text("birds", *pc.id_by_sync("birds", bird["sync_id"]), "notes"), "da web");
}

// An export stopped in a table counts an error for every row it still held
// there and for every unconfirmed row of the tables after it.
TEST_F(CloudPushTest, AStoppedExportCountsOneErrorPerRowNotSent) {
    // Seven rows wait: one collection, four birds and two expenses. Two get through, so 3 birds
    // and 2 expenses make the 5 errors expected below.
    const auto sp = pc.insert("collections", {{"name", "A"}});
    for (int i = 0; i < 4; ++i) pc.insert("birds", {{"collection_id", sp}, {"name", "Ave " + std::to_string(i)}});
    for (int i = 0; i < 2; ++i)
        pc.insert("expenses", {{"collection_id", sp}, {"expense_date", "2026-01-01"}, {"category", "R"}, {"amount", 1.0}});
    // The session runs out once the first bird is in the cloud.
    FakeSupabase::Fault first_bird;
    // With no status or body set, the matching request still succeeds. The fault serves to run its
    // after hook, which makes the following REST requests fail with 401.
    first_bird.method = "POST";
    first_bird.path = "/rest/v1/birds";
    first_bird.after = [&] {
        world.fake.add_fault({"", "/rest/v1/", 401, R"({"code":"PGRST303","message":"JWT expired"})",
                              "application/json", {}, false, 100});
    };
    world.fake.add_fault(first_bird);
    const PushResult r = push(pc);
    EXPECT_EQ(r.pushed, 2);  // the species and one bird
    EXPECT_EQ(r.errors, 5);
    // Rows that were not sent must stay pending, or a later export would pass them over.
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM birds WHERE sync_status = 'pending'"), 3);
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM expenses WHERE sync_status = 'pending'"), 2);
}

// The faults hit PATCH although the rows are new to the cloud: the export first tries a PATCH by
// sync_id and turns to POST when nothing matches. A refused or unanswered PATCH proves no such
// thing, so no POST may follow it.
TEST_F(CloudPushTest, TheExportStopsAtTheFirstRequestWithoutAnswerOrRefusedSession) {
    struct Case {
        const char* name;
        FakeSupabase::Fault fault;
    };
    const std::vector<Case> cases = {
        {"401", {"PATCH", "/rest/v1/", 401, R"({"code":"PGRST303","message":"JWT expired"})", "application/json", {}, false, 100}},
        {"no answer", {"PATCH", "/rest/v1/", 0, "", "application/json", testing::LATE_REPLY, false, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CloudWorld w;
        w.env.timeout = testing::SHORT_TIMEOUT;
        const AuthSession s = w.user_session();
        Installation mine{w.fake};
        // sync_push runs with this environment, so the timeout is shortened here for the
        // unanswered case to end quickly.
        mine.env.timeout = testing::SHORT_TIMEOUT;
        const auto sp = mine.insert("collections", {{"name", "A"}});
        for (int i = 0; i < 4; ++i) mine.insert("birds", {{"collection_id", sp}, {"name", "Ave " + std::to_string(i)}});
        w.fake.add_fault(c.fault);
        const PushResult r = sync_push(mine.db, s, mine.env);
        EXPECT_EQ(r.pushed, 0);
        // One collection and four birds, none of them confirmed.
        EXPECT_EQ(r.errors, 5);
        std::size_t writes_sent = 0;
        for (const auto& q : w.fake.journal()) writes_sent += q.method == "PATCH" || q.method == "POST";
        // The single write is the collection's PATCH: no POST in its place, and no attempt for the
        // birds.
        EXPECT_EQ(writes_sent, 1u);
        EXPECT_EQ(count(mine.db, "SELECT COUNT(*) FROM birds WHERE sync_status = 'pending'"), 4);
        // The failure is also kept in the stored sync state, where it can be read after the export
        // has returned.
        EXPECT_TRUE(result_has_errors(get_sync_state(mine.env)["last_push_result"]));
    }
}

TEST_F(CloudPushTest, LocalTimeStampsTravelInUtcWithTheirZone) {
    // In POSIX notation the sign is reversed: TST-02 is two hours ahead of UTC, so 10:30 local
    // time becomes 08:30 UTC.
    testing::ScopedTimeZone zone("TST-02");
    // Done before the insert, so the preparation cannot touch the row whose stamp is checked.
    push(pc);  // the one-time preparation, on an empty database
    const auto sp = pc.insert("collections", {{"name", "A"}, {"updated_at", "2026-07-01T10:30:00"}});
    ASSERT_EQ(push(pc).errors, 0);
    EXPECT_EQ(cloud("collections", sync_of(pc, "collections", sp))["updated_at"], "2026-07-01T08:30:00+00:00");
    // The body as sent ends in Z, while the stored row reads back with +00:00; both name the same
    // instant.
    EXPECT_EQ(world.fake.journal().back().body["updated_at"], "2026-07-01T08:30:00Z");
}

TEST_F(CloudPushTest, AtMost500RowsOfATableGoInOneExport) {
    const auto sp = pc.insert("collections", {{"name", "A"}});
    {
        // The statement names neither a sync_id nor a sync_status, and the 600 birds must still
        // count as waiting for export. The block ends the connection's scope before the export
        // starts.
        auto conn = pc.db.connect();
        conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                  "INSERT INTO birds (collection_id, name, updated_at) SELECT " + std::to_string(sp) +
                  ", 'Ave ' || i, '2026-03-15T10:00:00' FROM n");
    }
    // The limit applies per table: 1 collection and 500 birds go first, the remaining 100 birds in
    // the second export.
    EXPECT_EQ(push(pc).pushed, 501);
    EXPECT_EQ(push(pc).pushed, 100);
    EXPECT_EQ(world.fake.rows("birds").size(), 600u);
}

TEST_F(CloudPushTest, TreatmentsNotUnderWayKeepOnlyTheirHeaderAndCancelledOnesLeaveTheCloud) {
    const auto sp = pc.insert("collections", {{"name", "A"}});
    const auto bird = pc.insert("birds", {{"collection_id", sp}, {"name", "Piu"}});
    const auto scheduled = pc.insert("health_treatments", {{"name", "Vitaminas"}, {"status", "Agendado"}});
    const auto cancelled = pc.insert("health_treatments", {{"name", "Banho"}, {"status", "Cancelado"}});
    const auto tb = pc.insert("health_treatment_birds", {{"treatment_id", scheduled}, {"bird_id", bird}});
    // The test chooses this id so that the local cancelled treatment and the seeded cloud row are
    // the same record.
    const std::string cancelled_sync = new_uuid_v4();
    pc.update("health_treatments", cancelled, {{"sync_id", cancelled_sync}});
    seed("health_treatments", {{"sync_id", cancelled_sync}, {"name", "Banho"}});
    const PushResult r = push(pc);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.pushed, 4);  // species, bird and both headers; the treatment bird is not counted
    // Cancelling removes the cloud row, while the local one keeps its status, as the last check
    // shows.
    EXPECT_FALSE(world.fake.row("health_treatments", cancelled_sync));
    EXPECT_TRUE(world.fake.rows("health_treatment_birds").empty());
    // The treatment's bird is marked synced although it was never uploaded, so it does not stay
    // pending for later exports.
    EXPECT_EQ(pc.text("health_treatment_birds", tb, "sync_status"), "synced");
    EXPECT_EQ(pc.text("health_treatments", cancelled, "status"), "Cancelado");
}

}  // namespace
}  // namespace tavrelin::cloud

namespace tavrelin::cloud {
namespace {

// An older file may hold blank text where a date or a stamp is missing; the
// backend's date and timestamptz columns refuse "", so a blank travels as no value.
TEST_F(CloudPushTest, BlankDatesAndStampsOfAnOlderFileTravelAsNoValue) {
    // A blank deleted_at must not be taken for a deletion: both rows are exported as live ones and
    // count in pushed.
    const auto sp = pc.insert("collections", {{"name", "Canários"}, {"deleted_at", ""}});
    const auto bird = pc.insert("birds", {{"collection_id", sp}, {"name", "Piu"}, {"birth_date", " "},
                                          {"sale_date", ""}, {"deleted_at", ""}, {"created_at", ""}});
    const PushResult r = push(pc);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.pushed, 2);
    const Json up = cloud("birds", sync_of(pc, "birds", bird));
    // Needed before the loop, since a missing row would come back from cloud() as null and not as
    // an object with null fields.
    ASSERT_TRUE(up.is_object());
    for (const char* c : {"birth_date", "sale_date", "deleted_at"}) EXPECT_TRUE(up[c].is_null()) << c << up[c];
    EXPECT_EQ(up["name"], "Piu");
    EXPECT_TRUE(cloud("collections", sync_of(pc, "collections", sp))["deleted_at"].is_null());
}

}  // namespace
}  // namespace tavrelin::cloud
