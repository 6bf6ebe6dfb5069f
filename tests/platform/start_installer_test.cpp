/*
 * Starts a small script and judges by the files it leaves: a marker named ran must appear, and
 * pwned.exe, which a shell splitting the name would create, must not.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "support/test_support.h"

namespace tavrelin {
namespace {

namespace fs = std::filesystem;

TEST(StartInstaller, StartsTheFileItselfOwnerOnlyAndNeverThroughAShell) {
    testing::TempDir dir;
    // A name a shell would split and run in two: started directly it is one program.
    const fs::path installer = dir.path() / "Tavrelin_Installer;touch pwned.exe";
    // The stream is a temporary, closed at the end of this statement; a file still open for
    // writing could not be executed.
    std::ofstream(installer) << "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n";
    ASSERT_TRUE(platform::start_installer(installer));

    struct stat st {};
    ASSERT_EQ(::stat(installer.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    // The script may still be running, so wait up to 200 times 10 ms, two seconds.
    for (int i = 0; i < 200 && !fs::exists(dir.path() / "ran"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(dir.path() / "ran"));
    EXPECT_FALSE(fs::exists(dir.path() / "pwned.exe"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned.exe"));

    EXPECT_FALSE(platform::start_installer("relative/Tavrelin_Installer.exe"));
}

}  // namespace
}  // namespace tavrelin
