/*
 * Tests the layers beneath the sync. http_send makes a plain request, _request_as_user adds the
 * session's headers and turns the answer into a RestResult, and _request_payload_resilient repeats
 * a write without the columns the backend refuses. Faults queued on the fake replace its normal
 * answers, and its journal shows what really went over the wire. Log lines are captured too, since
 * failures are reported there and must not reveal tokens.
 */
#include <gtest/gtest.h>

#include <thread>

#include "cloud/cloud_http.h"
#include "cloud/cloud_rest.h"
#include "core/uuid.h"
#include "support/cloud_support.h"
#include "support/log_capture.h"

namespace tavrelin::cloud {
namespace {

using testing::FakeSupabase;
using Fault = FakeSupabase::Fault;

// return=representation makes a write answer with the rows it touched, which is how a PATCH that
// matched nothing can be told from one that worked.
constexpr const char* PREFER = "resolution=merge-duplicates,return=representation";

struct CloudRestTest : ::testing::Test {
    testing::CloudWorld world;
    AuthSession ana = world.user_session("ana@example.pt");
    AuthSession rui = world.user_session("rui@example.pt");
    testing::LogCapture log{"services.cloud_sync"};

    Json bird(const AuthSession& owner, const std::string& ring) {
        return world.fake.seed_row("birds", Json{{"user_id", owner.user_id}, {"ring_number", ring}, {"name", "Piu"}});
    }
    // Needs at least one request in the journal, since back() on an empty one is undefined.
    FakeSupabase::Request last() const { return world.fake.journal().back(); }
};

TEST_F(CloudRestTest, RequestsCarryTheUsersTokenAndPreferOnlyOnWrites) {
    bird(ana, "A1");
    const RestResult got = _request_as_user(world.env, "GET", "birds", ana, Json(), query_user_rows(ana.user_id));
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.reply.size(), 1u);
    auto r = last();
    EXPECT_EQ(r.path, "/rest/v1/birds");
    // Rows are asked for oldest change first, at most 1000 to a reply.
    EXPECT_EQ(r.query, "user_id=eq." + ana.user_id + "&order=updated_at.asc&limit=1000");
    EXPECT_EQ(r.header("apikey"), FakeSupabase::API_KEY);
    EXPECT_EQ(r.header("Authorization"), "Bearer " + ana.access_token);
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_FALSE(r.has_header("Prefer"));
    EXPECT_TRUE(r.raw_body.empty());

    const Json body{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}, {"name", "Canários"}, {"species", nullptr}};
    ASSERT_TRUE(_request_as_user(world.env, "POST", "collections", ana, body).ok);
    r = last();
    EXPECT_EQ(r.header("Prefer"), PREFER);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The null species is left out of the body instead of being sent as null.
    EXPECT_FALSE(r.body.contains("species"));
    EXPECT_NE(r.raw_body.find("Canários"), std::string::npos);  // UTF-8 as itself

    ASSERT_TRUE(_request_as_user(world.env, "PATCH", "collections", ana, Json{{"name", "X"}},
                                 query_by_sync_id(body["sync_id"])).ok);
    EXPECT_EQ(last().header("Prefer"), PREFER);

    // A body is passed on purpose: a DELETE must ignore it and send none.
    EXPECT_TRUE(_request_as_user(world.env, "DELETE", "collections", ana, Json{{"ignored", 1}},
                                 query_by_sync_id(body["sync_id"])).ok);
    r = last();
    EXPECT_TRUE(r.raw_body.empty());
    EXPECT_FALSE(r.has_header("Prefer"));
    EXPECT_TRUE(world.fake.rows("collections").empty());

    // Without a token the publishable key stands in, and sees no one's rows.
    AuthSession anonymous = ana;
    anonymous.access_token.clear();
    const RestResult none = _request_as_user(world.env, "GET", "birds", anonymous, Json(), query_user_rows(ana.user_id));
    EXPECT_EQ(last().header("Authorization"), std::string("Bearer ") + FakeSupabase::API_KEY);
    // An empty list is a successful answer, not a failure, even though Ana's bird is there.
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.reply.empty());
}

TEST_F(CloudRestTest, QueryValuesAreFullyPercentEncoded) {
    EXPECT_EQ(percent_encode("Az09_.-~"), "Az09_.-~");
    EXPECT_EQ(percent_encode("a/b c+d&e,f=g"), "a%2Fb%20c%2Bd%26e%2Cf%3Dg");
    // Encoding works on the UTF-8 bytes, so each accented letter becomes two escapes: ç is %C3%A7
    // and ã is %C3%A3.
    EXPECT_EQ(percent_encode("ação"), "a%C3%A7%C3%A3o");
    const std::string ring = "PT/12 A+B&C,D";
    bird(ana, ring);
    bird(ana, "PT/12 A B");  // what an unencoded "+" would reach
    const RestResult r = _request_as_user(world.env, "PATCH", "birds", ana, Json{{"name", "Novo"}},
                                          query_by_user_ring(ana.user_id, ring));
    ASSERT_TRUE(is_done(r));
    // One row, and the one with the plus sign: the similar ring with a space must not be matched.
    ASSERT_EQ(r.reply.size(), 1u);
    EXPECT_EQ(r.reply[0]["ring_number"], ring);
    EXPECT_NE(last().query.find("PT%2F12%20A%2BB%26C%2CD"), std::string::npos);
}

TEST_F(CloudRestTest, APatchThatMatchesNoRowOfTheUserIsNotDone) {
    const Json ruis = bird(rui, "R1");
    const RestResult miss = _request_as_user(world.env, "PATCH", "birds", ana, Json{{"name", "Roubado"}},
                                             query_by_sync_id(ruis["sync_id"]));
    // The backend answers the PATCH with success and an empty list, so ok alone is not enough;
    // is_done also needs a row in the reply. The same query under Rui's own session finds it.
    EXPECT_TRUE(miss.ok);
    EXPECT_FALSE(is_done(miss));
    EXPECT_EQ(world.fake.rows("birds")[0]["name"], "Piu");
    const RestResult hit = _request_as_user(world.env, "PATCH", "birds", rui, Json{{"name", "Novo"}},
                                            query_by_sync_id(ruis["sync_id"]));
    EXPECT_TRUE(is_done(hit));
}

TEST_F(CloudRestTest, RepliesThatAreNoExpectedJsonOrNeverComeAreFailures) {
    world.env.timeout = testing::SHORT_TIMEOUT;
    // The cases run from an error status, through 200 replies that are HTML, cut-off JSON, an
    // object where a list is expected or nothing at all, to a dropped connection and a reply later
    // than the timeout. The log wording separates an answer from no answer.
    const struct {
        Fault fault;
        const char* logged;
    } cases[] = {
        {{"GET", "/rest/v1/birds", 502, "<html>502 Bad Gateway</html>", "text/html"}, "Supabase HTTP 502 em birds: <html>"},
        {{"GET", "/rest/v1/birds", 200, "<html>portal cativo</html>", "text/html"}, "Supabase HTTP 200 em birds"},
        {{"GET", "/rest/v1/birds", 200, R"([{"id": "a", "user_)"}, "Supabase HTTP 200 em birds"},
        {{"GET", "/rest/v1/birds", 200, R"({"rows": []})"}, "Supabase HTTP 200 em birds"},
        {{"GET", "/rest/v1/birds", 200, ""}, "Supabase HTTP 200 em birds"},
        {{"GET", "/rest/v1/birds", 0, "", "", std::chrono::milliseconds(0), true}, "Supabase indisponível em birds: "},
        {{"GET", "/rest/v1/birds", 0, "", "", testing::LATE_REPLY}, "Supabase indisponível em birds: "},
    };
    for (const auto& c : cases) {
        // A capture of its own for each case, so that an earlier warning cannot satisfy a later
        // check.
        testing::LogCapture capture("services.cloud_sync");
        world.fake.add_fault(c.fault);
        RestResult r;
        EXPECT_NO_THROW(r = _request_as_user(world.env, "GET", "birds", ana, Json(), query_user_rows(ana.user_id)));
        EXPECT_FALSE(r.ok) << c.fault.body;
        EXPECT_FALSE(is_done(r));
        EXPECT_TRUE(capture.has("warning", c.logged)) << c.fault.body;
    }
    // An empty reply to a delete is its success.
    EXPECT_TRUE(_request_as_user(world.env, "DELETE", "birds", ana, Json(), query_by_user(ana.user_id)).ok);
}

TEST_F(CloudRestTest, AnExpiredTokenIsRefusedAndTheLogMasksTokens) {
    // Moves the backend's clock past the token's life; the request is still sent, and the refusal
    // comes back as text in reply.
    world.fake.advance_clock(std::chrono::hours(2));
    const RestResult r = _request_as_user(world.env, "GET", "birds", ana, Json(), query_user_rows(ana.user_id));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reply.get<std::string>().find("JWT expired"), std::string::npos);

    // Three ways for a secret to reach the log: the session's token inside a sentence, a value
    // under a refresh_token key, and a token-shaped string under an ordinary key.
    world.fake.add_fault({"GET", "/rest/v1/birds", 400,
                          Json{{"message", "token " + ana.access_token + " rejected"},
                               {"refresh_token", "rt-qualquer"},
                               {"hint", "eyJhbGciOi.eyJzdWIiOi.c2ln"}}
                              .dump()});
    _request_as_user(world.env, "GET", "birds", ana, Json(), query_user_rows(ana.user_id));
    // Without a captured line the loop below would have nothing to check and would pass.
    ASSERT_TRUE(log.has("warning", "Supabase HTTP 400 em birds"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find(ana.access_token), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("rt-qualquer"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("eyJhbGciOi"), std::string::npos) << line.text;
    }
}

TEST_F(CloudRestTest, UndecodableBytesOfAReplyAreDropped) {
    // The bytes dropped are a lone 0xff, an overlong form, an encoded surrogate and a sequence cut
    // off at the end, while the spaces between them stay. The literal is split after \xff because
    // the b would otherwise be read as part of the hex escape.
    EXPECT_EQ(drop_invalid_utf8("a\xff" "b \xc3\xa7 \xc0\xaf \xed\xa0\x80 \xf0\x9f\x90\xa6 \xe2\x82"), "ab ç   🐦 ");
    world.fake.add_fault({"GET", "/rest/v1/birds", 200, "[{\"name\": \"Can\xe1rio\"}]"});
    const RestResult r = _request_as_user(world.env, "GET", "birds", ana, Json(), query_user_rows(ana.user_id));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.reply[0]["name"], "Canrio");
}

// A reply beyond the bound is not read on: the request fails, answered, with nothing of the body kept.
TEST_F(CloudRestTest, AReplyBodyBeyondTheBoundIsDropped) {
    // The body is 5002 bytes: 5000 spaces and two brackets. It exceeds the first bound of 1000 and
    // fits the second of 6000.
    world.fake.add_fault({"GET", "/rest/v1/birds", 200, "[" + std::string(5000, ' ') + "]", "application/json", {}, false, 2});
    HttpRequest req;
    req.method = "GET";
    req.url = world.fake.base_url() + "/rest/v1/birds";
    req.headers = {{"apikey", FakeSupabase::API_KEY}};
    req.max_body = 1000;
    const HttpReply big = http_send(req);
    EXPECT_TRUE(big.answered);
    EXPECT_TRUE(big.too_large);
    EXPECT_FALSE(big.success());
    EXPECT_TRUE(big.body.empty());
    req.max_body = 6000;
    const HttpReply fits = http_send(req);
    EXPECT_FALSE(fits.too_large);
    EXPECT_EQ(fits.body.size(), 5002u);
    EXPECT_GE(MAX_REPLY_BYTES, std::size_t{16} << 20);  // room for a page of rows with long notes
}

TEST(CloudLogMask, TokensPasswordsAndKnownSecretsAreMasked) {
    // The key is matched whatever its case, and an escaped quote does not end the value. A null is
    // not masked, "eyJustAWord" without dotted parts is no token, and text cut off after a key
    // passes unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({"access_token":"abc","n":1})", R"({"access_token":"***","n":1})"},
        {R"({"Password" : "a\"b", "refresh_token": null})", R"({"Password" : "***", "refresh_token": null})"},
        {"Bearer eyJhbG.eyJzdWI.c2ln-_ rest", "Bearer *** rest"},
        {"eyJustAWord and a.b", "eyJustAWord and a.b"},
        {"o segredo-conhecido voltou", "o *** voltou"},
        {R"({"message": "tudo bem", "token)", R"({"message": "tudo bem", "token)"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.in, {"segredo-conhecido"}), c.out) << c.in;
    // A value of 1,048,576 characters must be masked up to its closing quote like a short one.
    const std::string huge = R"({"token": ")" + std::string(1 << 20, 'a') + "\"}";
    EXPECT_EQ(mask_secrets(huge), R"({"token": "***"})");
}

TEST_F(CloudRestTest, OneThreadKeepsItsConnectionAlive) {
    const auto port_of_next_get = [&] {
        _request_as_user(world.env, "GET", "birds", ana, Json(), query_user_rows(ana.user_id));
        // The client's port as the backend sees it identifies the connection: the same port on
        // successive requests means the connection was reused.
        return last().remote_port;
    };
    const int first = port_of_next_get();
    EXPECT_EQ(port_of_next_get(), first);
    EXPECT_EQ(port_of_next_get(), first);
    int other = 0;
    // Joined at once, so other is written before it is compared. A second thread gets a connection
    // of its own.
    std::thread([&] { other = port_of_next_get(); }).join();
    EXPECT_NE(other, first);
}

// ---- adaptive write ---------------------------------------------------------

TEST_F(CloudRestTest, AColumnTheCloudLacksIsDroppedAndTheWriteSentAgain) {
    world.fake.remove_column("clutches", "ninhada_no");
    const Json body{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}, {"ninhada_no", "2"}, {"notes", "n"}};
    const WriteResult w = _request_payload_resilient(world.env, "POST", "clutches", body, ana);
    ASSERT_TRUE(w.ok);
    // body_sent tells the caller what finally went out, which may be less than the body it passed
    // in.
    EXPECT_FALSE(w.body_sent.contains("ninhada_no"));
    EXPECT_EQ(world.fake.journal().size(), 2u);
    EXPECT_TRUE(log.has("info", "Sync POST em clutches prosseguiu sem colunas incompatíveis: ninhada_no"));
}

TEST_F(CloudRestTest, LocalIdsWhereTheCloudWantsUuidsGoInOneStep) {
    world.fake.set_uuid_column("pairs", "male_bird_id");
    const Json body{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}, {"collection_id", 3},
                    {"male_bird_id", 5},        {"female_bird_id", 6},      {"cage_no", "G1"}};
    const WriteResult w = _request_payload_resilient(world.env, "POST", "pairs", body, ana);
    ASSERT_TRUE(w.ok);
    const auto journal = world.fake.journal();
    // Two requests, not one per column: after the first refusal over a UUID, all three numeric
    // local ids are removed together.
    ASSERT_EQ(journal.size(), 2u);
    for (const char* col : {"collection_id", "male_bird_id", "female_bird_id"}) EXPECT_FALSE(journal[1].body.contains(col));
    EXPECT_EQ(journal[1].body["cage_no"], "G1");
    EXPECT_TRUE(log.has("info", "Sync POST em pairs prosseguiu sem colunas incompatíveis: collection_id, male_bird_id, female_bird_id"));
}

TEST_F(CloudRestTest, OtherRefusalsEndTheWriteAtOnce) {
    const Json body{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}, {"name", "N"}};
    // None of these gives a column to drop: "ghost" is not in the body, the HTML names nothing,
    // and the type error concerns an integer, not a UUID. Repeating the same body would change
    // nothing.
    const std::vector<Fault> faults = {
        {"POST", "/rest/v1/collections", 400, R"({"code":"PGRST204","message":"Could not find the 'ghost' column of 'collections' in the schema cache"})"},
        {"POST", "/rest/v1/collections", 400, "<html>Bad Request</html>", "text/html"},
        {"POST", "/rest/v1/collections", 400, R"({"code":"22P02","message":"invalid input syntax for type integer"})"},
    };
    for (const auto& f : faults) {
        world.fake.clear_journal();
        world.fake.add_fault(f);
        const WriteResult w = _request_payload_resilient(world.env, "POST", "collections", body, ana);
        EXPECT_FALSE(w.ok) << f.body;
        EXPECT_EQ(world.fake.journal().size(), 1u) << f.body;
        EXPECT_EQ(w.body_sent, body);
    }
    // An unknown filter column (42703) is no schema mismatch of the body.
    world.fake.clear_journal();
    const WriteResult w = _request_payload_resilient(world.env, "PATCH", "collections", body, ana,
                                                     eq_query({{"ninguem", "1"}}));
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.reply.get<std::string>().find("42703"), std::string::npos);
    EXPECT_EQ(world.fake.journal().size(), 1u);
    // A duplicate insert is refused, not retried.
    world.fake.clear_journal();
    ASSERT_TRUE(_request_payload_resilient(world.env, "POST", "collections", body, ana).ok);
    // The same body again, so its sync_id is already taken. The two requests counted below are the
    // accepted insert and the refused one.
    const WriteResult dup = _request_payload_resilient(world.env, "POST", "collections", body, ana);
    EXPECT_FALSE(dup.ok);
    EXPECT_NE(dup.reply.get<std::string>().find("23505"), std::string::npos);
    EXPECT_EQ(world.fake.journal().size(), 2u);
}

TEST_F(CloudRestTest, TheAdaptationStopsAfterThirtyRequests) {
    Json body{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}};
    // Forty unknown columns, dropped one per refusal, would need 41 requests to succeed; the limit
    // ends the write after 30.
    for (int i = 0; i < 40; ++i) body["extra_" + std::to_string(i)] = i;
    const WriteResult w = _request_payload_resilient(world.env, "POST", "collections", body, ana);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.reply, (Json{{"message", "limite de tentativas de adaptação de schema atingido"}}));
    EXPECT_EQ(world.fake.journal().size(), 30u);
}

TEST_F(CloudRestTest, BlockedColumnsAndNullsNeverLeave) {
    const Json body{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}, {"collection_sync_id", new_uuid_v4()},
                    {"related_bird_sync_id", new_uuid_v4()}, {"amount", 5}, {"notes", nullptr}};
    const WriteResult w = _request_payload_resilient(world.env, "POST", "expenses", body, ana);
    ASSERT_TRUE(w.ok);
    // Looks at the body that was really sent: the two sync_id references and the null note are
    // gone, the amount remains.
    const Json sent = last().body;
    EXPECT_FALSE(sent.contains("collection_sync_id"));
    EXPECT_FALSE(sent.contains("related_bird_sync_id"));
    EXPECT_FALSE(sent.contains("notes"));
    EXPECT_EQ(sent["amount"], 5);
    // clutch_eggs lives in the cloud as eggs.
    ASSERT_TRUE(_request_payload_resilient(world.env, "POST", "clutch_eggs",
                                           Json{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}, {"egg_no", 1}}, ana)
                    .ok);
    EXPECT_EQ(last().path, "/rest/v1/eggs");
}

}  // namespace
}  // namespace tavrelin::cloud
