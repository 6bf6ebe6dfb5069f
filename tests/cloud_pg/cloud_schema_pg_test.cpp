#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cloud/cloud_http.h"
#include "cloud/cloud_rest.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_tables.h"
#include "cloud_pg/pg_harness.h"
#include "core/uuid.h"
#include "support/cloud_support.h"
#include "support/cloud_sync_support.h"

// The backend's migration on a real PostgreSQL server, driven as the REST
// layer drives it: what the program sends is stored, what it reads comes
// back, and every account reaches only its own rows.
namespace tavrelin::testing::pg {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, without an exception.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const fs::path FIXTURES = fs::path(TAVRELIN_TEST_FIXTURES) / "cloud_pg";

// One server for the whole run: the backend's stand-in, then the migration.
struct Backend : ::testing::Environment {
    Server server;
    // Empty once the database is ready; otherwise it says which step failed, and each test's SetUp
    // reports it.
    std::string failure;

    void SetUp() override {
        if (!server.start()) {
            failure = "PostgreSQL server could not be started: " + server.error();
            return;
        }
        failure = create_database("cloud");
    }

    // A fresh database with the stand-in and the migration; "" or what failed.
    std::string create_database(const std::string& name) {
        // CREATE DATABASE has to be sent from a connection to a database that already exists, here
        // the server's own "postgres".
        Rest admin(server.conninfo("postgres"));
        if (!admin.connected()) return "cannot connect to the test server: " + admin.connection_error();
        if (const Reply r = admin.script("CREATE DATABASE " + name, false); !r.ok)
            return "CREATE DATABASE failed: " + r.message;
        Rest db(server.conninfo(name));
        if (!db.connected()) return "cannot connect to " + name + ": " + db.connection_error();
        if (const Reply r = db.script(read_text(FIXTURES / "supabase_bootstrap.sql")); !r.ok)
            return "the backend's stand-in failed: " + r.message;
        if (const Reply r = db.script(read_text(TAVRELIN_CLOUD_SCHEMA)); !r.ok)
            return "the migration failed on an empty database: " + r.message;
        return "";
    }

    void TearDown() override { server.stop(); }
};

// Set in main before the tests run. The test framework takes ownership of the object and deletes
// it, so nothing here may.
Backend* backend = nullptr;

// The backend's table names in the order of sync_tables(), gathered on the first call and kept for
// the rest of the run.
const std::vector<std::string>& cloud_tables() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> out;
        for (const auto& s : cloud::sync_tables()) out.push_back(s.cloud);
        return out;
    }();
    return t;
}

struct CloudSchemaPg : ::testing::Test {
    std::unique_ptr<Rest> rest;
    // New user ids for each test, so no two tests share an account.
    const std::string ana = new_uuid_v4();
    const std::string rui = new_uuid_v4();

    // Also called from inside tests that need empty tables for each case. There a failed assertion
    // leaves only this function and the calling test goes on.
    void SetUp() override {
        ASSERT_TRUE(backend && backend->failure.empty()) << (backend ? backend->failure : "no backend");
        rest = std::make_unique<Rest>(backend->server.conninfo("cloud"));
        ASSERT_TRUE(rest->connected()) << rest->connection_error();
        // All the tables go into one TRUNCATE, as in "public.birds, public.eggs": PostgreSQL
        // refuses to empty a table that another one refers to unless both are named in the same
        // command.
        std::string all;
        for (const auto& t : cloud_tables()) all += (all.empty() ? "" : ", ") + std::string("public.") + t;
        ASSERT_TRUE(rest->sql("TRUNCATE " + all).ok);
    }

    // A user of nullopt sends the request with the publishable key alone, as someone who has not
    // signed in.
    Reply post(const std::string& table, const Json& body, const std::optional<std::string>& user) {
        return rest->request("POST", table, "", body, user);
    }
    Reply get(const std::string& table, const std::string& query, const std::optional<std::string>& user) {
        return rest->request("GET", table, query, Json(), user);
    }
    // A row that lacks the column gives "", so the list has as many entries as the reply has rows.
    static std::vector<std::string> sync_ids(const Reply& r) {
        std::vector<std::string> out;
        for (const auto& row : r.rows) out.push_back(row.value("sync_id", ""));
        return out;
    }
};

TEST_F(CloudSchemaPg, TheMigrationHoldsWhatTheProgramSendsUnderRowSecurity) {
    // The fake reads its column types from the same file and refuses to start
    // on a column the migration lacks.
    EXPECT_NO_THROW(CloudWorld{});
    for (const auto& t : cloud::sync_tables()) {
        // json_agg over no rows gives NULL; the coalesce turns that into an empty list, and a
        // missing table then shows up as missing columns.
        const Reply cols = rest->sql(
            "SELECT coalesce(json_agg(column_name), '[]')::text FROM information_schema.columns WHERE "
            "table_schema = "
            "'public' AND table_name = $1",
            {t.cloud});
        std::set<std::string> have;
        for (const auto& c : cols.rows) have.insert(c.get<std::string>());
        for (const auto& c : cloud::local_columns(t.local)) EXPECT_TRUE(have.count(c)) << t.cloud << "." << c;
        for (const char* c : {"id", "local_id", "created_at", "updated_at"})
            EXPECT_TRUE(have.count(c)) << t.cloud << "." << c;
        // The answer is one row per table: row security is on, the anon role can neither read nor
        // insert, and the signed-in role has rights on the table but not TRUNCATE. That last one
        // matters because row security does not apply to TRUNCATE.
        const Reply security = rest->sql(
            "SELECT json_agg(json_build_array(c.relrowsecurity, has_table_privilege('anon', c.oid, 'SELECT'), "
            "has_table_privilege('anon', c.oid, 'INSERT'), has_table_privilege('authenticated', c.oid, "
            "'SELECT,INSERT,UPDATE,DELETE'), has_table_privilege('authenticated', c.oid, 'TRUNCATE')))::text "
            "FROM pg_class c WHERE c.oid = ('public.' || $1)::regclass",
            {t.cloud});
        ASSERT_TRUE(security.ok) << security.message;
        EXPECT_EQ(security.rows, Json::parse("[[true, false, false, true, false]]")) << t.cloud;
        // The indexes of the import's pages and of the look-ups by the uploading computer's id.
        const Reply indexes = rest->sql(
            "SELECT coalesce(json_agg(substring(indexdef from '\\((.*)\\)')), '[]')::text FROM pg_indexes "
            "WHERE schemaname = 'public' AND tablename = $1",
            {t.cloud});
        // The pattern keeps what stands between the parentheses of the index definition, so "...
        // USING btree (user_id, sync_id)" gives "user_id, sync_id". The order of the columns is
        // therefore checked too.
        std::set<std::string> keys;
        for (const auto& k : indexes.rows) keys.insert(k.get<std::string>());
        for (const char* k : {"user_id, updated_at, id", "user_id, sync_id", "user_id, local_id"})
            EXPECT_TRUE(keys.count(k)) << t.cloud << " (" << k << ") in " << indexes.rows.dump();
    }
}

// The recorded requests of the sync tests, sent again in order: each gets the
// answer the fake gave (success or the same error code, the same rows). To
// record them again: TAVRELIN_FAKE_RECORD=<folder> tavrelin_core_tests
// --gtest_filter=<the test>, and copy the test's file from the folder.
TEST_F(CloudSchemaPg, TheSyncTestsRequestsGetTheAnswersTheFakeGave) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(FIXTURES / "requests")) files.push_back(e.path());
    // A folder is listed in no fixed order; sorting makes every run replay the files in the same
    // one.
    std::sort(files.begin(), files.end());
    // An empty or half-copied folder would otherwise let the test pass with little or nothing
    // replayed.
    ASSERT_GE(files.size(), 5u);
    std::set<std::string> tables_written;
    for (const auto& file : files) {
        // Each file starts on empty tables, since its requests were recorded from an empty fake.
        SetUp();
        const Json journal = Json::parse(read_text(file));
        for (std::size_t i = 0; i < journal.size(); ++i) {
            const Json& q = journal[i];
            const std::string table = q["table"], method = q["method"];
            const std::string where = file.filename().string() + " #" + std::to_string(i) + " " + method + " " +
                                      table + "?" + q.value("query", "");
            // SEED adds a row and WEB changes the row with the given sync id. Both run as plain
            // SQL, outside the REST role and its row security.
            if (method == "SEED" || method == "WEB") {
                // The web front end's writes, as the table's owner.
                Json row = Json::object();
                // A seeded null is left out so that the column's default applies. In a WEB change
                // a null is kept, because there it clears the field.
                for (const auto& [k, v] : q["body"].items())
                    if (!v.is_null() || method == "WEB") row[k] = v;
                // For the keys name and notes, cols becomes "name", "notes" and sets becomes
                // "name" = _."name", "notes" = _."notes", where _ is the alias of the row source
                // in the UPDATE.
                std::string cols, sets;
                for (const auto& [k, v] : row.items()) {
                    cols += (cols.empty() ? "\"" : ", \"") + k + "\"";
                    sets += (sets.empty() ? "\"" : ", \"") + k + "\" = _.\"" + k + "\"";
                }
                // Reads the JSON row as a row of the table itself, so each value is converted to
                // its column's own type without a cast per column.
                const std::string src = "json_populate_recordset(null::public." + table + ", $1::json)";
                const Reply r = method == "SEED"
                                    ? rest->sql("INSERT INTO public." + table + " (" + cols + ") SELECT " + cols +
                                                    " FROM " + src,
                                                {Json::array({row}).dump()})
                                    : rest->sql("UPDATE public." + table + " t SET " + sets + " FROM " + src +
                                                    " _ WHERE t.sync_id = $2::uuid",
                                                {Json::array({row}).dump(), q["sync_id"].get<std::string>()});
                ASSERT_TRUE(r.ok) << where << ": " << r.message;
                continue;
            }
            // A recorded user that is not a string means the request was sent without a signed-in
            // account.
            const std::optional<std::string> user =
                q["user"].is_string() ? std::optional<std::string>(q["user"].get<std::string>()) : std::nullopt;
            const Reply r = rest->request(method, table, q["query"], q["body"], user);
            const int status = q["status"];
            const Json& answer = q["reply"];
            // The first difference ends the test: later requests build on the rows this one should
            // have left, so their results would mean little.
            ASSERT_EQ(r.ok, status >= 200 && status < 300)
                << where << " " << q["body"].dump() << ": fake " << status << " " << answer.dump()
                << ", PostgreSQL " << r.code << " " << r.message;
            if (answer.contains("code")) {
                EXPECT_EQ(r.code, answer["code"].get<std::string>()) << where;
            }
            if (r.ok && answer.contains("sync_ids")) {
                // Both lists are sorted, so this compares which rows came back and not their
                // order. A recorded id that is not a string counts as "".
                std::vector<std::string> expected;
                for (const auto& s : answer["sync_ids"])
                    expected.push_back(s.is_string() ? s.get<std::string>() : "");
                std::vector<std::string> got = sync_ids(r);
                std::sort(expected.begin(), expected.end());
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, expected) << where;
            }
            if (r.ok && (method == "POST" || method == "PATCH")) tables_written.insert(table);
        }
    }
    // Guards against recordings that no longer write much: at least four tables must have taken an
    // insert or a change.
    EXPECT_GE(tables_written.size(), 4u);
}

// The import reads page by page in (updated_at, id) order and goes on after
// the last pair it read: with equal stamps, fractions of a second and another
// account's rows in between, every row comes once.
TEST_F(CloudSchemaPg, TheImportsKeyedPagesBringEveryRowOnce) {
    // The sync ids of ana's rows, which the pages must bring back exactly.
    std::set<std::string> mine;
    for (int i = 0; i < 12; ++i) {
        const std::string s = new_uuid_v4();
        Json body{{"sync_id", s}, {"user_id", ana}, {"name", "Ave " + std::to_string(i)}, {"local_id", i}};
        if (i < 7) body["updated_at"] = "2026-03-01T10:00:00Z";  // a rebuild's single stamp
        ASSERT_TRUE(post("birds", body, ana).ok);                // the rest: the backend's now(), with fractions
        mine.insert(s);
        // Rui gets a row for every one of ana's, with the same local id, so the two accounts' rows
        // are interleaved in time.
        ASSERT_TRUE(post("birds", Json{{"sync_id", new_uuid_v4()}, {"user_id", rui}, {"local_id", i}}, rui).ok);
    }
    // Seven rows share one stamp and a page holds five, so the first page ends in the middle of
    // the equal stamps. Going on by the stamp alone would then lose or repeat rows.
    const std::string first = "select=*&user_id=eq." + ana + "&order=updated_at.asc,id.asc&limit=5";
    std::vector<std::string> seen;
    std::string query = first;
    // Twelve rows take pages of 5, 5 and 2 and then an empty one. The limit of ten stops the loop
    // if the key ever fails to move forward.
    for (int page = 0; page < 10; ++page) {
        const Reply r = get("birds", query, ana);
        ASSERT_TRUE(r.ok) << r.message;
        if (r.rows.empty()) break;
        for (const auto& row : r.rows) seen.push_back(row["sync_id"]);
        const Json& last = r.rows.back();
        // The stamp goes back exactly as the server wrote it, fractions included; a shortened one
        // would no longer equal the stored value and the "eq" branch would miss.
        const std::string ts = last["updated_at"], id = last["id"];
        query = first + "&or=" +
                cloud::percent_encode("(updated_at.gt.\"" + ts + "\",and(updated_at.eq.\"" + ts + "\",id.gt.\"" +
                                      id + "\"))");
    }
    // The count shows a row that came twice, the set below shows one that is missing or foreign.
    EXPECT_EQ(seen.size(), mine.size());
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), mine);
    // The whole table in the same order, for comparison.
    const Reply all = get("birds", "select=*&user_id=eq." + ana + "&order=updated_at.asc,id.asc", ana);
    // Joined together, the pages must also give the order of one unpaged read.
    EXPECT_EQ(sync_ids(all), seen);
    // Under the user's row security, a page and a look-up by sync id each take their index.
    ASSERT_TRUE(rest->sql("ANALYZE public.birds").ok);
    // Asks for the query plan as the signed-in role, with ana's id in the settings the row policy
    // reads. The role and the settings are local to the transaction, which is never committed and
    // ends with the connection, so the fixture's own connection is untouched. Sequential scans are
    // switched off because on a table this small the planner would prefer one whatever indexes
    // exist.
    const auto plan = [&](const std::string& select) {
        PGconn* raw = PQconnectdb(backend->server.conninfo("cloud").c_str());
        for (const std::string& st :
             {std::string("BEGIN"), std::string("SET LOCAL ROLE authenticated"),
              "SELECT set_config('request.jwt.claims', '{\"sub\": \"" + ana + "\"}', true)",
              std::string("SET LOCAL enable_seqscan = off")})
            PQclear(PQexec(raw, st.c_str()));
        PGresult* e = PQexec(raw, ("EXPLAIN " + select).c_str());
        std::string text;
        // EXPLAIN returns one row per line of the plan. If a statement failed there are no rows,
        // and the empty text fails the expectations below.
        for (int i = 0; i < PQntuples(e); ++i) text += std::string(PQgetvalue(e, i, 0)) + "\n";
        PQclear(e);
        PQfinish(raw);
        return text;
    };
    // EXPLAIN does not run the query, so now() and a random uuid can take the place of the last
    // pair read; only the shape of the condition counts.
    const std::string page = plan("SELECT * FROM public.birds WHERE user_id = '" + ana +
                                  "' AND (updated_at > now() OR (updated_at = now() AND id > gen_random_uuid())) "
                                  "ORDER BY updated_at, id LIMIT 5");
    EXPECT_NE(page.find("birds_user_updated_id_idx"), std::string::npos) << page;
    // The query names no user, so the only user condition in the plan is the one the row policy
    // adds.
    const std::string one = plan("SELECT * FROM public.birds WHERE sync_id = '" + seen[0] + "'");
    EXPECT_NE(one.find("birds_user_sync_id_key"), std::string::npos) << one;
}

TEST_F(CloudSchemaPg, AUserReachesOnlyTheirOwnRowsAndTheKeyNone) {
    const std::string s = new_uuid_v4();
    ASSERT_TRUE(
        post("birds", Json{{"sync_id", s}, {"user_id", ana}, {"ring_number", "PT 1"}, {"local_id", 1}}, ana).ok);
    // Another account: reads nothing, changes and deletes nothing, cannot write in ana's name.
    EXPECT_TRUE(get("birds", "user_id=eq." + ana, rui).rows.empty());
    EXPECT_TRUE(get("birds", "sync_id=eq." + s, rui).rows.empty());
    // The three ways to address a row: by sync id, by ring number and by local id. Rows hidden by
    // the policy are not an error, so a change answers with success and no rows.
    for (const std::string& q : {"sync_id=eq." + s, "user_id=eq." + ana + "&ring_number=eq.PT%201",
                                 "user_id=eq." + ana + "&local_id=eq.1"}) {
        const Reply patch = rest->request("PATCH", "birds", q, Json{{"notes", "de rui"}}, rui);
        EXPECT_TRUE(patch.ok && patch.rows.empty()) << q;
        EXPECT_TRUE(rest->request("DELETE", "birds", q, Json(), rui).ok) << q;
    }
    // 42501 also stands for a row that breaks the policy, here an insert in someone else's name.
    EXPECT_EQ(post("birds", Json{{"sync_id", new_uuid_v4()}, {"user_id", ana}}, rui).code, "42501");
    // The policy is applied to the row as it would be after the change, and that row would belong
    // to rui.
    const Reply take = rest->request("PATCH", "birds", "sync_id=eq." + s, Json{{"user_id", rui}}, ana);
    EXPECT_EQ(take.code, "42501");  // ana cannot hand a row to another account
    // Read back as ana: one row with its notes still null proves that none of rui's changes or
    // deletes reached it.
    const Reply mine = get("birds", "user_id=eq." + ana, ana);
    ASSERT_EQ(mine.rows.size(), 1u);
    EXPECT_TRUE(mine.rows[0]["notes"].is_null());
    // A row sent without user_id is the sender's; one written without the
    // program's keys (the web's) still gets a sync id and a change stamp.
    ASSERT_TRUE(post("collections", Json{{"name", "Canários"}}, rui).ok);
    // Rui has no other collection after SetUp, so the single row is the one just posted.
    const Reply web = get("collections", "select=user_id,sync_id,updated_at", rui);
    ASSERT_EQ(web.rows.size(), 1u);
    EXPECT_EQ(web.rows[0]["user_id"], rui);
    EXPECT_TRUE(web.rows[0]["sync_id"].is_string());
    EXPECT_TRUE(web.rows[0]["updated_at"].is_string());
    // The publishable key alone: no table at all.
    for (const auto& t : cloud_tables()) {
        // The tables are empty here, so a reply with no rows would prove nothing. The error shows
        // that the role lacks the right to the table itself.
        EXPECT_EQ(get(t, "", std::nullopt).code, "42501") << t;
        EXPECT_EQ(post(t, Json{{"sync_id", new_uuid_v4()}}, std::nullopt).code, "42501") << t;
    }
}

TEST_F(CloudSchemaPg, ARepeatedKeyIsRefusedWith23505AndOtherAccountsHoldTheirOwn) {
    struct Case {
        const char* table;
        Json first, second;  // the second repeats a key of the first
        const char* constraint;
    };
    const std::string s = new_uuid_v4();
    // No case sends a user_id: the row goes to the sender, which lets the same body be posted for
    // ana and then for rui.
    const std::vector<Case> cases = {
        {"birds", {{"sync_id", s}, {"local_id", 7}}, {{"sync_id", s}, {"local_id", 8}}, "birds_user_sync_id_key"},
        {"birds", {{"local_id", 7}}, {{"local_id", 7}}, "birds_user_local_id_unique"},
        {"birds", {{"ring_number", "PT 9"}}, {{"ring_number", "PT 9"}}, "birds_user_ring_number_unique"},
        {"eggs", {{"sync_id", s}, {"egg_no", 1}}, {{"sync_id", s}, {"egg_no", 2}}, "eggs_user_sync_id_key"},
        {"health_treatment_birds", {{"sync_id", s}}, {{"sync_id", s}}, "health_treatment_birds_user_sync_id_key"},
    };
    for (const auto& c : cases) {
        // The cases reuse the same sync id and local id, so rows left by one would break the next.
        SetUp();
        ASSERT_TRUE(post(c.table, c.first, ana).ok) << c.table;
        const Reply dup = post(c.table, c.second, ana);
        // 23505 is the code for a broken unique rule. The constraint's name in the message tells
        // which of the keys was repeated, where a row could clash on more than one.
        EXPECT_EQ(dup.code, "23505") << c.constraint;
        EXPECT_NE(dup.message.find(c.constraint), std::string::npos) << dup.message;
        EXPECT_TRUE(post(c.table, c.second, rui).ok) << c.constraint << ": another account holds its own";
    }
    // Without a ring or a local id any number of birds coexist; every table refuses a repeated sync id.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(post("birds", Json{{"ring_number", nullptr}, {"local_id", nullptr}}, ana).ok);
    // Nulls never clash in a unique index, but two equal empty strings normally would. Both
    // inserts passing shows that the rule on ring numbers leaves blank ones out.
    ASSERT_TRUE(post("birds", Json{{"ring_number", ""}}, ana).ok);
    ASSERT_TRUE(post("birds", Json{{"ring_number", ""}}, ana).ok);
    // A row with nothing but a sync id is accepted by every table, so no other column is required
    // from the sender.
    for (const auto& t : cloud_tables()) {
        const std::string again = new_uuid_v4();
        ASSERT_TRUE(post(t, Json{{"sync_id", again}}, ana).ok) << t;
        EXPECT_EQ(post(t, Json{{"sync_id", again}}, ana).code, "23505") << t;
    }
}

// Each value as the program or the web could send it: the real column takes
// or refuses it, and the fake, reading its types from the same migration,
// does the same, with the same code, and hands back the same value.
TEST_F(CloudSchemaPg, TheFakeTakesAndRefusesValuesAsTheRealColumns) {
    struct Case {
        const char* table;
        const char* column;
        Json value;
        const char* code;  // "" when taken
    };
    // 22P02 is text that does not fit the type, 22003 a number out of range, 22007 an unreadable
    // date and 22008 a date with impossible parts, such as 30 February. 99999999999 is above
    // 2147483647, the largest 32-bit integer: egg_no refuses it while local_id takes it.
    const std::vector<Case> cases = {
        {"birds", "purchase_price", 12.5, ""},
        {"birds", "purchase_price", 12, ""},
        {"expenses", "amount", 1e308, ""},
        {"expenses", "amount", "muito", "22P02"},
        {"expenses", "amount", "12.5", ""},
        {"expenses", "amount", true, "22P02"},
        {"eggs", "egg_no", 3, ""},
        {"eggs", "egg_no", "12", ""},
        {"eggs", "egg_no", 1.5, "22P02"},
        {"eggs", "egg_no", "abc", "22P02"},
        {"eggs", "egg_no", 99999999999LL, "22003"},
        {"pairs", "is_active", 1, ""},
        {"pairs", "is_active", true, "22P02"},
        {"birds", "local_id", 99999999999LL, ""},
        {"pairs", "male_bird_id", "5", ""},
        {"pairs", "male_bird_id", "x", "22P02"},
        {"pairs", "male_bird_sync_id", 5, "22P02"},
        {"birds", "collection_sync_id", "nao-e-uuid", "22P02"},
        {"birds", "birth_date", "2026-01-05", ""},
        {"birds", "birth_date", "2026-02-30", "22008"},
        {"birds", "birth_date", "2026-13-45", "22008"},
        {"birds", "birth_date", "0000-00-00", "22008"},
        {"birds", "birth_date", "ontem", "22007"},
        {"birds", "birth_date", "", "22007"},
        {"health_treatment_birds", "done_date", "2026-03-01T10:00:00Z", ""},
        {"birds", "deleted_at", "2026-03-01T10:00:00Z", ""},
        {"birds", "deleted_at", "2026-03-01 10:00:00", ""},
        {"birds", "deleted_at", "nunca", "22007"},
        {"birds", "name", "{\"a\":1}", ""},
        {"birds", "name", 12, ""},
        {"birds", "cage_no", "G 1", ""},
        {"birds", "averbamento_ano", 2026, ""},
    };
    // One session serves both sides, so the row sent to PostgreSQL and the one sent to the fake
    // carry the same user id and differ in nothing.
    CloudWorld world;
    const AuthSession session = world.user_session("ana@example.pt");
    for (const auto& c : cases) {
        const std::string where = std::string(c.table) + "." + c.column + " = " + c.value.dump();
        const std::string s = new_uuid_v4();
        const Json body{{"sync_id", s}, {"user_id", session.user_id}, {c.column, c.value}};
        // Only the sync id, the owner and the tried column are sent, so a refusal can come only
        // from the value.
        const Reply real = post(c.table, body, session.user_id);
        EXPECT_EQ(real.code, c.code) << where << ": " << real.message;
        const cloud::RestResult fake = cloud::_request_as_user(world.env, "POST", c.table, session, body);
        std::string fake_code, fake_message;
        // A refusal from the fake arrives as JSON inside a string. It is parsed without
        // exceptions, and "?" marks a reply that is no error object, so it cannot be taken for a
        // code or for success.
        if (!fake.ok) {
            const Json e = Json::parse(fake.reply.get<std::string>(), nullptr, false);
            fake_code = e.is_object() ? e.value("code", "?") : "?";
            fake_message = e.is_object() ? e.value("message", "") : "";
        }
        EXPECT_EQ(fake_code, c.code) << where << ": " << fake.reply.dump();
        // The texts must agree as well as the codes. A refused value left no row on either side,
        // so there is nothing more to compare.
        if (!real.ok) {
            EXPECT_EQ(fake_message, real.message) << where;
            continue;
        }
        if (std::string(c.column).ends_with("_at")) continue;  // stamps: the fake's own form
        ASSERT_EQ(real.rows.size(), 1u);
        // The value is compared as stored, after conversion: egg_no "12" must come back in the
        // same form from both.
        const std::optional<Json> stored = world.fake.row(c.table, s);
        ASSERT_TRUE(stored) << where;
        EXPECT_EQ((*stored)[c.column], real.rows[0][c.column]) << where;
    }
}

// A record of every table with every column filled, as the services store
// them: exported to the fake, the same requests stored in PostgreSQL give the
// same rows; those rows, as PostgreSQL hands them out, imported by another
// computer give back the same records.
TEST_F(CloudSchemaPg, EveryColumnOfEveryTableTravelsThroughTheRealTablesAndBack) {
    FakeSupabase fake;
    const std::string uid = fake.add_user("ana@example.pt", "segredo1");
    const AuthSession session = fake.session_for(uid);
    Installation a(fake);
    // Returns the local id of the new row, which later records use to point at it. Parents are
    // therefore inserted before the records that refer to them.
    const auto ins = [&](const char* table, Json v) { return a.insert(table, v); };
    const auto c = ins("collections", {{"name", "Canários"}, {"species", "Serinus canaria"}});
    const Json bird{{"collection_id", c},
                    {"name", "Piu"},
                    {"ring_number", "PT 2026 001"},
                    {"species", "Canário"},
                    {"mutation_visual", "Verde"},
                    {"mutation_genetic", "/ino"},
                    {"sex", "M"},
                    {"birth_date", "2026-01-05"},
                    {"status", "active"},
                    {"origin", "Criação própria"},
                    {"purchase_price", 12.5},
                    {"purchase_date", "2026-01-10"},
                    {"sale_price", 30.0},
                    {"sale_date", "2026-06-01"},
                    {"notes", "primeira"},
                    {"cage_no", "G1"},
                    {"cites_name", "Serinus canaria"},
                    {"averbamento_ano", "2026"}};
    const auto m = ins("birds", bird);
    // A copy of the first bird with its own ring number, since a repeated one is refused within an
    // account. The null price sends a number column without a value.
    Json hen = bird;
    hen["ring_number"] = "PT 2026 002";
    hen["sex"] = "F";
    hen["purchase_price"] = nullptr;
    const auto f = ins("birds", hen);
    const auto pair = ins("pairs", {{"collection_id", c},
                                    {"male_bird_id", m},
                                    {"female_bird_id", f},
                                    {"start_date", "2026-02-01"},
                                    {"is_active", 1},
                                    {"cage_no", "C1"},
                                    {"notes", "casal"}});
    const auto clutch = ins("clutches", {{"collection_id", c},
                                         {"pair_id", pair},
                                         {"reg_number", "R1"},
                                         {"viveiro_no", "V1"},
                                         {"ninhada_no", "1"},
                                         {"lay_date", "2026-03-01"},
                                         {"incubation_days", 13},
                                         {"is_closed", 0},
                                         {"notes", "postura"}});
    ins("clutch_eggs", {{"clutch_id", clutch},
                        {"egg_no", 1},
                        {"lay_date", "2026-03-01"},
                        {"incubation_start", "2026-03-02"},
                        {"expected_hatch_date", "2026-03-15"},
                        {"hatch_date", "2026-03-14"},
                        {"ring_number", "PT 2026 009"},
                        {"sex", "F"},
                        {"egg_status", "Eclodido"},
                        {"bird_status", "Vivo"},
                        {"notes", "ovo"}});
    // source_id holds the bird's local id, as related_bird_id does, so it too has to be translated
    // on the way to another computer.
    ins("expenses", {{"collection_id", c},
                     {"expense_date", "2026-01-10"},
                     {"category", "Compra de aves"},
                     {"description", "Piu"},
                     {"amount", 12.5},
                     {"related_bird_id", m},
                     {"source_type", "bird_purchase"},
                     {"source_id", m},
                     {"notes", "compra"}});
    ins("revenues", {{"collection_id", c},
                     {"revenue_date", "2026-06-01"},
                     {"category", "Venda de aves"},
                     {"description", "Piu"},
                     {"amount", 30},
                     {"related_bird_id", m},
                     {"source_type", "bird_sale"},
                     {"source_id", m},
                     {"notes", "venda"}});
    const auto product = ins("health_products", {{"name", "Vitamina"},
                                                 {"type", "Suplemento"},
                                                 {"default_dose", "2 gotas"},
                                                 {"default_duration_days", 5},
                                                 {"default_frequency", "Diária"},
                                                 {"notes", "produto"}});
    // Flags are set to a mix of 1 and 0, so a column that was swapped or fell back to a single
    // default would show in the comparison.
    const auto treatment = ins("health_treatments", {{"collection_id", c},
                                                     {"name", "Vitaminas de março"},
                                                     {"treatment_type", "Preventivo"},
                                                     {"product_id", product},
                                                     {"product_name", "Vitamina"},
                                                     {"dose", "2 gotas"},
                                                     {"start_date", "2026-03-01"},
                                                     {"end_date", "2026-03-05"},
                                                     {"frequency", "Diária"},
                                                     {"status", "Em curso"},
                                                     {"is_general", 1},
                                                     {"include_cages", "G1"},
                                                     {"exclude_cages", "G9"},
                                                     {"exclude_rings", "PT 2026 002"},
                                                     {"exclude_inactive", 1},
                                                     {"exclude_active_clutches", 0},
                                                     {"exclude_with_chicks", 1},
                                                     {"exclude_to_ring", 0},
                                                     {"notes", "tratamento"}});
    ins("health_treatment_birds", {{"treatment_id", treatment},
                                   {"bird_id", m},
                                   {"scheduled_date", "2026-03-01"},
                                   {"status", "Concluído"},
                                   {"excluded", 0},
                                   {"exclusion_reason", "nenhuma"},
                                   {"done_date", "2026-03-02"},
                                   {"notes", "feito"}});

    // Two exports: the inserts, then changes that clear fields and move a value.
    ASSERT_EQ(cloud::sync_push(a.db, session, a.env).errors, 0);
    // Clears text and date fields with null and changes other values, so the second export has to
    // carry a null as well as a new value.
    a.update("birds", m, {{"notes", nullptr}, {"sale_price", 31.25}, {"cage_no", "G2"}});
    a.update("clutches", clutch, {{"incubation_days", 14}, {"notes", nullptr}});
    a.update("health_treatments", treatment, {{"end_date", nullptr}, {"status", "Concluído"}});
    ASSERT_EQ(cloud::sync_push(a.db, session, a.env).errors, 0);

    std::set<std::string> written;
    // Sends each recorded REST request to PostgreSQL in its original order. Other paths, such as
    // those of the sign-in, have no table behind them; for the rest, the nine characters of
    // "/rest/v1/" are cut off to leave the table's name.
    for (const auto& q : fake.journal()) {
        if (q.path.rfind("/rest/v1/", 0) != 0) continue;
        const std::string table = q.path.substr(9);
        // Sent as the fake's user id, because the bodies carry that id and the row policy compares
        // it with the sender.
        const Reply r = rest->request(q.method, table, q.query, q.body, uid);
        ASSERT_EQ(r.ok, q.status >= 200 && q.status < 300)
            << q.method << " " << table << "?" << q.query << " " << q.body.dump() << ": fake " << q.status
            << ", PostgreSQL " << r.code << " " << r.message;
        if (r.ok && (q.method == "POST" || q.method == "PATCH")) written.insert(table);
    }
    // Proves the claim in the test's name: a table the export never wrote would make the count
    // fall short.
    EXPECT_EQ(written.size(), cloud_tables().size());

    // A second fake for the second computer, filled below with rows as PostgreSQL returned them,
    // so the import never sees the fake's own version of a value.
    FakeSupabase other;
    const std::string uid_b = other.add_user("ana@example.pt", "segredo1");
    Installation b(other);
    for (const auto& t : cloud::sync_tables()) {
        const Reply real = get(t.cloud, "order=updated_at.asc,id.asc", uid);
        const std::vector<Json> fake_rows = fake.rows(t.cloud);
        ASSERT_EQ(real.rows.size(), fake_rows.size()) << t.cloud;
        for (const auto& row : real.rows) {
            // Rows are matched by sync id: the two sides need not list them in the same order or
            // give them the same id.
            const auto same = std::find_if(fake_rows.begin(), fake_rows.end(),
                                           [&](const Json& x) { return x["sync_id"] == row["sync_id"]; });
            ASSERT_NE(same, fake_rows.end()) << t.cloud;
            for (const auto& col : cloud::local_columns(t.local)) {
                // Stamps are skipped, since the two sides may write the same instant in different
                // forms.
                if (col.ends_with("_at")) continue;
                EXPECT_EQ(row[col], (*same)[col]) << t.cloud << "." << col;
            }
            Json seeded = row;
            // The second fake gave its account another id, and the import reads only rows of the
            // signed-in user.
            seeded["user_id"] = uid_b;
            other.seed_row(t.cloud, seeded);
        }
    }
    const cloud::PullResult pulled = cloud::sync_pull(b.db, other.session_for(uid_b), b.env);
    EXPECT_EQ(pulled.errors, 0);
    // An import can leave a row aside without counting an error, so both counts must be zero.
    EXPECT_EQ(pulled.skipped, 0);

    // Each local row of b as a's, its relations named by sync id.
    const auto rows_of = [](Installation& inst, const std::string& table) {
        // Local ids are each database's own, so a column that points at a record is compared by
        // that record's sync id. source_id maps to birds because both sources used above, a
        // purchase and a sale, are birds.
        static const std::map<std::string, std::string> parents = {{"collection_id", "collections"},
                                                                   {"male_bird_id", "birds"},
                                                                   {"female_bird_id", "birds"},
                                                                   {"pair_id", "pairs"},
                                                                   {"clutch_id", "clutches"},
                                                                   {"related_bird_id", "birds"},
                                                                   {"source_id", "birds"},
                                                                   {"product_id", "health_products"},
                                                                   {"treatment_id", "health_treatments"},
                                                                   {"bird_id", "birds"}};
        std::map<std::string, std::map<std::string, std::string>> out;
        auto conn = inst.db.connect();
        SQLite::Statement st(conn, "SELECT * FROM " + table);
        while (st.executeStep()) {
            std::map<std::string, std::string> row;
            // A null reads as an empty string here, so the comparison does not tell the two apart.
            for (int i = 0; i < st.getColumnCount(); ++i) row[st.getColumnName(i)] = st.getColumn(i).getString();
            std::map<std::string, std::string> kept;
            for (const auto& col : cloud::local_columns(table)) {
                // Stamps and the account's id may differ between the two computers, and a column
                // the local table lacks has nothing to compare.
                if (col.ends_with("_at") || col == "user_id" || !row.count(col)) continue;
                const auto parent = parents.find(col);
                // An empty reference has no parent to look up and stays empty; otherwise the local
                // id is replaced by the parent's sync id.
                kept[col] =
                    parent == parents.end() || row[col].empty()
                        ? row[col]
                        : scalar(inst.db, "SELECT sync_id FROM " + parent->second + " WHERE id = " + row[col]);
            }
            // Keyed by sync id, so the order in which the import stored the rows plays no part.
            out[row["sync_id"]] = kept;
        }
        return out;
    };
    for (const auto& t : cloud::sync_tables()) {
        const auto mine = rows_of(a, t.local);
        // Two empty tables would be equal too, so this makes sure that there was something to
        // carry over.
        EXPECT_FALSE(mine.empty()) << t.local;
        EXPECT_EQ(rows_of(b, t.local), mine) << t.local;
    }
}

}  // namespace
}  // namespace tavrelin::testing::pg

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Registered before the run starts, so the server is up before the first test and stopped
    // after the last. The pointer is kept so that the fixtures can reach the connection details
    // and the failure text.
    tavrelin::testing::pg::backend = new tavrelin::testing::pg::Backend;
    ::testing::AddGlobalTestEnvironment(tavrelin::testing::pg::backend);
    return RUN_ALL_TESTS();
}
