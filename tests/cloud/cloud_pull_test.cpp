/*
 * Seeds rows into a fake backend, runs sync_pull on a local installation and checks what reached
 * its database. A test usually goes seed, pull, look up the local row by the cloud row's sync_id,
 * then compare columns, the returned counters or the log. Faults, row caps and later edits of
 * cloud rows are set on the fake between those steps, so their order is part of each scenario. The
 * fixture shares one account and one installation within a test; the tests that vary the backend
 * itself build a new world for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_sync_state.h"
#include "cloud/cloud_tables.h"
#include "core/uuid.h"
#include "support/cloud_support.h"
#include "support/cloud_sync_support.h"
#include "support/log_capture.h"

namespace tavrelin::cloud {
namespace {

using testing::count;
using testing::FakeSupabase;
using testing::Installation;
using testing::scalar;

// Member order matters: the clock is frozen before anything is created, and both the session and
// the installation are built from world, so world must stay declared above them.
struct CloudPullTest : ::testing::Test {
    testing::FrozenClock frozen{"2030-03-15 10:30:00"};
    testing::CloudWorld world;
    AuthSession ana = world.user_session("ana@example.pt");
    Installation pc{world.fake};

    PullResult pull() { return sync_pull(pc.db, ana, pc.env); }
    // A cloud row of the account, as another installation or the web wrote it.
    Json seed(const std::string& table, Json row) {
        // The owner is overwritten even if the row brings one, because the pull filters on
        // user_id. The stamp is only a default: a row with its own updated_at keeps it, which the
        // conflict and paging tests rely on.
        row["user_id"] = ana.user_id;
        if (!row.contains("updated_at")) row["updated_at"] = "2026-03-01T09:00:00Z";
        return world.fake.seed_row(table, row);
    }
    Json species(const std::string& name = "Canários") { return seed("collections", {{"name", name}}); }
};

// Covers both ways a reference can travel: the pair names its male by the other installation's
// local id (41) and its female by sync_id, and both must end as this database's own bird ids.
TEST_F(CloudPullTest, RecordsArriveWithTheirReferencesTranslatedAndParentsWaitedFor) {
    // The expense below carries its day under "date" and has no category. The local row must still
    // get expense_date 2026-02-02 and the category "Geral".
    world.fake.add_column("expenses", "date");
    const Json sp = species();
    // The pair comes before its birds would resolve by local id only: the local-id map does it.
    const Json male = seed("birds", {{"name", "M"}, {"local_id", 41}, {"sex", "M"}, {"collection_sync_id", sp["sync_id"]}});
    // The name is empty on purpose: the stored bird is expected to take its ring, "PT-2", as its
    // name.
    const Json female = seed("birds", {{"name", "", }, {"ring_number", "PT-2"}, {"local_id", 42}});
    seed("pairs", {{"male_bird_id", 41}, {"female_bird_sync_id", female["sync_id"]}, {"collection_sync_id", sp["sync_id"]}});
    seed("expenses", {{"collection_sync_id", sp["sync_id"]}, {"date", "2026-02-02"}, {"amount", 3.5}});
    const PullResult r = pull();
    // One species, two birds, one pair and one expense make 5. Nothing may be skipped, so a row
    // that has to wait for its parent is still stored within the same pull.
    EXPECT_EQ(r.pulled, 5);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.skipped, 0);
    const auto m = pc.id_by_sync("birds", male["sync_id"]);
    const auto f = pc.id_by_sync("birds", female["sync_id"]);
    // Both ids are dereferenced below, so a missing bird has to stop the test here.
    ASSERT_TRUE(m && f);
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM pairs WHERE male_bird_id = " + std::to_string(*m) +
                               " AND female_bird_id = " + std::to_string(*f)),
              1);
    EXPECT_EQ(pc.text("birds", *f, "name"), "PT-2");
    EXPECT_EQ(scalar(pc.db, "SELECT category || ' ' || expense_date FROM expenses"), "Geral 2026-02-02");
    EXPECT_EQ(pc.text("birds", *m, "sync_status"), "synced");
}

TEST_F(CloudPullTest, APendingLocalChangeStandsUnlessTheCloudIsNewerAndTombstonesArrive) {
    const Json sp = species("A");
    ASSERT_EQ(pull().errors, 0);
    const auto id = *pc.id_by_sync("collections", sp["sync_id"]);
    pc.update("collections", id, {{"name", "Local"}});  // local 2026-03-15 10:30, after the cloud's change
    // The cloud row is still stamped 2026-03-01, older than the edit made under the frozen clock,
    // so it counts as skipped, not as an error.
    EXPECT_EQ(pull().skipped, 1);
    EXPECT_EQ(pc.text("collections", id, "name"), "Local");
    // This stamp is a day after the frozen clock, so the cloud now wins although the local edit
    // was never exported.
    world.fake.update_row("collections", sp["sync_id"], {{"name", "Web"}, {"updated_at", "2030-03-16T09:00:00Z"}});
    pull();
    EXPECT_EQ(pc.text("collections", id, "name"), "Web");

    const Json bird = seed("birds", {{"name", "Piu"}, {"ring_number", "PT-1"}});
    pull();
    // A deletion travels as an ordinary change: deleted_at marks it, and updated_at moves with it
    // so that the row is newer than the copy already pulled.
    world.fake.update_row("birds", bird["sync_id"], {{"deleted_at", "2030-03-16T10:00:00Z"}, {"updated_at", "2030-03-16T10:00:00Z"}});
    pull();
    const auto b = *pc.id_by_sync("birds", bird["sync_id"]);
    EXPECT_NE(pc.text("birds", b, "deleted_at"), "");
    // The tombstone keeps its local row, still found by sync_id, but gives up its ring number.
    EXPECT_EQ(pc.text("birds", b, "ring_number"), "");
    EXPECT_EQ(pc.text("birds", b, "sync_status"), "synced");
}

TEST_F(CloudPullTest, ABirdUnknownByItsSyncIdIsMatchedByItsRingIgnoringCase) {
    const auto sp = pc.insert("collections", {{"name", "A"}});
    // The local row is already synced and its stamp is older than the seeded default of
    // 2026-03-01, so no pending edit stands in the way and the cloud's name can replace "Piu".
    const auto bird = pc.insert("birds", {{"collection_id", sp}, {"name", "Piu"}, {"ring_number", "pt-7"},
                                          {"sync_status", "synced"}, {"updated_at", "2026-01-01T00:00:00"}});
    const Json cloud = seed("birds", {{"name", "Piu da web"}, {"ring_number", "PT-7"}});
    pull();
    EXPECT_EQ(pc.text("birds", bird, "sync_id"), cloud["sync_id"].get<std::string>());
    EXPECT_EQ(pc.text("birds", bird, "name"), "Piu da web");
    // One bird in total shows that the match updated the existing row and gave it the cloud's
    // sync_id, with no second bird inserted.
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM birds"), 1);
}

// Every row arrives whatever rows the backend caps a reply at and however many
// rows share one stamp: the pages go by key, each after the last key read.
TEST_F(CloudPullTest, EveryRowArrivesWhateverTheRowCapAndTheStamps) {
    struct Case {
        const char* name;
        std::size_t cap;
        int rows;
        bool one_stamp;  // as after a rebuild, every row changed at the same second
    };
    const std::vector<Case> cases = {
        {"more than one page", 1000, 1005, false},
        {"cap 100", 100, 250, false},
        {"cap 100, one stamp", 100, 250, true},
        {"cap 7, one stamp", 7, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps the row cap, the seeded birds and the request journal
        // apart; the page count below would be wrong with requests left over from an earlier case.
        testing::CloudWorld w;
        const AuthSession s = w.user_session();
        Installation mine{w.fake};
        w.fake.set_row_cap(c.cap);
        std::vector<std::string> ids;
        for (int i = 0; i < c.rows; ++i) {
            char stamp[32];
            // Without one_stamp the rows are a second apart: row 75 gets 09:01:15. Minutes wrap
            // only after 3600 rows, so the stamps stay distinct for these sizes. The +01:00 offset
            // makes the backend's UTC form differ from the text seeded here.
            std::snprintf(stamp, sizeof stamp, "2026-03-01T09:%02d:%02d+01:00", c.one_stamp ? 0 : i / 60 % 60,
                          c.one_stamp ? 0 : i % 60);
            ids.push_back(w.fake.seed_row("birds", Json{{"user_id", s.user_id}, {"name", "Ave " + std::to_string(i)},
                                                        {"updated_at", stamp}})["id"]);
        }
        const PullResult r = sync_pull(mine.db, s, mine.env);
        EXPECT_EQ(r.errors, 0);
        EXPECT_EQ(r.pulled, c.rows);
        // Names are unique per row, so the distinct count exposes a lost row even if another one
        // had been stored twice.
        EXPECT_EQ(count(mine.db, "SELECT COUNT(DISTINCT name) FROM birds"), c.rows);
        std::vector<std::string> reads;
        for (const auto& q : w.fake.journal())
            if (q.method == "GET" && q.path == "/rest/v1/birds" && q.query.find("select=*") == 0) reads.push_back(q.query);
        // Rounds up: 1005 rows at cap 1000 give 2 pages, 250 at 100 give 3, 20 at 7 give 3. A
        // short page cannot be taken as the end, because the cap may be lower than the limit asked
        // for; only an empty reply ends the reading.
        const std::size_t pages = (c.rows + c.cap - 1) / c.cap;
        ASSERT_EQ(reads.size(), pages + 1);  // the last one comes back empty
        // The limit stays 1000 whatever the cap, since the client is not told of it.
        const std::string first = "select=*&user_id=eq." + s.user_id + "&order=updated_at.asc,id.asc&limit=1000";
        EXPECT_EQ(reads[0], first);
        if (c.one_stamp) {
            // The second page starts after the cap-th row of the key order, by its stamp and id as sent.
            std::sort(ids.begin(), ids.end());
            // 09:00 at +01:00 is 08:00 UTC. The plus sign must be sent as %2B, since a bare one in
            // a query can be read as a space.
            const std::string ts = "%222026-03-01T08%3A00%3A00%2B00%3A00%22";
            // The filter asks for a later stamp, or the same stamp with a greater id. With the
            // stamp alone, "greater than" would drop the rest of a group sharing it, and "greater
            // or equal" would read the same page again.
            EXPECT_EQ(reads[1], first + "&or=%28updated_at.gt." + ts + "%2Cand%28updated_at.eq." + ts + "%2Cid.gt.%22" +
                                    ids[c.cap - 1] + "%22%29%29");
        }
    }
}

// A row changed elsewhere while the pages are read moves to the end of the
// order; no other row is skipped for it, and it arrives with the change.
TEST_F(CloudPullTest, ARowChangedBetweenTwoPagesSkipsNoOther) {
    std::vector<std::string> syncs;
    // 1100 rows need a second page at the limit of 1000. The stamps are distinct, a second apart,
    // so row 10 is certain to be on the first page.
    for (int i = 0; i < 1100; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-03-01T%02d:%02d:%02dZ", i / 3600, i / 60 % 60, i % 60);
        syncs.push_back(seed("birds", {{"name", "Ave " + std::to_string(i)}, {"updated_at", stamp}})["sync_id"]);
    }
    species();  // the emptiness test stops at the species
    FakeSupabase::Fault change;
    change.method = "GET";
    change.path = "/rest/v1/birds";
    // Moving row 10 to the end shifts the rows behind it up by one. Paging by offset would then
    // miss the row that slid from the second page into the first; paging by key does not. The
    // lambda holds references, so syncs must outlive the pull.
    change.after = [&] {
        world.fake.update_row("birds", syncs[10], {{"name", "Mudada"}, {"updated_at", "2026-03-02T00:00:00Z"}});
    };
    world.fake.add_fault(change);
    const PullResult r = pull();
    EXPECT_EQ(r.errors, 0);
    // Still 1100: the moved row may be read twice, but its sync_id leads back to the same local
    // bird.
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM birds"), 1100);
    EXPECT_EQ(pc.text("birds", *pc.id_by_sync("birds", syncs[10]), "name"), "Mudada");
}

// A backend that ignores the limit cannot fill the memory: a reply with more
// rows than asked for is a failed read, logged and counted, and nothing of it is stored.
TEST_F(CloudPullTest, AReplyWithMoreRowsThanAskedForIsRefused) {
    species();
    Json rows = Json::array();
    // One row over the 1000 asked for. Each row is otherwise well formed, so the number alone
    // causes the refusal.
    for (int i = 0; i < 1001; ++i)
        rows.push_back(Json{{"id", new_uuid_v4()}, {"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}, {"name", "x"},
                            {"updated_at", "2026-03-01T09:00:00+00:00"}});
    world.fake.add_fault({"GET", "/rest/v1/birds", 200, rows.dump()});
    testing::LogCapture log("services.cloud_sync");
    const PullResult r = pull();
    // The refused reply counts as one error, not one for each of its rows.
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.pulled, 1);  // the species; the other tables are read as usual
    EXPECT_EQ(count(pc.db, "SELECT COUNT(*) FROM birds"), 0);
    EXPECT_TRUE(log.has("warning", "Pull de birds recusou uma resposta com 1001 linhas (pedidas 1000)."));
}

// Values another program wrote are checked as typed input is: a row with one
// refused value is not stored, counts one error and is named in the log; the rest goes on.
TEST_F(CloudPullTest, ValuesTypedInputWouldRefuseKeepTheirRowOut) {
    const Json sp = species();
    struct Case {
        const char* table;
        Json row;
        const char* column;
    };
    const Json in_species{{"collection_sync_id", sp["sync_id"]}};
    // Copies the species reference and lays the case's own fields over it, so a row is refused for
    // its bad value and not for a missing parent.
    const auto with = [&](Json extra) {
        Json r = in_species;
        r.update(extra);
        return r;
    };
    // Each row has one value to refuse, and column is the name the warning must give. Some are
    // well formed but impossible, like 2026-02-30; the treatment's dates are each valid, but the
    // end comes before the start, and end_date takes the blame.
    const std::vector<Case> cases = {
        {"birds", with({{"name", "A"}, {"birth_date", "2026-02-30"}}), "birth_date"},
        {"birds", with({{"name", "B"}, {"sale_date", "2026-13-45"}}), "sale_date"},
        {"birds", with({{"name", "C"}, {"purchase_date", "0000-00-00"}}), "purchase_date"},
        {"birds", with({{"name", Json{{"a", 1}}}}), "name"},
        {"birds", with({{"name", "D"}, {"notes", Json::array({1, 2})}}), "notes"},
        {"birds", with({{"name", "E"}, {"sale_price", -5e9}}), "sale_price"},
        {"birds", with({{"name", "F"}, {"sex", "X"}}), "sex"},
        {"expenses", with({{"expense_date", "2026-01-01"}, {"category", "R"}, {"amount", 1e308}}), "amount"},
        {"expenses", with({{"expense_date", "2026-01-01"}, {"category", "R"}, {"amount", -1e300}}), "amount"},
        {"revenues", with({{"revenue_date", "2026-01-01"}, {"category", "V"}, {"amount", "muito"}}), "amount"},
        {"health_treatments",
         with({{"name", "Banho"}, {"status", "Em curso"}, {"start_date", "2026-03-10"}, {"end_date", "2026-03-01"}}),
         "end_date"},
        {"clutches", with({{"lay_date", "2026-01-01"}, {"incubation_days", "muitos"}}), "incubation_days"},
        {"pairs", with({{"is_active", "talvez"}}), "is_active"},
        {"health_products", Json{{"name", "P"}, {"default_duration_days", "uns dias"}}, "default_duration_days"},
        {"clutch_eggs", Json{{"egg_no", 0}}, "egg_no"},
        {"collections", Json{{"name", "Z"}, {"deleted_at", "ontem"}}, "deleted_at"},
    };
    std::vector<std::string> refused;
    // All rows are seeded before a single pull, so one refusal must not stop the others.
    // refused[i] belongs to cases[i]; the cloud's table name is used for seeding and the local one
    // for the lookups and the log.
    for (const auto& c : cases) refused.push_back(seed(cloud_table_name(c.table), c.row)["sync_id"]);
    // Unusual values that must pass: "2026-2-3" is stored as 2026-02-03, the numeric cage 12 reads
    // back as "12", and a price of 1e9 is within range.
    const Json fine = seed("birds", with({{"name", "Boa"}, {"birth_date", "2026-2-3"}, {"sale_price", 1e9},
                                          {"sex", "F"}, {"cage_no", 12}}));
    // A number sent as text is accepted, and so is a negative amount of ordinary size; it is
    // rounded to cents, -12.345 becoming -12.35.
    const Json spent = seed("expenses", with({{"expense_date", "2026-01-01"}, {"category", "R"}, {"amount", "-12.345"}}));
    testing::LogCapture log("services.cloud_sync");
    const PullResult r = pull();
    EXPECT_EQ(r.errors, static_cast<std::int64_t>(cases.size()));
    // The species, the good bird and the good expense.
    EXPECT_EQ(r.pulled, 3);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].column);
        EXPECT_FALSE(pc.id_by_sync(cases[i].table, refused[i]));
        EXPECT_TRUE(log.has("warning", std::string("Pull recusou registo cloud em ") + cases[i].table + " sync_id=" +
                                        refused[i] + ": valor inválido em " + cases[i].column + "."));
    }
    const auto b = *pc.id_by_sync("birds", fine["sync_id"]);
    EXPECT_EQ(pc.text("birds", b, "birth_date"), "2026-02-03");
    EXPECT_EQ(pc.text("birds", b, "cage_no"), "12");
    EXPECT_EQ(pc.text("expenses", *pc.id_by_sync("expenses", spent["sync_id"]), "amount"), "-12.35");
}

// Only the travelling columns come from the cloud; a photo path or any other local-only column never does.
TEST_F(CloudPullTest, LocalOnlyColumnsNeverComeFromTheCloud) {
    world.fake.add_column("birds", "photo_original");
    world.fake.add_column("birds", "uuid");
    // This name would end a quoted identifier if it were spliced into a statement. The pull must
    // finish without errors and store the bird all the same.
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
    // The local uuid's value is not fixed by the test; it only has to differ from the one the
    // cloud row carries.
    EXPECT_NE(pc.text("birds", *id, "uuid"), "web-uuid");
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
    // The test depends on this clash: the cloud's expense also says source_id 1, meaning the other
    // installation's bird 1. Taken literally it would point at "Minha" and collide with her
    // purchase entry.
    ASSERT_EQ(local_sp_bird, 1);
    const Json theirs = seed("birds", {{"name", "Deles"}, {"local_id", 1}, {"collection_sync_id", sp["sync_id"]}});
    // bird_sync_id settles which bird is meant, so the stored source_id must be the local id given
    // to "Deles", not the 1 sent here.
    const Json bought = seed("expenses", {{"collection_sync_id", sp["sync_id"]}, {"expense_date", "2026-02-01"},
                                          {"category", "Compra"}, {"amount", 20.0}, {"source_type", "bird_purchase"},
                                          {"source_id", 1}, {"bird_sync_id", theirs["sync_id"]}});
    // No bird has local id 77 and no bird_sync_id is given, so the sale is kept with source_type
    // and source_id both empty.
    const Json orphan = seed("revenues", {{"collection_sync_id", sp["sync_id"]}, {"revenue_date", "2026-02-01"},
                                          {"category", "Venda"}, {"amount", 40.0}, {"source_type", "bird_sale"},
                                          {"source_id", 77}});
    // The second run meets rows that are already stored and must neither fail nor skip any of
    // them.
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
        testing::CloudWorld w;
        const AuthSession s = w.user_session();
        Installation mine{w.fake};
        // Keeps the case without an answer short: the request gives up after this timeout.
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
    // POSIX zone strings count westwards, so "TST-02" is two hours ahead of UTC.
    testing::ScopedTimeZone zone("TST-02");
    struct Case {
        const char* local;
        const char* cloud;
        bool web_wins;
    };
    // Against a cloud stamp of 09:00 UTC, 10:30 local is 08:30 and loses, while 11:30 local is
    // 09:30 and wins. The form with a space is already UTC: read as local time, 09:30 would become
    // 07:30 and wrongly lose.
    const std::vector<Case> cases = {
        {"2026-07-01T10:30:00", "2026-07-01T09:00:00+00:00", true},    // the web edited later
        {"2026-07-01T11:30:00", "2026-07-01T09:00:00+00:00", false},   // the local edit is later
        {"2026-07-01 09:30:00", "2026-07-01T09:00:00+00:00", false},   // the database's UTC clock
    };
    pc.insert("health_products", {{"name", "Vitaminas"}});  // not a fresh installation
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        // The two names are initialised in order, so both use the same n and the increment takes
        // effect for the next case.
        const std::string web = "Web " + std::to_string(n), local = "Local " + std::to_string(n++);
        const Json sp = seed("collections", {{"name", web}, {"updated_at", c.cloud}});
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
        // The link between treatment and bird exists only here and is already synced, so any
        // change to it below comes from the pull closing the treatment.
        const auto tb = pc.insert("health_treatment_birds", {{"treatment_id", tid}, {"bird_id", bird}, {"status", "Em curso"},
                                                             {"sync_status", "synced"}});
        world.fake.update_row("health_treatments", t["sync_id"], {{"status", status}, {"updated_at", "2030-03-16T09:00:00Z"}});
        pull();
        EXPECT_EQ(pc.text("health_treatment_birds", tb, "status"), std::string(status) == "Cancelado" ? "Cancelado" : "Concluído");
        // Only a cancelled treatment also deletes its bird rows; a finished one leaves them live
        // with the status "Concluído".
        EXPECT_EQ(pc.text("health_treatment_birds", tb, "deleted_at").empty(), std::string(status) != "Cancelado");
        // The rows stay synced, so closing them during a pull does not mark them as local changes
        // waiting for export.
        EXPECT_EQ(pc.text("health_treatment_birds", tb, "sync_status"), "synced");
    }
}

}  // namespace
}  // namespace tavrelin::cloud
