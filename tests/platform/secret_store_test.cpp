/*
 * Checks that a secret store turns a text into a JSON object and gives it back only with its own
 * key, an unchanged ciphertext and a known version. The modes of the key file and its folder are
 * read with stat after the store has been used. Two tests change state of the whole process, the
 * umask and XDG_CONFIG_HOME, and put it back when they end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/secret_store.h"
#include "support/test_support.h"

namespace tavrelin::platform {
namespace {

using Json = nlohmann::ordered_json;

TEST(SecretStore, ProtectsAndReleasesUnderAPrivateKeyFile) {
    testing::TempDir dir;
    const SecretStore store(dir.path() / "cfg" / "Tavrelin");
    const Json value = store.protect("pässwörd 123");
    EXPECT_TRUE(SecretStore::is_protected(value));
    EXPECT_EQ(value.dump().find("pässwörd"), std::string::npos);
    EXPECT_EQ(store.release(value), "pässwörd 123");
    // Protecting the same text twice has to draw a new nonce, so equal secrets do not give equal
    // stored values.
    EXPECT_NE(store.protect("x")["nonce"], store.protect("x")["nonce"]);

    struct stat st {};
    ASSERT_EQ(::stat(store.key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.key_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SecretStore, AClearTextIsNeverTakenForAProtectedValue) {
    // Whatever a password starts with, a JSON text is a clear value.
    for (const char* clear : {"tavrelin-secretbox", "enc:v1:abc", "{\"format\":\"tavrelin-secretbox\",\"version\":1}"})
        EXPECT_FALSE(SecretStore::is_protected(Json(clear))) << clear;
    EXPECT_FALSE(SecretStore::is_protected(Json{{"format", "tavrelin-secretbox"}}));
    EXPECT_FALSE(SecretStore::is_protected(Json{{"format", "other"}, {"version", 1}}));
}

TEST(SecretStore, ValuesOfAnotherKeyDamagedOrOfAnUnknownVersionAreNotReleased) {
    testing::TempDir dir;
    const SecretStore mine(dir.path() / "a");
    const SecretStore other(dir.path() / "b");
    const Json value = mine.protect("segredo");
    // Uses the other store once first, so that release meets a different key and not just an
    // unused folder.
    other.protect("primes the other key");
    EXPECT_THROW(other.release(value), std::runtime_error);

    Json damaged = value;
    std::string box = damaged["ciphertext"];
    // Changes the character whatever it was: 'A' becomes 'B' and anything else becomes 'A', with
    // the length kept.
    box[2] = box[2] == 'A' ? 'B' : 'A';
    damaged["ciphertext"] = box;
    EXPECT_THROW(mine.release(damaged), std::runtime_error);

    Json later = value;
    later["version"] = 2;
    EXPECT_THROW(mine.release(later), std::runtime_error);
    EXPECT_THROW(mine.release(Json("segredo")), std::runtime_error);
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    // If stat fails, st stays zeroed and the result is 0, a mode no caller expects.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Under a desktop's usual umask: the key is private from the moment it exists,
// and one made readable by hand is private again at its next use.
TEST(SecretStore, TheKeyFileIsPrivateWhenCreatedAndTightenedWhenLoosened) {
    struct DesktopUmask {
        // umask sets the new mask and returns the old one, so this one member does both. Under 022
        // a file created with mode 0666 ends up as 0644, readable by others.
        mode_t old = ::umask(022);
        ~DesktopUmask() { ::umask(old); }
    } umask_guard;
    testing::TempDir dir;
    const SecretStore store(dir.path() / "Tavrelin");
    const Json value = store.protect("x");
    EXPECT_EQ(mode_of(store.key_file()), 0600u) << "right after its creation, before any read";
    EXPECT_EQ(mode_of(store.key_dir()), 0700u);

    for (const char* use : {"protect", "release"}) {
        SCOPED_TRACE(use);
        // Loosened again in each round, so protect and release each have to tighten it themselves.
        ASSERT_EQ(::chmod(store.key_file().c_str(), 0644), 0);
        if (std::string(use) == "protect")
            (void)store.protect("y");
        else
            EXPECT_EQ(store.release(value), "x");
        EXPECT_EQ(mode_of(store.key_file()), 0600u);
    }
}

TEST(SecretStore, TheDefaultKeyFolderIsTheUsersConfigurationFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied now, because the pointer from getenv may not outlive the setenv below.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg-home", 1);
    EXPECT_EQ(SecretStore::default_key_dir(), std::filesystem::path("/tmp/cfg-home/Tavrelin"));
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tavrelin::platform
