/*
 * Makes single steps of a durable write or copy fail through a FileSteps hook, whose callback
 * returns an errno value to fail a step or 0 to let it pass. After each failure the tests read the
 * target back and list its folder, so both the surviving content and any stray file show. The hook
 * lives in an inner scope and is gone before these checks run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/durable_file.h"
#include "support/safety_support.h"
#include "support/test_support.h"

namespace tavrelin::testing {
namespace {

namespace fs = std::filesystem;
using platform::FileEvent;
using platform::FileStep;

// Sorted because directory_iterator promises no order, and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A step that fails mid-write (a full disk, a folder turned read-only) leaves
// the old file whole and no temporary file beside it, whichever step it was.
TEST(DurableFile, AWriteThatFailsAtAnyStepLeavesNoTemporaryFile) {
    struct Case {
        const char* what;
        std::function<bool(const FileEvent&)> fails;
    };
    constexpr std::size_t MIB = 1 << 20;
    const std::vector<Case> cases = {
        {"open", [](const FileEvent& e) { return e.step == FileStep::open; }},
        {"first chunk", [](const FileEvent& e) { return e.step == FileStep::write && e.offset == 0; }},
        {"second chunk", [](const FileEvent& e) { return e.step == FileStep::write && e.offset == MIB; }},
        {"flush of the file", [](const FileEvent& e) { return e.step == FileStep::sync_file; }},
        {"rename", [](const FileEvent& e) { return e.step == FileStep::rename; }},
    };
    // One and a half MiB: the second chunk case waits for a write at offset 1048576, and content
    // of 1 MiB or less would have nothing to write there.
    const std::string content(MIB + MIB / 2, 'n');
    for (const Case& c : cases) {
        for (const bool copying : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (copying ? ", copy" : ", write"));
            TempDir dir;
            const fs::path target = dir.path() / "state.json";
            const fs::path tmp = dir.path() / "state.tmp";
            const fs::path source = dir.path() / "source.bin";
            write_file(target, "old");
            write_file(source, content);
            // Stays false if nothing throws, so a step whose event never comes fails the test.
            bool failed = false;
            {
                FileSteps full([&](const FileEvent& e) { return c.fails(e) ? ENOSPC : 0; });
                try {
                    if (copying)
                        platform::copy_file_durably(source, target, tmp, false);
                    else
                        platform::write_file_durably(target, tmp, content);
                } catch (const std::system_error& e) {
                    failed = e.code().value() == ENOSPC;
                }
            }
            EXPECT_TRUE(failed);
            EXPECT_EQ(read_file(target), "old");
            EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"source.bin", "state.json"}));
        }
    }
}

TEST(DurableFile, AFolderFlushThatFailsAfterTheRenameLeavesTheNewFileAndNoTemporary) {
    TempDir dir;
    const fs::path target = dir.path() / "state.json";
    write_file(target, "old");
    {
        // The rename is already done when the folder is flushed, so a throw here does not mean
        // that the old file survived.
        FileSteps failing([](const FileEvent& e) { return e.step == FileStep::sync_dir ? EIO : 0; });
        EXPECT_THROW(platform::write_file_durably(target, dir.path() / "state.tmp", "new"), std::system_error);
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});

    {
        // Leaves its scope without any finishing call, so its destructor has to remove part.tmp.
        platform::DurableWriter unfinished(dir.path() / "part.tmp");
        unfinished.write("abc", 3);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "part.tmp")) << "a writer dropped unfinished takes its file away";
}

}  // namespace
}  // namespace tavrelin::testing
