/*
 * Runs AuthService against a fake backend that keeps a journal of the requests it gets and can be
 * told to answer with faults. A login or signup that succeeds writes the session to a file,
 * load_session reads it back, and is_valid decides whether it still serves or must first be
 * renewed. The clock is frozen, so expiry times compare exactly and time passes only when a test
 * advances it. Tests that count requests clear the journal after their login, so that only the
 * later ones remain in it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cloud/auth_service.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_rest.h"
#include "support/cloud_support.h"
#include "support/log_capture.h"

namespace tavrelin::cloud {
namespace {

using testing::FakeSupabase;
using Fault = FakeSupabase::Fault;

constexpr const char* EMAIL = "ana@example.pt";
constexpr const char* PASSWORD = "segredo123";
constexpr const char* GENERIC = "Falha de autenticação Tavrelin Cloud.";

// Seconds since the epoch as a double, the unit of `expires_at`, read from the program's
// replaceable clock and not from the system's.
double frozen_now() {
    return std::chrono::duration<double>(tavrelin::clock().now().time_since_epoch()).count();
}

// The members are built in this order and depend on it: the clock is frozen first, the world comes
// before the service that takes its `env`, and the user is added to a backend that already exists.
struct AuthServiceTest : ::testing::Test {
    testing::FrozenClock frozen;
    testing::CloudWorld world;
    AuthService auth{world.env};
    std::string user_id = world.fake.add_user(EMAIL, PASSWORD);

    Json session_file() const { return Json::parse(read_text_file(auth.session_path())); }
    // Puts a file in place without the service, creating its folder first because no login may
    // have done so yet. The stream is a temporary that closes at the end of its statement, so the
    // text is on the disk before the service reads it.
    void write_file(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
};

TEST_F(AuthServiceTest, SignInStoresTheSessionWithItsTokensProtected) {
    const AuthResult r = auth.login(EMAIL, PASSWORD);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Login efetuado.");
    ASSERT_TRUE(r.session);
    EXPECT_EQ(r.session->user_id, user_id);
    EXPECT_EQ(r.session->email, EMAIL);
    EXPECT_DOUBLE_EQ(r.session->expires_at, frozen_now() + 3600);

    // Only the two tokens are checked as protected; the user id stays readable in the file.
    // Loading must undo the protection and give back a session equal to the one login returned.
    const Json stored = session_file();
    EXPECT_TRUE(platform::SecretStore::is_protected(stored["access_token"]));
    EXPECT_TRUE(platform::SecretStore::is_protected(stored["refresh_token"]));
    EXPECT_EQ(stored["user_id"], user_id);
    EXPECT_EQ(auth.load_session(), r.session);

    // One request is the whole login. With no user token yet, the API key goes in both the
    // `apikey` and the Authorization header.
    const auto journal = world.fake.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "POST");
    EXPECT_EQ(journal[0].path, "/auth/v1/token");
    EXPECT_EQ(journal[0].query, "grant_type=password");
    EXPECT_EQ(journal[0].header("apikey"), FakeSupabase::API_KEY);
    EXPECT_EQ(journal[0].header("Authorization"), std::string("Bearer ") + FakeSupabase::API_KEY);
    EXPECT_EQ(journal[0].header("Content-Type"), "application/json");
    EXPECT_EQ(journal[0].header("Accept"), "application/json");
    EXPECT_EQ(journal[0].body, (Json{{"email", EMAIL}, {"password", PASSWORD}}));
}

TEST_F(AuthServiceTest, RefusalsOfTheBackendBecomeTheirSentences) {
    world.fake.add_user("novo@example.pt", PASSWORD, /*confirmed=*/false);
    // The backend can word its errors in two JSON shapes, and both must lead to the same
    // sentences.
    for (const bool legacy : {false, true}) {
        world.fake.set_legacy_error_shape(legacy);
        EXPECT_EQ(auth.login(EMAIL, "errada").message, "Email ou password inválidos.");
        EXPECT_EQ(auth.login("novo@example.pt", PASSWORD).message, "Email ainda não confirmado.");
        EXPECT_EQ(auth.signup(EMAIL, PASSWORD).message, "Essa conta já existe. Usa Entrar.");
        EXPECT_EQ(auth.signup("outro@example.pt", "123").message, "A password tem de cumprir o mínimo exigido.");
    }
    // None of the eight refusals may leave a session file behind.
    EXPECT_FALSE(std::filesystem::exists(auth.session_path()));
}

TEST(AuthErrorMapping, FirstMatchingRuleWins) {
    // This text fits two rules, the existing account and the password, so the result shows which
    // one is tried first.
    EXPECT_EQ(map_auth_error("User already registered; password of 6"), "Essa conta já existe. Usa Entrar.");
    EXPECT_EQ(map_auth_error("Password should be at least 6 characters"), "A password tem de cumprir o mínimo exigido.");
    EXPECT_EQ(map_auth_error("INVALID CREDENTIALS"), "Email ou password inválidos.");
    EXPECT_EQ(map_auth_error("   "), GENERIC);
    // A text that no rule knows is passed on, cut to 300 characters: here 405 become 300.
    const std::string long_text = "Erro " + std::string(400, 'x');
    EXPECT_EQ(map_auth_error(long_text), long_text.substr(0, 300));
    // The limit counts characters, not bytes: 320 letters take 640 bytes and the cut leaves 600. A
    // cut at 300 bytes would keep just 150 letters.
    std::string accented;
    for (int i = 0; i < 320; ++i) accented += "é";
    EXPECT_EQ(map_auth_error(accented).size(), 600u);  // 300 characters of two bytes
}

TEST_F(AuthServiceTest, SignUpStartsASessionOrAsksForTheConfirmation) {
    const AuthResult direct = auth.signup("rui@example.pt", "outrasenha");
    EXPECT_TRUE(direct.ok);
    EXPECT_EQ(direct.message, "Conta criada e sessão iniciada.");
    ASSERT_TRUE(direct.session);
    EXPECT_EQ(auth.load_session(), direct.session);

    // The first signup left a session file; without this the last check of the test would find it.
    auth.clear_session();
    world.fake.set_autoconfirm(false);
    // A signup that waits for the confirmation is a success without a session, so `ok` alone does
    // not mean that the user is signed in.
    const AuthResult pending = auth.signup("eva@example.pt", "outrasenha");
    EXPECT_TRUE(pending.ok);
    EXPECT_EQ(pending.message, "Conta criada. Confirma o email se for pedido e depois faz login.");
    EXPECT_FALSE(pending.session);
    EXPECT_FALSE(std::filesystem::exists(auth.session_path()));
}

TEST_F(AuthServiceTest, TheSessionLastsAtLeastFiveMinutesAndAnHourWhenUnsaid) {
    // Pairs of the lifetime sent and the one expected: 60 is raised to the minimum of 300, 0
    // counts as unsaid and gives 3600, and 7200 is kept.
    for (const auto& [expires_in, lasts] : std::vector<std::pair<long long, double>>{{60, 300}, {0, 3600}, {7200, 7200}}) {
        world.fake.set_expires_in(expires_in);
        const auto s = auth.login(EMAIL, PASSWORD).session;
        ASSERT_TRUE(s) << expires_in;
        EXPECT_DOUBLE_EQ(s->expires_at, frozen_now() + lasts) << expires_in;
    }
}

TEST_F(AuthServiceTest, ASessionAboutToRunOutIsRenewedOnceAndTheOldRefreshTokenDies) {
    AuthSession s = *auth.login(EMAIL, PASSWORD).session;
    // Thirty seconds left is still unexpired but close enough to the end for is_valid to renew.
    // The login is dropped from the journal, so the single request counted below is the renewal.
    s.expires_at = frozen_now() + 30;
    auth.save_session(s);
    world.fake.clear_journal();

    // The renewal goes to the file and leaves `s` as it was. A caller that needs the new tokens
    // must load the session again, as the test does.
    EXPECT_TRUE(auth.is_valid(s));
    auto journal = world.fake.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].query, "grant_type=refresh_token");
    EXPECT_EQ(journal[0].body, (Json{{"refresh_token", s.refresh_token}}));
    const auto renewed = auth.load_session();
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->access_token, s.access_token);
    EXPECT_NE(renewed->refresh_token, s.refresh_token);
    EXPECT_EQ(renewed->user_id, user_id);

    // The backend rotated the refresh token: the old one is refused, and the
    // renewed session in the file stays.
    EXPECT_FALSE(auth.refresh_session(s));
    EXPECT_FALSE(auth.is_valid(s));
    EXPECT_EQ(auth.load_session(), renewed);
}

TEST_F(AuthServiceTest, AnExpiredAccessTokenIsRenewedOnceAndServesAgain) {
    const AuthSession s = *auth.login(EMAIL, PASSWORD).session;
    // Both clocks move together: the backend's so that it refuses the old token, the program's so
    // that the service sees the session as expired. Two hours is past the default lifetime of 3600
    // seconds.
    world.fake.advance_clock(std::chrono::hours(2));
    frozen.advance(std::chrono::hours(2));
    // Asks for the user's rows with the tokens of the session given, which shows whether the
    // backend still accepts them.
    const auto rows = [&](const AuthSession& with) {
        return _request_as_user(world.env, "GET", "birds", with, Json(), query_user_rows(with.user_id));
    };
    EXPECT_FALSE(rows(s).ok);
    world.fake.clear_journal();
    ASSERT_TRUE(auth.is_valid(s));
    const auto renewed = auth.load_session();
    ASSERT_TRUE(renewed);
    EXPECT_TRUE(rows(*renewed).ok);
    const auto journal = world.fake.journal();
    // The renewal and the accepted rows request. The renewed session is then valid without a third
    // one, so the count stays at two.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].query, "grant_type=refresh_token");
    EXPECT_TRUE(auth.is_valid(renewed));
    EXPECT_EQ(world.fake.journal().size(), 2u);
}

TEST_F(AuthServiceTest, ValidityNeedsNoRequestUnlessTheSessionRunsOut) {
    AuthSession s = *auth.login(EMAIL, PASSWORD).session;
    world.fake.clear_journal();
    EXPECT_TRUE(auth.is_valid(s));
    // An expiry of 0 means that the time is unknown, not that it has passed: the session counts as
    // valid and is not renewed.
    s.expires_at = 0;
    EXPECT_TRUE(auth.is_valid(s));
    EXPECT_FALSE(auth.is_valid(std::nullopt));
    // Without an access token the session is invalid, even though it has a refresh token and an
    // unknown expiry.
    EXPECT_FALSE(auth.is_valid(AuthSession{"", "r", user_id, "", 0}));
    // Ten seconds left would call for a renewal, but with no refresh token there is nothing to
    // send, so the answer is no without a request.
    s.expires_at = frozen_now() + 10;
    s.refresh_token = "";
    EXPECT_FALSE(auth.is_valid(s));
    EXPECT_TRUE(world.fake.journal().empty());
}

TEST_F(AuthServiceTest, RepliesThatAreNotTheExpectedJsonFailWithTheSentence) {
    // The message depends on how far the reply gets. An error status, a body that does not parse,
    // a dropped connection or a late reply gives the generic sentence; JSON that parses but holds
    // no usable token and user id gives the one about the missing session.
    const struct {
        Fault fault;
        const char* message;
    } cases[] = {
        {{"POST", "/auth/v1/token", 502, "<html><body>502 Bad Gateway</body></html>", "text/html"}, GENERIC},
        {{"POST", "/auth/v1/token", 200, "<html>ok</html>", "text/html"}, GENERIC},
        {{"POST", "/auth/v1/token", 200, R"({"access_token": "abc", "user": {"id)"}, GENERIC},
        {{"POST", "/auth/v1/token", 500, ""}, GENERIC},
        {{"POST", "/auth/v1/token", 200, "[1, 2]"}, "Login aceite, mas a resposta não trouxe sessão válida."},
        {{"POST", "/auth/v1/token", 200, R"({"access_token": 5, "user": "x", "expires_in": "muito"})"},
         "Login aceite, mas a resposta não trouxe sessão válida."},
        {{"POST", "/auth/v1/token", 200, R"({"access_token": "a", "user": {"id": ["x"]}})"},
         "Login aceite, mas a resposta não trouxe sessão válida."},
        {{"POST", "/auth/v1/token", 0, "", "", std::chrono::milliseconds(0), /*drop=*/true}, GENERIC},
        {{"POST", "/auth/v1/token", 0, "", "", testing::LATE_REPLY}, GENERIC},
    };
    // The timeout is shortened before the service is built, so that the late reply runs into it
    // without holding up the test.
    world.env.timeout = testing::SHORT_TIMEOUT;
    const AuthService quick(world.env);
    for (const auto& c : cases) {
        world.fake.add_fault(c.fault);
        AuthResult r;
        EXPECT_NO_THROW(r = quick.login(EMAIL, PASSWORD)) << c.fault.body;
        EXPECT_FALSE(r.ok) << c.fault.body;
        EXPECT_EQ(r.message, c.message) << c.fault.body;
        EXPECT_FALSE(r.session);
    }
    EXPECT_FALSE(std::filesystem::exists(auth.session_path()));
}

TEST_F(AuthServiceTest, FailuresAreLoggedWithoutTheRequest) {
    testing::LogCapture log("services.auth_service");
    // The body of the reply belongs in the log; what was sent does not, as the search for the
    // password over every captured line checks.
    world.fake.add_fault({"POST", "/auth/v1/token", 503, "<html>manutenção</html>", "text/html"});
    auth.login(EMAIL, PASSWORD);
    EXPECT_TRUE(log.has("warning", "Supabase Auth HTTP 503: <html>manutenção</html>"));
    world.env.timeout = testing::SHORT_TIMEOUT;
    world.fake.add_fault({"POST", "/auth/v1/token", 0, "", "", testing::LATE_REPLY});
    AuthService(world.env).login(EMAIL, PASSWORD);
    EXPECT_TRUE(log.has("warning", "Supabase Auth indisponível: "));
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(PASSWORD), std::string::npos) << line.text;
}

TEST(CloudAddress, HttpsAnywhereButPlainHttpOnlyOnThisMachine) {
    // The whole 127.x.x.x range counts as this machine, as do ::1 and localhost, and upper case
    // makes no difference.
    for (const char* ok : {"https://abc.supabase.co", "https://abc.supabase.co:8443/x", "http://127.0.0.1:5000",
                           "http://127.8.9.1", "http://[::1]:80", "http://localhost:1", "HTTP://LOCALHOST"})
        EXPECT_TRUE(is_allowed_url(ok)) << ok;
    for (const char* refused : {"http://abc.supabase.co", "http://127.0.0.1.nip.io", "http://10.0.0.1", "http://127.0.0.1@evil.example",
                                "http://localhost.example.com", "ftp://127.0.0.1", "file:///etc/passwd", "nada", ""})
        EXPECT_FALSE(is_allowed_url(refused)) << refused;
}

TEST_F(AuthServiceTest, APlainHttpAddressElsewhereIsRefusedWithoutARequest) {
    const Json config{{"enabled", true}, {"url", "http://tavrelin.supabase.co"}, {"key", "k"}};
    // Replaces the world's working address, so the login meets the address rule before any
    // connection; the user sees the generic sentence and the log has the reason.
    save_config(world.env, config);
    testing::LogCapture log("services.cloud_http");
    const AuthResult r = auth.login(EMAIL, PASSWORD);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, GENERIC);
    EXPECT_TRUE(log.has("warning", "recusado"));
}

TEST_F(AuthServiceTest, ATrailingSlashOfTheAddressIsDropped) {
    // Were the slash kept, joining the path would ask for "//auth/v1/token".
    save_config(world.env, Json{{"enabled", true}, {"url", world.fake.base_url() + "/"}, {"key", FakeSupabase::API_KEY}});
    EXPECT_TRUE(auth.login(EMAIL, PASSWORD).ok);
    EXPECT_EQ(world.fake.journal().at(0).path, "/auth/v1/token");
}

TEST_F(AuthServiceTest, AnOlderFileInClearIsUsedAndRewrittenProtected) {
    write_file(auth.session_path(), Json{{"access_token", " at-clear "}, {"refresh_token", "rt-clear"},
                                         {"user_id", user_id}, {"email", EMAIL}, {"expires_at", 0}}
                                        .dump());
    // Loading also writes: clear tokens are trimmed, returned, and stored again protected. The
    // second load below reads that rewritten file and must give an equal session.
    const auto s = auth.load_session();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->access_token, "at-clear");
    EXPECT_EQ(s->refresh_token, "rt-clear");
    const std::string text = read_text_file(auth.session_path());
    EXPECT_EQ(text.find("at-clear"), std::string::npos);
    EXPECT_EQ(text.find("rt-clear"), std::string::npos);
    EXPECT_EQ(auth.load_session(), s);

    // A remembered password that looks like a protected value is still a clear one.
    const std::string tricky = R"({"format":"tavrelin-secretbox","version":1})";
    write_file(auth.saved_login_path(), Json{{"email", " ana@example.pt "}, {"password", tricky}}.dump());
    const SavedLogin login = auth.load_saved_login();
    EXPECT_EQ(login.email, EMAIL);
    EXPECT_EQ(login.password, tricky);
    // The escaped quote after the name appears only while the clear password sits in the file as a
    // JSON string, so its absence shows that the old text was replaced.
    EXPECT_EQ(read_text_file(auth.saved_login_path()).find("tavrelin-secretbox\\\""), std::string::npos);
    EXPECT_TRUE(platform::SecretStore::is_protected(Json::parse(read_text_file(auth.saved_login_path()))["password"]));
    EXPECT_EQ(auth.load_saved_login().password, tricky);
}

TEST_F(AuthServiceTest, RememberedLoginRoundTripsAndClears) {
    EXPECT_EQ(auth.load_saved_login().email, "");
    // The email loses its outer spaces, while the password keeps its inner space and accents.
    auth.save_saved_login("  zé@example.pt ", "pass çã");
    EXPECT_NE(read_text_file(auth.saved_login_path()).find("zé@example.pt"), std::string::npos);
    const SavedLogin l = auth.load_saved_login();
    EXPECT_EQ(l.email, "zé@example.pt");
    EXPECT_EQ(l.password, "pass çã");
    auth.clear_saved_login();
    // Clearing a second time finds no file and must not fail.
    auth.clear_saved_login();
    EXPECT_EQ(auth.load_saved_login().password, "");
}

TEST_F(AuthServiceTest, DamagedOrForeignSessionFilesReadAsSignedOut) {
    // Protects with the keys of another folder, so the token is well formed but cannot be opened
    // by the service under test.
    const platform::SecretStore foreign(world.keys.path() / "another-user");
    const Json other_key{{"access_token", foreign.protect("a")}, {"user_id", user_id}};
    // `logged` separates two kinds of signed out. A missing or blank field, or an expiry that is
    // text, passes silently; broken JSON, a list, a token that cannot be opened or one of the
    // wrong type is logged as an error.
    const struct {
        std::string text;
        bool logged;
    } cases[] = {
        {R"({"refresh_token": "r", "user_id": "u"})", false},
        {R"({"access_token": "a", "user_id": "  "})", false},
        {R"({"access_token": "a", "user_id": "u", "expires_at": "amanhã"})", false},
        {"{quebrado", true},
        {"[]", true},
        {other_key.dump(), true},
        {R"({"access_token": {"x": 1}, "user_id": "u"})", true},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so an error logged by an earlier file cannot count for
        // this one.
        testing::LogCapture log("services.auth_service");
        write_file(auth.session_path(), c.text);
        EXPECT_FALSE(auth.load_session()) << c.text;
        EXPECT_EQ(log.has("error", "Falha ao ler sessão Tavrelin Cloud."), c.logged) << c.text;
    }
    auth.clear_session();
    auth.clear_session();
    EXPECT_FALSE(auth.load_session());
}

}  // namespace
}  // namespace tavrelin::cloud
