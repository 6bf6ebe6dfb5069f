/*
 * Signs in, makes a REST call fail, renews a session and signs out against the fake backend, then
 * reads every file under the data and key folders in search of the password and the issued tokens.
 * The injected errors quote those secrets back, so an error text logged as received would be
 * caught. The scan runs twice: once with the session and the login saved, and again after sign-out
 * with the logs closed.
 */
#include <gtest/gtest.h>

#include "cloud/auth_service.h"
#include "cloud/cloud_rest.h"
#include "services/logging_service.h"
#include "support/cloud_support.h"

namespace tavrelin::cloud {
namespace {

namespace fs = std::filesystem;

// Every file under the folders, with the first secret found in it.
std::vector<std::string> files_holding(const std::vector<fs::path>& roots, const std::vector<std::string>& secrets) {
    std::vector<std::string> found;
    for (const auto& root : roots)
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            const std::string content = read_text_file(entry.path());
            // An empty string is found in every text, so empty secrets are skipped. The report
            // shows at most the first twelve characters of a secret.
            for (const auto& s : secrets)
                if (!s.empty() && content.find(s) != std::string::npos) {
                    found.push_back(entry.path().string() + " holds " + s.substr(0, 12) + "…");
                    break;
                }
        }
    return found;
}

TEST(CloudSecrets, NoPasswordOrTokenIsEverWrittenInClear) {
    testing::FrozenClock frozen;
    testing::CloudWorld world;
    const std::string password = "Segr3do-da-Ana";
    world.fake.add_user("ana@example.pt", password);
    const fs::path main_log = logging::setup_logging(world.data.paths().log_dir(), false);
    const AuthService auth(world.env);

    // A refused sign-in, and one whose error page echoes what it was sent.
    EXPECT_FALSE(auth.login("ana@example.pt", "errada").ok);
    // The fault answers one request only: the same sign-in succeeds right after it.
    world.fake.add_fault({"POST", "/auth/v1/token", 400,
                          R"({"msg": "password )" + password + R"( is not accepted"})"});
    EXPECT_FALSE(auth.login("ana@example.pt", password).ok);

    const AuthResult signed_in = auth.login("ana@example.pt", password);
    ASSERT_TRUE(signed_in.ok);
    auth.save_saved_login("ana@example.pt", password);
    AuthSession s = *signed_in.session;

    // A REST error that quotes the token, then the renewal of a session about to run out.
    world.fake.add_fault({"GET", "/rest/v1/birds", 401,
                          R"({"message": "bad JWT )" + s.access_token + R"(", "refresh_token": ")" + s.refresh_token + "\"}"});
    EXPECT_FALSE(_request_as_user(world.env, "GET", "birds", s, Json(), query_user_rows(s.user_id)).ok);
    // With twenty seconds left the session still passes is_valid, and the frozen clock keeps it
    // from running out during the test.
    s.expires_at = std::chrono::duration<double>(tavrelin::clock().now().time_since_epoch()).count() + 20;
    auth.save_session(s);
    ASSERT_TRUE(auth.is_valid(s));
    const auto renewed = auth.load_session();
    ASSERT_TRUE(renewed);
    EXPECT_TRUE(_request_as_user(world.env, "GET", "birds", *renewed, Json(), query_user_rows(renewed->user_id)).ok);
    EXPECT_EQ(auth.load_saved_login().password, password);

    std::vector<std::string> secrets = world.fake.issued_tokens();
    secrets.push_back(password);
    // Five means the password and at least four tokens, as many as two sessions with an access and
    // a refresh token each. It keeps the scan from passing on a short list.
    ASSERT_GE(secrets.size(), 5u);
    // Log lines still held in memory would escape the scan, so they are written out first.
    logging::flush();
    EXPECT_EQ(files_holding({world.data.path(), world.keys.path()}, secrets), std::vector<std::string>{});

    auth.clear_session();  // sign out
    logging::close_logs();
    EXPECT_EQ(files_holding({world.data.path(), world.keys.path()}, secrets), std::vector<std::string>{});
    // The logs were written, with the reply texts the failures name.
    const std::string log_text = read_text_file(main_log);
    EXPECT_NE(log_text.find("Supabase Auth HTTP 400"), std::string::npos);
    EXPECT_NE(log_text.find("Supabase HTTP 401 em birds"), std::string::npos);
    EXPECT_TRUE(fs::exists(world.keys.path() / "Tavrelin" / "secret.key"));
}

}  // namespace
}  // namespace tavrelin::cloud
