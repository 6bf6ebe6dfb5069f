/*
 * Checks how the cloud settings are read from a JSON file and written back. Each test has its own
 * temporary folder: `write` puts raw text where the settings are looked for, the functions under
 * test take `env`, and `file` shows what is then on the disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cloud/cloud_config.h"
#include "cloud/cloud_files.h"
#include "support/log_capture.h"
#include "support/test_support.h"

namespace tavrelin::cloud {
namespace {

using testing::TempDir;

// `dir` must stay before `env`, which is built from its paths.
struct CloudConfigTest : ::testing::Test {
    TempDir dir;
    CloudEnv env{dir.paths(), dir.path() / "keys"};
    void write(const std::string& text) {
        std::filesystem::create_directories(env.paths.data_dir());
        std::ofstream(env.paths.cloud_config_path()) << text;
    }
    std::string file() const { return read_text_file(env.paths.cloud_config_path()); }
};

TEST_F(CloudConfigTest, NoFileMeansOffAndWritesTheSixDefaults) {
    // Asking is enough to create the file; nothing else in this test writes it.
    EXPECT_FALSE(is_enabled(env));
    const Json stored = Json::parse(file());
    std::vector<std::string> keys;
    for (const auto& [k, v] : stored.items()) keys.push_back(k);
    // Compared as a list, so the order of the keys in the file counts too.
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "sync_birds", "sync_pairs", "sync_clutches", "url", "key"}));
}

TEST_F(CloudConfigTest, ADamagedOrForeignFileReadsAsDefaultsAndIsLeftAlone) {
    for (const std::string text : {"[]", "{\"enabled\": tru", "\"on\""}) {
        testing::LogCapture log("services.cloud_config");
        write(text);
        EXPECT_FALSE(is_enabled(env)) << text;
        EXPECT_EQ(effective_url(load_config(env)), DEFAULT_URL);
        EXPECT_EQ(file(), text);
        // Only the truncated text fails to parse and is logged; the other two are valid JSON but
        // not objects, and give the defaults silently.
        EXPECT_EQ(log.has("error", "Falha ao ler config Supabase."), text == "{\"enabled\": tru") << text;
    }
}

TEST(CloudConfigTruth, EnabledIsReadAsATruthValue) {
    for (const char* off : {"false", "null", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(json_truthy(Json::parse(off))) << off;
    // Any text that is not empty is true, even "false" and "0", and a list or object counts by
    // having members, whatever their values.
    for (const char* on : {"true", "1", "-2", "\"false\"", "\"0\"", "[0]", "{\"a\": 0}"})
        EXPECT_TRUE(json_truthy(Json::parse(on))) << on;
}

TEST_F(CloudConfigTest, MissingOrEmptyAddressAndKeyFallBackAndTheTrailingSlashGoes) {
    write(R"({"enabled": true})");
    EXPECT_TRUE(is_enabled(env));
    EXPECT_EQ(effective_url(load_config(env)), DEFAULT_URL);
    EXPECT_EQ(effective_key(load_config(env)), DEFAULT_KEY);
    write(R"({"url": "", "key": ""})");
    EXPECT_EQ(effective_url(load_config(env)), DEFAULT_URL);
    EXPECT_EQ(effective_key(load_config(env)), DEFAULT_KEY);
    write(R"({"url": "https://x.supabase.co/", "key": "k"})");
    EXPECT_EQ(effective_url(load_config(env)), "https://x.supabase.co");
    EXPECT_EQ(effective_key(load_config(env)), "k");
}

TEST_F(CloudConfigTest, SwitchingKeepsOtherKeysAndEscapesNonAscii) {
    write(R"({"enabled": true, "nota": "ligação", "url": "https://a.supabase.co"})");
    const Json saved = set_enabled(env, false);
    EXPECT_FALSE(is_enabled(env));
    EXPECT_EQ(saved["nota"], "ligação");
    EXPECT_EQ(saved["url"], "https://a.supabase.co");
    EXPECT_NE(file().find("liga\\u00e7\\u00e3o"), std::string::npos);
    EXPECT_TRUE(set_enabled(env, true)["enabled"].get<bool>());
    EXPECT_TRUE(is_enabled(env));
}

}  // namespace
}  // namespace tavrelin::cloud
