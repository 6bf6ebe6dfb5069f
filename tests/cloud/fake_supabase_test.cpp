/*
 * Sends requests through the real REST client to the fake backend and checks that it answers as
 * PostgREST over PostgreSQL would: ordering, row caps, filters, error codes, row ownership and
 * unique keys. Rows are either seeded straight into the fake or posted as a signed-in user, then
 * read back through the same client. Two accounts, ana and rui, share one fake so that each test
 * can check what one sees of the other.
 */
#include <gtest/gtest.h>

#include "cloud/cloud_http.h"
#include "cloud/cloud_rest.h"
#include "core/uuid.h"
#include "support/cloud_support.h"

// The fake backend behaves as the client's callers will rely on.
namespace tavrelin::cloud {
namespace {

struct FakeSupabaseTest : ::testing::Test {
    // Declared first because both sessions below are created from it.
    testing::CloudWorld world;
    AuthSession ana = world.user_session("ana@example.pt");
    AuthSession rui = world.user_session("rui@example.pt");

    RestResult get(const std::string& table, const std::string& query, const AuthSession& who) {
        return _request_as_user(world.env, "GET", table, who, Json(), query);
    }
};

TEST_F(FakeSupabaseTest, ReadsOrderOldestFirstWithBlanksLastUnderTheRowCap) {
    // Each row is named after the stamp text it was given, so the reads can be checked against the
    // input. 11:00+01:00 is 10:00 UTC and must come before 12:00Z.
    for (const char* when : {"2026-03-02 10:00:00", "", "2026-03-01T11:00:00+01:00", "2026-03-01T12:00:00Z"}) {
        Json row{{"user_id", ana.user_id}, {"name", when}};
        // The blank stamp is left out of the row instead of being sent as "", which leaves the
        // column null.
        if (*when) row["updated_at"] = when;
        world.fake.seed_row("collections", row);
    }
    // Another account's row with the oldest stamp of all: it would head the list if it leaked into
    // ana's read.
    world.fake.seed_row("collections", Json{{"user_id", rui.user_id}, {"updated_at", "2020-01-01"}});
    const RestResult all = get("collections", query_user_rows(ana.user_id), ana);
    ASSERT_TRUE(all.ok);
    std::vector<std::string> order;
    for (const auto& r : all.reply) order.push_back(r["updated_at"].is_null() ? "null" : r["updated_at"].get<std::string>());
    EXPECT_EQ(order, (std::vector<std::string>{"2026-03-01T10:00:00+00:00", "2026-03-01T12:00:00+00:00",
                                               "2026-03-02T10:00:00+00:00", "null"}));
    world.fake.set_row_cap(2);
    EXPECT_EQ(get("collections", query_user_rows(ana.user_id), ana).reply.size(), 2u);
    // The cap of two limits how many rows a reply holds, not how far the offset may reach.
    const RestResult page = get("collections", eq_query({{"user_id", ana.user_id}}, "select=name&order=updated_at.desc&offset=3"), ana);
    ASSERT_TRUE(page.ok);
    // Newest first puts the blank first, so the fourth is the oldest.
    EXPECT_EQ(page.reply, (Json::array({Json{{"name", "2026-03-01T11:00:00+01:00"}}})));
    // 42703 is PostgreSQL's code for an undefined column; an unknown name gets it in the order,
    // the select and the filter alike.
    for (const std::string bad : {"order=nada.asc", "select=nada", "nada=eq.1"}) {
        const RestResult r = get("collections", "?" + bad, ana);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_NE(r.reply.get<std::string>().find("42703"), std::string::npos) << bad;
    }
    // A user id must be a uuid, so "5" fails with 22P02, the code for text that does not fit the
    // type.
    EXPECT_NE(get("collections", "?user_id=eq.5", ana).reply.get<std::string>().find("22P02"), std::string::npos);
}

TEST_F(FakeSupabaseTest, WritesAreTheTokenUsersOnlyAndKeepTheirKeysUnique) {
    const auto post = [&](const Json& body, const AuthSession& who) {
        return _request_as_user(world.env, "POST", "birds", who, body);
    };
    const std::string s1 = new_uuid_v4();
    ASSERT_TRUE(post(Json{{"sync_id", s1}, {"user_id", ana.user_id}, {"local_id", 7}, {"cage_no", "G"}}, ana).ok);
    // Ana's token with rui's user_id in the body: 42501 is the code for a missing right, which a
    // broken row policy also gives.
    const RestResult foreign = post(Json{{"sync_id", new_uuid_v4()}, {"user_id", rui.user_id}}, ana);
    EXPECT_NE(foreign.reply.get<std::string>().find("42501"), std::string::npos);
    // Without an access token the request does not count as ana's, although the body still names
    // her.
    AuthSession anon = ana;
    anon.access_token.clear();
    EXPECT_FALSE(post(Json{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}}, anon).ok);
    const RestResult same_local = post(Json{{"sync_id", new_uuid_v4()}, {"user_id", ana.user_id}, {"local_id", 7}}, ana);
    EXPECT_NE(same_local.reply.get<std::string>().find("birds_user_local_id_unique"), std::string::npos);
    // Local ids are unique within an account, so rui may use 7 as well.
    EXPECT_TRUE(post(Json{{"sync_id", new_uuid_v4()}, {"user_id", rui.user_id}, {"local_id", 7}}, rui).ok);
    // A sync id is unique per account: another account may hold it (a database it adopted), the
    // same account may not.
    EXPECT_NE(post(Json{{"sync_id", s1}, {"user_id", ana.user_id}, {"local_id", 8}}, ana).reply.get<std::string>().find(
                  "birds_user_sync_id_key"),
              std::string::npos);
    EXPECT_TRUE(post(Json{{"sync_id", s1}, {"user_id", rui.user_id}}, rui).ok);

    // A delete that matches nothing the user may reach still succeeds, so the row count is what
    // shows that ana's row survived. Ana holds one row and rui two; after her own delete rui's two
    // remain.
    ASSERT_TRUE(_request_as_user(world.env, "DELETE", "birds", rui, Json(), query_by_user(ana.user_id)).ok);
    EXPECT_EQ(world.fake.rows("birds").size(), 3u);  // rui cannot delete ana's rows
    ASSERT_TRUE(_request_as_user(world.env, "DELETE", "birds", ana, Json(), query_by_user(ana.user_id)).ok);
    EXPECT_EQ(world.fake.rows("birds").size(), 2u);
}

}  // namespace
}  // namespace tavrelin::cloud

namespace tavrelin::cloud {
namespace {

// The guard the export puts on its PATCH: time stamps compare as instants, and NULL matches nothing.
TEST_F(FakeSupabaseTest, OrderedFiltersCompareStampsAsInstantsAndNeverMatchNull) {
    for (const char* when : {"2026-03-01T11:00:00+01:00", "2026-03-01T10:00:01Z", ""}) {
        Json row{{"user_id", ana.user_id}, {"name", when}};
        if (*when) row["updated_at"] = when;
        world.fake.seed_row("collections", row);
    }
    const auto names = [&](const std::string& filter) {
        std::vector<std::string> out;
        for (const auto& r : get("collections", eq_query({{"user_id", ana.user_id}}, filter), ana).reply)
            out.push_back(r["name"]);
        return out;
    };
    // 11:00+01:00 is exactly 10:00 UTC and so passes "at or before"; the row one second later and
    // the one without a stamp do not.
    EXPECT_EQ(names("updated_at=lte." + percent_encode("2026-03-01T10:00:00Z")),
              std::vector<std::string>{"2026-03-01T11:00:00+01:00"});
    EXPECT_EQ(names("updated_at=gt." + percent_encode("2026-03-01 10:00:00")),
              std::vector<std::string>{"2026-03-01T10:00:01Z"});
    // Both stamped rows lie before 2027, yet the third is left out because a comparison with null
    // is not true.
    EXPECT_EQ(names("updated_at=lt.2027-01-01").size(), 2u);
}

// The import's reads by key: order by several columns (uuids by their text),
// and logic trees whose quoted values may hold commas, dots and parentheses.
TEST_F(FakeSupabaseTest, LogicTreesAndOrdersOfSeveralColumnsAnswerTheReadsByKey) {
    const std::vector<std::string> ids = {"0000000a-0000-4000-8000-000000000000", "0000000B-0000-4000-8000-000000000000",
                                          "0000000c-0000-4000-8000-000000000000"};
    const auto add = [&](const std::string& id, const char* name, const char* when) {
        world.fake.seed_row("collections", Json{{"id", id}, {"user_id", ana.user_id}, {"name", name}, {"updated_at", when}});
    };
    add(ids[2], "c", "2026-03-01T10:00:00Z");
    add(ids[1], "b", "2026-03-01T11:00:00+01:00");  // the same instant
    // Half a second later than the others, so this row sorts last although its id is the lowest.
    add(ids[0], "a, (um)", "2026-03-01T10:00:00.5Z");
    const auto names = [&](const std::string& query) {
        std::string out;
        const RestResult r = get("collections", "?user_id=eq." + ana.user_id + "&" + query, ana);
        EXPECT_TRUE(r.ok) << query << " " << r.reply.dump();
        for (const auto& row : r.reply) out += row["name"].get<std::string>() + ";";
        return out;
    };
    EXPECT_EQ(names("order=updated_at.asc,id.asc"), "b;c;a, (um);");
    EXPECT_EQ(names("order=updated_at.asc,id.desc"), "c;b;a, (um);");
    const std::string ts = "\"2026-03-01T10:00:00+00:00\"";
    // The condition for going on after row b: a later stamp, or the same stamp with a higher id.
    // Row c passes by its id and the row half a second later by its stamp, while b itself is left
    // out.
    const std::string after_b = "(updated_at.gt." + ts + ",and(updated_at.eq." + ts + ",id.gt.\"" + ids[1] + "\"))";
    EXPECT_EQ(names("order=updated_at.asc,id.asc&or=" + percent_encode(after_b)), "c;a, (um);");
    // Without the quotes the comma and parentheses in the name would be read as part of the tree.
    EXPECT_EQ(names("or=" + percent_encode("(name.eq.\"a, (um)\",name.eq.b)") + "&order=name.asc"), "a, (um);b;");
    // Both parts must hold: b and c come after "a", but of those only c is in the inner list.
    EXPECT_EQ(names("and=" + percent_encode("(name.gt.a,or(name.eq.c,name.eq.zz))")), "c;");
    world.fake.set_row_cap(1);
    // The cap cuts the reply after the filter and the order, so the first row after b is still the
    // one returned.
    EXPECT_EQ(names("order=updated_at.asc,id.asc&or=" + percent_encode(after_b)), "c;");
    // A "+" left as it is reads as a blank, as PostgREST reads it.
    EXPECT_FALSE(get("collections", "?or=(updated_at.gt.2026-03-01T10:00:00+00:00)", ana).ok);
    EXPECT_FALSE(get("collections", "?or=" + percent_encode("(nada.eq.1)"), ana).ok);
    // The closing parenthesis is missing, and a tree that does not parse is refused instead of
    // ignored.
    EXPECT_FALSE(get("collections", "?or=" + percent_encode("(name.eq.a"), ana).ok);
}

}  // namespace
}  // namespace tavrelin::cloud
