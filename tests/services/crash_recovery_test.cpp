/*
 * Checks the JSON marker through which CrashRecovery learns how the previous run ended. startup
 * reads the marker left behind, reports a crash if it still says running, and replaces it with one
 * for the new session; shutdown rewrites that one as closed. Timestamps come from a frozen clock,
 * real process endings from forked children, and disk errors from an injected hook on the file
 * steps. Each test then reads the marker back from the data folder.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "core/domain_error.h"
#include "services/crash_recovery.h"
#include "support/safety_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

class CrashRecoveryTest : public ::testing::Test {
protected:
    TempDir dir;
    FrozenClock frozen{"2026-03-15 10:30:00"};
    // Built from dir, so it has to stay declared after it.
    fs::path marker = dir.paths().data_dir() / "runtime_state.json";

    // ordered_json keeps the keys in the order of the file, which the key comparison below depends
    // on.
    ordered_json read_marker() { return ordered_json::parse(read_file(marker)); }

    // Runs startup in a child that then ends either through std::exit (exit
    // handlers run) or _exit (as a kill or the installer's immediate exit).
    long run_child(bool orderly_exit) {
        // Both branches of the child end the process, so it never returns into the test runner and
        // repeats the remaining tests.
        const pid_t child = ::fork();
        if (child == 0) {
            auto* marker_owner = new CrashRecovery(dir.paths());  // never destroyed on purpose
            marker_owner->startup();
            if (orderly_exit) std::exit(0);
            ::_exit(0);
        }
        // Waiting makes the marker final before the parent reads it, and the status check exposes
        // a child whose startup failed.
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return static_cast<long>(child);
    }
};

}  // namespace

TEST_F(CrashRecoveryTest, ACleanCloseIsNotReportedAsACrash) {
    CrashRecovery run(dir.paths());
    const CrashStartup first = run.startup();
    EXPECT_FALSE(first.previous_crash);
    EXPECT_TRUE(first.previous_state.empty());

    auto j = read_marker();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"running", "session_id", "pid", "started_at", "closed_at"}));
    EXPECT_EQ(j["running"], true);
    EXPECT_EQ(j["session_id"], run.session_id());
    // The fixed 4 and the [89ab] group are the version and variant digits of a random UUID.
    EXPECT_TRUE(std::regex_match(run.session_id(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(j["pid"].get<long>(), static_cast<long>(::getpid()));
    EXPECT_EQ(j["started_at"], "2026-03-15T10:30:00");
    EXPECT_EQ(j["closed_at"], "");

    frozen.advance(std::chrono::seconds(90));
    run.shutdown();
    j = read_marker();
    EXPECT_EQ(j["running"], false);
    EXPECT_EQ(j["session_id"], run.session_id());
    EXPECT_EQ(j["started_at"], "2026-03-15T10:30:00");
    // 10:30:00 plus the 90 seconds advanced above; started_at keeps its first value.
    EXPECT_EQ(j["closed_at"], "2026-03-15T10:31:30");
    EXPECT_FALSE(fs::exists(dir.paths().data_dir() / "runtime_state.tmp"));

    frozen.advance(std::chrono::seconds(5));
    run.shutdown();  // the exit handler after the close sequence
    // A second shutdown is allowed and simply moves the closing time on: 10:31:30 plus 5 seconds.
    EXPECT_EQ(read_marker()["closed_at"], "2026-03-15T10:31:35");

    CrashRecovery next(dir.paths());
    const CrashStartup second = next.startup();
    EXPECT_FALSE(second.previous_crash);
    EXPECT_EQ(second.previous_state["session_id"], run.session_id());
    EXPECT_NE(next.session_id(), run.session_id());
}

TEST_F(CrashRecoveryTest, ARunThatEndsWithoutItsCloseIsReportedNextStart) {
    const long killed = run_child(false);
    ASSERT_EQ(read_marker()["running"], true);

    CrashRecovery next(dir.paths());
    const CrashStartup start = next.startup();
    EXPECT_TRUE(start.previous_crash);
    // The state handed back is the killed child's, while the marker on disk already belongs to the
    // new session.
    EXPECT_EQ(start.previous_state["pid"].get<long>(), killed);
    EXPECT_EQ(read_marker()["session_id"], next.session_id());
}

TEST_F(CrashRecoveryTest, AnOrderlyExitThatSkipsTheCloseStillMarksTheRunClosed) {
    run_child(true);
    EXPECT_EQ(read_marker()["running"], false);
    CrashRecovery next(dir.paths());
    EXPECT_FALSE(next.startup().previous_crash);
}

TEST_F(CrashRecoveryTest, AMissingOrUnreadableMarkerMeansNoCrash) {
    // Empty text, broken JSON, JSON that is not an object, and a run that closed: none counts as a
    // crash, and startup must still write a fresh marker over each.
    for (const char* content : {"", "{ not json", "[true]", R"({"running": false})"}) {
        write_file(marker, content);
        CrashRecovery run(dir.paths());
        const CrashStartup start = run.startup();
        EXPECT_FALSE(start.previous_crash) << content;
        EXPECT_EQ(read_marker()["running"], true) << content;
    }
}

TEST_F(CrashRecoveryTest, StartupFailsWhenTheMarkerCannotBeWritten) {
    write_file(dir.path() / "blocked", "a file where the folder should be");
    // This constructor takes the marker path itself. Its parent is a regular file, so the marker
    // cannot be created there.
    CrashRecovery run(dir.path() / "blocked" / "runtime_state.json");
    EXPECT_THROW(run.startup(), std::exception);
    run.shutdown();  // never throws
}

// A full disk or a read-only folder after a killed run: the start stops with
// the folder and the reason, the old marker stays as it was (the next start
// still sees the crash) and no half-written marker is left beside it.
TEST_F(CrashRecoveryTest, AMarkerTheDiskRefusesGivesTheFolderAndTheReason) {
    const std::string killed_run =
        R"({"running": true, "session_id": "x", "pid": 1, "started_at": "2026-03-14T09:00:00", "closed_at": ""})";
    struct Case {
        platform::FileStep step;
        int error;
        const char* reason;
    };
    // Each case stops the write at a different step, from opening the file to the final rename,
    // and pairs the error code with the words shown to the user.
    const std::vector<Case> cases = {
        {platform::FileStep::open, ENOSPC, "o disco está cheio"},
        {platform::FileStep::write, ENOSPC, "o disco está cheio"},
        {platform::FileStep::sync_file, EIO, "erro de leitura ou escrita no disco"},
        {platform::FileStep::rename, EROFS, "o disco só permite leitura"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Written again for each case, so no case depends on what the one before it left.
        write_file(marker, killed_run);
        CrashRecovery run(dir.paths());
        std::string sentence;
        {
            // Returns the error for the chosen step and 0 for the others, which lets them proceed.
            // The inner block ends the hook before shutdown is called.
            FileSteps full([&](const platform::FileEvent& e) { return e.step == c.step ? c.error : 0; });
            try {
                run.startup();
            } catch (const DomainError& e) {
                sentence = e.what();
            }
        }
        run.shutdown();  // the failed start's close, once the disk takes files again
        EXPECT_EQ(sentence, "Não foi possível escrever na pasta de dados " + dir.paths().data_dir().string() +
                                " (" + c.reason +
                                "). O Tavrelin precisa de escrever nesta pasta para guardar os registos.");
        // The shutdown after a failed start must not close the old run's marker: if it did,
        // running would turn false and the next start would miss the crash.
        EXPECT_EQ(read_file(marker), killed_run);
        EXPECT_FALSE(fs::exists(dir.paths().data_dir() / "runtime_state.tmp"));
    }
}
