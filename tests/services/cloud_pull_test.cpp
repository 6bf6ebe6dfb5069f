/*
 * Runs sync_pull against a fake cloud and checks what ends up in an installation's local database.
 * A test seeds cloud rows for one account, sometimes adds local rows that conflict with them,
 * pulls, and then reads the local tables and the counts of pulled, skipped and failed rows. The
 * cases cover translated references, conflicts decided by time, tombstones, paging, columns that
 * must stay local, and failing requests. Stamps matter throughout, so the clock is frozen and
 * seeded rows are given a fixed time unless a test sets one.
 */
#include <gtest/gtest.h>

#include "core/uuid.h"
#include "services/cloud_sync_service.h"
#include "services/cloud_sync_state.h"
#include "support/cloud_support.h"
#include "support/cloud_sync_support.h"

namespace tavrelin::cloud {
namespace {

using testing::count;
using testing::FakeSupabase;
using testing::Installation;
using testing::scalar;

// One account, one cloud and one local installation, all new for each test.
struct CloudPullTest : ::testing::Test {
    // Later than the default stamp of seeded rows in March 2026, so those are old by this clock,
    // while a cloud stamp of 2030-03-16 is newer than an edit made now.
    testing::FrozenClock frozen{"2030-03-15 10:30:00"};
    testing::CloudWorld world;
    AuthSession ana = world.user_session("ana@example.pt");
    Installation pc{world.fake};

    PullResult pull() { return sync_pull(pc.db, ana, pc.env); }
    // A cloud row of the account, as another installation or the web wrote it.
    Json seed(const std::string& table, Json row) {
        row["user_id"] = ana.user_id;
        // The stamp decides conflicts, so a test that cares about order passes its own and the
        // others get this fixed one.
        if (!row.contains("updated_at")) row["updated_at"] = "2026-03-01T09:00:00Z";
        return world.fake.seed_row(table, row);
    }
    Json species(const std::string& name = "Canários") { return seed("collections", {{"name", name}}); }
};

TEST_F(CloudPullTest, RecordsArriveWithTheirReferencesTranslatedAndParentsWaitedFor) {
    world.fake.add_column("expenses", "date");
    const Json sp = species();
    // The pair comes before its birds would resolve by local id only: the local-id map does it.
    const Json male = seed("birds", {{"name", "M"}, {"local_id", 41}, {"sex", "M"}, {"collection_sync_id", sp["sync_id"]}});
    const Json female = seed("birds", {{"name", "", }, {"ring_number", "PT-2"}, {"local_id", 42}});
    // The male is named by 41, his id in the installation that wrote the row, and the female by
    // her sync id. 41 means nothing here until it is matched with the bird whose cloud row has
    // local_id 41.
    seed("pairs", {{"male_bird_id", 41}, {"female_bird_sync_id", female["sync_id"]}, {"collection_sync_id", sp["sync_id"]}});
    seed("expenses", {{"collection_sync_id", sp["sync_id"]}, {"date", "2026-02-02"}, {"amount", 3.5}});
    const PullResult r = pull();
    // One collection, two birds, one pair and one expense.
    EXPECT_EQ(r.pulled, 5);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.skipped, 0);
    const auto m = pc.id_by_sync("birds", male["sync_id"]);
    const auto f = pc.id_by_sync("birds", female["sync_id"]);
    ASSERT_TRUE(m && f);
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM pairs WHERE male_bird_id = " + std::to_string(*m) +
                               " AND female_bird_id = " + std::to_string(*f)),
              1);
    // The cloud bird has an empty name, so its ring stands in for it.
    EXPECT_EQ(pc.text("birds", *f, "name"), "PT-2");
    // The cloud row has its day under "date" and no category; the pull stores the day as
    // expense_date and fills in "Geral".
    EXPECT_EQ(scalar(pc.db, "SELECT category || ' ' || expense_date FROM expenses"), "Geral 2026-02-02");
    EXPECT_EQ(pc.text("birds", *m, "sync_status"), "synced");
}

TEST_F(CloudPullTest, APendingLocalChangeStandsUnlessTheCloudIsNewerAndTombstonesArrive) {
    const Json sp = species("A");
    ASSERT_EQ(pull().errors, 0);
    const auto id = *pc.id_by_sync("collections", sp["sync_id"]);
    pc.update("collections", id, {{"name", "Local"}});  // local 2026-03-15 10:30, after the cloud's change
    // The local edit is later than the cloud row, so the row is skipped, not counted as an error,
    // and the local name stays.
    EXPECT_EQ(pull().skipped, 1);
    EXPECT_EQ(pc.text("collections", id, "name"), "Local");
    world.fake.update_row("collections", sp["sync_id"], {{"name", "Web"}, {"updated_at", "2030-03-16T09:00:00Z"}});
    pull();
    EXPECT_EQ(pc.text("collections", id, "name"), "Web");

    const Json bird = seed("birds", {{"name", "Piu"}, {"ring_number", "PT-1"}});
    pull();
    world.fake.update_row("birds", bird["sync_id"], {{"deleted_at", "2030-03-16T10:00:00Z"}, {"updated_at", "2030-03-16T10:00:00Z"}});
    pull();
    const auto b = *pc.id_by_sync("birds", bird["sync_id"]);
    // A tombstone marks the local row as deleted instead of erasing it, and empties its ring so
    // that another bird can use it.
    EXPECT_NE(pc.text("birds", b, "deleted_at"), "");
    EXPECT_EQ(pc.text("birds", b, "ring_number"), "");
    EXPECT_EQ(pc.text("birds", b, "sync_status"), "synced");
}

TEST_F(CloudPullTest, ABirdUnknownByItsSyncIdIsMatchedByItsRingIgnoringCase) {
    const auto sp = pc.insert("collections", {{"name", "A"}});
    // This bird has no sync id yet. It is already synced and older than the cloud row, so once the
    // rings match the cloud's name wins.
    const auto bird = pc.insert("birds", {{"collection_id", sp}, {"name", "Piu"}, {"ring_number", "pt-7"},
                                          {"sync_status", "synced"}, {"updated_at", "2026-01-01T00:00:00"}});
    const Json cloud = seed("birds", {{"name", "Piu da web"}, {"ring_number", "PT-7"}});
    pull();
    // The local row takes over the cloud's sync id, so later pulls find it directly and no second
    // bird is added.
    EXPECT_EQ(pc.text("birds", bird, "sync_id"), cloud["sync_id"].get<std::string>());
    EXPECT_EQ(pc.text("birds", bird, "name"), "Piu da web");
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM birds"), 1);
}

// More than one page of rows: every row arrives, and the first request is the usual one.
TEST_F(CloudPullTest, ATableOfMoreThanOnePageArrivesWhole) {
    const Json sp = species();
    // Five rows more than a page of 1000, so a second request is needed.
    for (int i = 0; i < 1005; ++i) {
        char stamp[32];
        // One second per row keeps the stamps distinct and in order: row 65 gets 09:01:05. Pages
        // are cut by updated_at, so equal stamps would leave the order between pages open.
        std::snprintf(stamp, sizeof stamp, "2026-03-01T09:%02d:%02dZ", i / 60 % 60, i % 60);
        seed("birds", {{"name", "Ave " + std::to_string(i)}, {"collection_sync_id", sp["sync_id"]}, {"updated_at", stamp}});
    }
    world.fake.clear_journal();
    const PullResult r = pull();
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM birds"), 1005);
    std::vector<std::string> bird_reads;
    for (const auto& q : world.fake.journal())
        if (q.method == "GET" && q.path == "/rest/v1/birds") bird_reads.push_back(q.query);
    ASSERT_GE(bird_reads.size(), 2u);
    const std::string first = "user_id=eq." + ana.user_id + "&order=updated_at.asc&limit=1000";
    // The last two reads are the full page and the rest. The first has no offset at all, and the
    // second repeats the same query with the offset added.
    EXPECT_EQ(bird_reads[bird_reads.size() - 2], first);
    EXPECT_EQ(bird_reads.back(), first + "&offset=1000");
}

// Only the travelling columns come from the cloud; a photo path or any other local-only column never does.
TEST_F(CloudPullTest, LocalOnlyColumnsNeverComeFromTheCloud) {
    world.fake.add_column("birds", "photo_original");
    world.fake.add_column("birds", "uuid");
    // Column names in a statement have to come from the local list. A pull that copied them from
    // the cloud row would break on this one and report an error.
    world.fake.add_column("birds", "x\"; DROP TABLE birds; --");
    const Json bird = seed("birds", {{"name", "Piu"},
                                     {"photo_original", "\\\\servidor\\partilha\\foto.jpg"},
                                     {"uuid", "web-uuid"},
                                     {"x\"; DROP TABLE birds; --", "1"},
                                     {"sync_status", "pending"}});
    const PullResult r = pull();
    EXPECT_EQ(r.errors, 0);
    const auto id = pc.id_by_sync("birds", bird["sync_id"]);
    ASSERT_TRUE(id);
    EXPECT_EQ(pc.text("birds", *id, "photo_original"), "");
    EXPECT_NE(pc.text("birds", *id, "uuid"), "web-uuid");
    // The cloud's own "pending" is not copied; a row that has just arrived counts as synced here.
    EXPECT_EQ(pc.text("birds", *id, "sync_status"), "synced");
}

// An automatic money entry's bird is translated to the bird here; one whose bird is unknown comes without a source.
TEST_F(CloudPullTest, AnAutomaticEntryFollowsItsBirdOrComesWithoutASource) {
    const Json sp = species();
    const auto local_sp_bird = [&] {
        // This installation's own bird 1 with its own purchase entry holds the source ("bird_purchase", 1).
        const auto s = pc.insert("collections", {{"name", "Local"}});
        const auto b = pc.insert("birds", {{"collection_id", s}, {"name", "Minha"}});
        pc.insert("expenses", {{"collection_id", s}, {"expense_date", "2026-01-01"}, {"category", "Compra"},
                               {"amount", 5.0}, {"source_type", "bird_purchase"}, {"source_id", b}});
        return b;
    }();
    // The ids must coincide for this test to mean anything: bird 1 here and bird 1 of the other
    // installation are different birds.
    ASSERT_EQ(local_sp_bird, 1);
    const Json theirs = seed("birds", {{"name", "Deles"}, {"local_id", 1}, {"collection_sync_id", sp["sync_id"]}});
    // source_id 1 is the other installation's number. Stored as it stands, it would claim the
    // source that the local entry already holds; bird_sync_id says which bird is really meant.
    const Json bought = seed("expenses", {{"collection_sync_id", sp["sync_id"]}, {"expense_date", "2026-02-01"},
                                          {"category", "Compra"}, {"amount", 20.0}, {"source_type", "bird_purchase"},
                                          {"source_id", 1}, {"bird_sync_id", theirs["sync_id"]}});
    const Json orphan = seed("revenues", {{"collection_sync_id", sp["sync_id"]}, {"revenue_date", "2026-02-01"},
                                          {"category", "Venda"}, {"amount", 40.0}, {"source_type", "bird_sale"},
                                          {"source_id", 77}});
    // The second run shows that importing the same rows again brings neither errors nor skips.
    for (int run = 0; run < 2; ++run) {
        const PullResult r = pull();
        EXPECT_EQ(r.errors, 0) << run;
        EXPECT_EQ(r.skipped, 0) << run;
    }
    const auto their_bird = *pc.id_by_sync("birds", theirs["sync_id"]);
    const auto e = *pc.id_by_sync("expenses", bought["sync_id"]);
    EXPECT_EQ(pc.text("expenses", e, "source_type") + " " + pc.text("expenses", e, "source_id"),
              "bird_purchase " + std::to_string(their_bird));
    const auto v = *pc.id_by_sync("revenues", orphan["sync_id"]);
    // Bird 77 is unknown here, so the revenue is kept but both source fields are left empty.
    EXPECT_EQ(pc.text("revenues", v, "source_type") + pc.text("revenues", v, "source_id"), "");
}

TEST_F(CloudPullTest, AnImportWhoseRequestsFailReportsErrors) {
    struct Case {
        const char* name;
        FakeSupabase::Fault fault;
    };
    const std::vector<Case> cases = {
        {"500", {"GET", "/rest/v1/birds", 500, "<html>502 Bad Gateway</html>", "text/html", {}, false, 10}},
        {"no answer", {"GET", "/rest/v1/", 0, "", "application/json", testing::LATE_REPLY, false, 100}},
        {"401", {"GET", "/rest/v1/", 401, R"({"code":"PGRST303","message":"JWT expired"})", "application/json", {}, false, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, because the fault and the recorded last_error would otherwise
        // affect the next one.
        testing::CloudWorld w;
        const AuthSession s = w.user_session();
        Installation mine{w.fake};
        mine.env.timeout = testing::SHORT_TIMEOUT;
        w.fake.add_fault(c.fault);
        const PullResult r = sync_pull(mine.db, s, mine.env);
        EXPECT_GT(r.errors, 0);
        if (std::string(c.fault.path) == "/rest/v1/") {
            // A cloud that does not answer, or refuses the session, is not asked again for every table.
            EXPECT_EQ(r.errors, 10);
            EXPECT_LE(w.fake.journal().size(), 2u);
        }
        EXPECT_EQ(get_sync_state(mine.env)["last_error"], "Erro ao importar da Cloud");
    }
}

// A zone-less stamp with "T" is local time: in UTC+2 a local edit at 10:30 is 08:30 UTC.
TEST_F(CloudPullTest, TheConflictRuleComparesStampsInUtc) {
    // In this notation the sign is reversed, so "TST-02" is two hours ahead of UTC.
    testing::ScopedTimeZone zone("TST-02");
    struct Case {
        const char* local;
        const char* cloud;
        bool web_wins;
    };
    // 11:30 local is 09:30 UTC and beats the cloud's 09:00. The last stamp has a space instead of
    // "T" and is already UTC; read as local time it would be 07:30, and the web would wrongly win.
    const std::vector<Case> cases = {
        {"2026-07-01T10:30:00", "2026-07-01T09:00:00+00:00", true},    // the web edited later
        {"2026-07-01T11:30:00", "2026-07-01T09:00:00+00:00", false},   // the local edit is later
        {"2026-07-01 09:30:00", "2026-07-01T09:00:00+00:00", false},   // the database's UTC clock
    };
    pc.insert("health_products", {{"name", "Vitaminas"}});  // not a fresh installation
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        const std::string web = "Web " + std::to_string(n), local = "Local " + std::to_string(n++);
        const Json sp = seed("collections", {{"name", web}, {"updated_at", c.cloud}});
        // The local row shares the cloud row's sync id, so the pull has to choose between the two
        // instead of adding a new one.
        const auto id = pc.insert("collections", {{"name", local}, {"sync_id", sp["sync_id"]}, {"user_id", ana.user_id},
                                                  {"updated_at", c.local}});
        pull();
        EXPECT_EQ(pc.text("collections", id, "name"), c.web_wins ? web : local);
    }
}

TEST_F(CloudPullTest, AFinishedOrCancelledTreatmentClosesItsLocalBirds) {
    const auto sp = pc.insert("collections", {{"name", "A"}});
    const auto bird = pc.insert("birds", {{"collection_id", sp}, {"name", "Piu"}});
    for (const char* status : {"Cancelado", "Concluído"}) {
        SCOPED_TRACE(status);
        const Json t = seed("health_treatments", {{"name", std::string("Banho ") + status}, {"status", "Em curso"}});
        pull();
        const auto tid = *pc.id_by_sync("health_treatments", t["sync_id"]);
        // Added only locally and already synced, so the next pull can change this row only by way
        // of its treatment.
        const auto tb = pc.insert("health_treatment_birds", {{"treatment_id", tid}, {"bird_id", bird}, {"status", "Em curso"},
                                                             {"sync_status", "synced"}});
        world.fake.update_row("health_treatments", t["sync_id"], {{"status", status}, {"updated_at", "2030-03-16T09:00:00Z"}});
        pull();
        EXPECT_EQ(pc.text("health_treatment_birds", tb, "status"), std::string(status) == "Cancelado" ? "Cancelado" : "Concluído");
        // A cancelled treatment also marks its bird rows as deleted; a finished one keeps them as
        // history.
        EXPECT_EQ(pc.text("health_treatment_birds", tb, "deleted_at").empty(), std::string(status) != "Cancelado");
        // Closing the row is a result of the pull, not a local edit, so it must not be queued for
        // sending.
        EXPECT_EQ(pc.text("health_treatment_birds", tb, "sync_status"), "synced");
    }
}

}  // namespace
}  // namespace tavrelin::cloud
