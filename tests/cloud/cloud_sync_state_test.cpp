/*
 * Checks the small JSON file in which the cloud sync keeps its state: writes merge into what is
 * stored, reads survive a damaged file, and a failed write is logged without throwing. The last
 * test covers how a sync result is judged to have errors. Each fixture test gets its own folder
 * and a frozen clock.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cloud/cloud_sync_state.h"
#include "support/log_capture.h"
#include "support/test_support.h"

namespace tavrelin::cloud {
namespace {

struct SyncStateTest : ::testing::Test {
    testing::FrozenClock frozen{"2026-03-15 10:30:00"};
    // Must stay above env, which takes its paths from it: members are built in the order they are
    // declared.
    testing::TempDir dir;
    CloudEnv env{dir.paths(), dir.path() / "keys"};
};

TEST_F(SyncStateTest, WritesMergeNamedValuesAndStampTheTime) {
    EXPECT_EQ(get_sync_state(env), Json::object());
    _write_sync_state(env, Json{{"last_error", "Erro ao importar da Cloud"}, {"last_pull_result", {{"errors", 1}}}});
    // A null leaves the stored value as it was, so last_error keeps its text here. To clear it a
    // caller passes "", as the failed-write test does.
    const Json merged = _write_sync_state(env, Json{{"last_error", nullptr}, {"last_push_at", "x"}});
    EXPECT_EQ(merged["last_error"], "Erro ao importar da Cloud");
    EXPECT_EQ(merged["last_push_at"], "x");
    EXPECT_EQ(merged["last_pull_result"]["errors"], 1);
    EXPECT_EQ(merged["updated_at"].get<std::string>().back(), 'Z');
    EXPECT_EQ(get_sync_state(env), merged);
    EXPECT_NE(read_text_file(env.paths.cloud_sync_state_path()).find("Erro ao importar"), std::string::npos);
}

TEST_F(SyncStateTest, ADamagedFileReadsEmptyAndAFailedWriteIsOnlyLogged) {
    std::filesystem::create_directories(env.paths.data_dir());
    // Both texts read as an empty object, but only the one that does not parse is logged; "[1]" is
    // valid JSON of the wrong shape.
    for (const char* text : {"{oops", "[1]"}) {
        testing::LogCapture log("services.cloud_sync");
        std::ofstream(env.paths.cloud_sync_state_path()) << text;
        EXPECT_EQ(get_sync_state(env), Json::object());
        EXPECT_EQ(log.has("error", "Falha ao ler estado do sync cloud."), std::string(text) == "{oops");
    }
    std::filesystem::remove(env.paths.cloud_sync_state_path());
    std::filesystem::create_directory(env.paths.cloud_sync_state_path());  // a folder where the file goes
    testing::LogCapture log("services.cloud_sync");
    Json merged;
    EXPECT_NO_THROW(merged = _write_sync_state(env, Json{{"last_error", ""}}));
    EXPECT_EQ(merged["last_error"], "");
    EXPECT_TRUE(log.has("error", "Falha ao guardar estado do sync cloud."));
}

TEST(SyncStateErrors, ErrorsAreReadAsAWholeNumber) {
    for (const char* none : {R"({"errors": 0})", R"({"errors": "0"})", R"({"errors": -1})"})
        EXPECT_FALSE(result_has_errors(Json::parse(none))) << none;
    // Whatever cannot be read as a number counts as an error, as does a missing count or a result
    // that is not an object.
    for (const char* some : {R"({"errors": 2})", R"({"errors": "3"})", R"({"errors": "muitos"})", R"({"errors": null})",
                             R"({"pushed": 1})", "[]"})
        EXPECT_TRUE(result_has_errors(Json::parse(some))) << some;
}

}  // namespace
}  // namespace tavrelin::cloud
