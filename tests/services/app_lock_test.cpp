/*
 * Checks a lock that lets one running copy use a data folder, combining an operating system lock
 * with a JSON file that names its holder. Forked children play the other copies and talk to the
 * test through pipes, so a live holder, a crash and a race happen between real processes. A held
 * system lock always refuses the newcomer; only when nobody holds it do the recorded process and
 * age decide. The frozen clock makes that age exact. Failures to write the file are kept apart
 * from a lock held by another copy.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "services/app_lock.h"
#include "support/log_capture.h"
#include "support/safety_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

constexpr const char* NOW = "2026-03-15 10:30:00";

// The frozen local time as Unix seconds, the unit in which the lock file keeps its created_ts.
double now_ts() { return static_cast<double>(std::chrono::system_clock::to_time_t(local_time_point(NOW))); }

// A child process that holds the lock until told to stop: then it either
// releases it or dies without doing so.
class LockHolder {
public:
    // Returns only after the child has reported its attempt, so a test can rely on the lock being
    // held from then on. The first pipe carries that report, the second the order to stop.
    explicit LockHolder(const fs::path& lock_path) {
        int ready[2];
        int stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            // Built after the fork, so the lock and the recorded pid belong to the child.
            AppLock lock(lock_path);
            const char ok = lock.acquire() ? '1' : '0';
            (void)::write(ready[1], &ok, 1);
            // Stays 0 if the pipe closes without an order, and the child then ends without
            // releasing, as it does for 'k'.
            char how = 0;
            (void)::read(stop[0], &how, 1);
            if (how == 'r') lock.release();
            ::_exit(0);  // no exit handlers: 'k' leaves the lock behind as a crash would
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_fd_ = stop[1];
        // A child that dies before it reports leaves this at 0, which counts as not acquired.
        char ok = 0;
        (void)::read(ready[0], &ok, 1);
        ::close(ready[0]);
        acquired_ = ok == '1';
    }
    // A holder still running at the end of a test is stopped as if it had crashed; after an
    // explicit end() this does nothing.
    ~LockHolder() { end('k'); }
    bool acquired() const { return acquired_; }
    long pid() const { return static_cast<long>(pid_); }
    // Waits for the child to be gone, so its system lock has been dropped and its pid no longer
    // runs when this returns. The descriptor is set to -1 to make a second call harmless.
    void end(char how) {
        if (stop_fd_ < 0) return;
        (void)::write(stop_fd_, &how, 1);
        ::close(stop_fd_);
        stop_fd_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    int stop_fd_ = -1;
    bool acquired_ = false;
};

class AppLockTest : public ::testing::Test {
protected:
    TempDir dir;
    FrozenClock frozen{NOW};
    // Uses dir, so it has to be declared after it.
    fs::path lock_path = dir.paths().data_dir() / "tavrelin.lock";

    // The ordered variant keeps the keys as the file has them; the plain json type would sort them
    // and hide a changed order.
    ordered_json lock_content() { return ordered_json::parse(read_file(lock_path)); }
};

}  // namespace

TEST_F(AppLockTest, AcquireWritesTheHolderAndReleaseRemovesTheFile) {
    AppLock lock(dir.paths());
    EXPECT_EQ(lock.lock_path(), lock_path);
    ASSERT_TRUE(lock.acquire());
    EXPECT_TRUE(lock.acquired());

    const auto j = lock_content();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"pid", "created_at", "created_ts", "exe"}));
    EXPECT_EQ(j["pid"].get<long>(), static_cast<long>(::getpid()));
    EXPECT_EQ(j["created_at"], "2026-03-15T10:30:00");
    EXPECT_DOUBLE_EQ(j["created_ts"].get<double>(), now_ts());
    EXPECT_TRUE(fs::path(j["exe"].get<std::string>()).is_absolute());
    // The line break and two spaces show that the file is indented for reading.
    EXPECT_NE(read_file(lock_path).find("\n  \"pid\""), std::string::npos);

    lock.release();
    EXPECT_FALSE(lock.acquired());
    EXPECT_FALSE(fs::exists(lock_path));
    lock.release();  // harmless
}

TEST_F(AppLockTest, ALiveHolderIsNeverTakenOverWhateverItsFileSays) {
    LockHolder holder(lock_path);
    ASSERT_TRUE(holder.acquired());

    // The file claims an ancient, ownerless lock; the OS lock says otherwise.
    for (const char* content : {R"({"pid": 0, "created_at": "", "created_ts": 0, "exe": ""})", "not json"}) {
        write_file(lock_path, content);
        AppLock second(lock_path);
        EXPECT_FALSE(second.acquire()) << content;
        // A refused start must also leave the file exactly as it found it.
        EXPECT_EQ(read_file(lock_path), content);
    }

    holder.end('r');
    AppLock after(lock_path);
    EXPECT_TRUE(after.acquire());
}

TEST_F(AppLockTest, ALockLeftByARunThatDiedIsReplaced) {
    long crashed_pid = 0;
    {
        // The pid is noted while the child lives, then the child dies without releasing. The file
        // stays behind, but the system lock ends with the process.
        LockHolder holder(lock_path);
        ASSERT_TRUE(holder.acquired());
        crashed_pid = holder.pid();
        holder.end('k');
    }
    ASSERT_TRUE(fs::exists(lock_path));
    EXPECT_EQ(lock_content()["pid"].get<long>(), crashed_pid);

    AppLock lock(lock_path);
    ASSERT_TRUE(lock.acquire());
    EXPECT_EQ(lock_content()["pid"].get<long>(), static_cast<long>(::getpid()));
}

TEST_F(AppLockTest, AnUnheldLockFileIsJudgedByItsAgeAndItsProcess) {
    const long alive = static_cast<long>(::getpid());  // runs, but holds no OS lock on the file
    const long dead = dead_pid();
    // Without a creation time the key is left out altogether, not written as null.
    auto lock_of = [](long pid, std::optional<double> created_ts) {
        ordered_json j;
        j["pid"] = pid;
        j["created_at"] = "";
        if (created_ts) j["created_ts"] = *created_ts;
        j["exe"] = "/opt/tavrelin";
        return j.dump(2);
    };
    struct Case {
        const char* what;
        std::string content;
        bool acquired;
    };
    // 8 hours are 28800 seconds: at exactly that age a live process still keeps the lock, half a
    // second later it does not. A fresh time does not help when the process is gone or has no id,
    // and content that cannot be read as a record is replaced.
    const std::vector<Case> cases = {
        {"live process, exactly 8 hours old", lock_of(alive, now_ts() - 28800), false},
        {"live process, just over 8 hours old", lock_of(alive, now_ts() - 28800.5), true},
        {"live process, no creation time", lock_of(alive, std::nullopt), true},
        {"process no longer running", lock_of(dead, now_ts() - 10), true},
        {"no process id", lock_of(0, now_ts()), true},
        {"not JSON", "{{{ lixo", true},
        {"JSON but not an object", "[1, 2]", true},
        {"empty file", "", true},
    };
    for (const Case& c : cases) {
        write_file(lock_path, c.content);
        AppLock lock(lock_path);
        EXPECT_EQ(lock.acquire(), c.acquired) << c.what;
        // A successful start puts its own pid into the file; a refused one leaves the content
        // alone.
        if (c.acquired) EXPECT_EQ(lock_content()["pid"].get<long>(), alive) << c.what;
        else EXPECT_EQ(read_file(lock_path), c.content) << c.what;
        // Frees the lock so that the next case again starts from a file nobody holds.
        lock.release();
    }
}

TEST_F(AppLockTest, ALockFileThatCannotBeReplacedRefusesTheStart) {
    // A folder that is not empty stands at the lock's path, so it can neither be opened for
    // writing nor simply deleted.
    fs::create_directories(lock_path / "inside");
    AppLock lock(lock_path);
    EXPECT_FALSE(lock.acquire());
    EXPECT_FALSE(lock.acquired());
}

TEST_F(AppLockTest, AFolderThatCannotBeWrittenIsToldApartFromAnotherInstance) {
    struct Case {
        platform::FileStep step;
        int error;
        const char* reason;
        const char* system_text;
    };
    const std::vector<Case> cases = {
        {platform::FileStep::open, EROFS, "o disco só permite leitura", "Read-only file system"},
        {platform::FileStep::open, EACCES, "não há permissão para escrever", "Permission denied"},
        {platform::FileStep::write, ENOSPC, "o disco está cheio", "No space left on device"},
    };
    for (const Case& c : cases) {
        LogCapture log("services.app_lock");
        // Reports the chosen error for one step and 0 for the others. It lives for one pass of the
        // loop, so the failure is over before the next case.
        FileSteps disk([&](const platform::FileEvent& e) { return e.step == c.step ? c.error : 0; });
        AppLock lock(lock_path);
        EXPECT_FALSE(lock.acquire()) << c.reason;
        ASSERT_TRUE(lock.write_failure().has_value()) << c.reason;
        EXPECT_EQ(lock.write_failure_sentence(),
                  "Não foi possível escrever na pasta de dados " + lock_path.parent_path().string() + " (" + c.reason +
                      "). O Tavrelin precisa de escrever nesta pasta para guardar os registos.");
        EXPECT_TRUE(log.has("error", c.system_text)) << c.reason;
    }

    // A lock another copy holds is no write failure.
    LockHolder holder(lock_path);
    ASSERT_TRUE(holder.acquired());
    AppLock second(lock_path);
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.write_failure().has_value());
    holder.end('r');
}

TEST_F(AppLockTest, ReleaseLeavesAFileThatIsNoLongerItsOwn) {
    AppLock lock(lock_path);
    ASSERT_TRUE(lock.acquire());
    // Someone removed our file and another instance made its own in its place.
    const std::string theirs = R"({"pid": 4242, "created_at": "", "created_ts": 1, "exe": ""})";
    const fs::path tmp = lock_path.string() + ".other";
    // Renaming puts a different file at the path instead of changing ours. The lock must therefore
    // notice that the path no longer leads to the file it opened.
    write_file(tmp, theirs);
    fs::rename(tmp, lock_path);

    lock.release();
    EXPECT_FALSE(lock.acquired());
    ASSERT_TRUE(fs::exists(lock_path));
    EXPECT_EQ(read_file(lock_path), theirs);
}

TEST_F(AppLockTest, AnOrderlyExitReleasesTheLock) {
    const pid_t child = ::fork();
    if (child == 0) {
        static AppLock* lock = new AppLock(lock_path);  // never destroyed: only the exit handler releases it
        // std::exit runs the exit handlers, unlike the _exit used by the other children. Code 3
        // marks a failed acquire, so it cannot pass for a clean run.
        std::exit(lock->acquire() ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit code, so this has to be settled before reading one.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(lock_path));
}

TEST_F(AppLockTest, StartsRacingForTheLockNeverBothRun) {
    constexpr int ROUNDS = 12;
    constexpr int STARTS = 6;
    for (int round = 0; round < ROUNDS; ++round) {
        // Half the rounds race over an orphaned lock, half over no lock at all.
        std::error_code ec;
        fs::remove(lock_path, ec);
        // The recorded time is fresh, so only the dead process makes this lock an orphan.
        if (round % 2 == 0)
            write_file(lock_path, ordered_json{{"pid", dead_pid()}, {"created_ts", now_ts()}}.dump());

        int go[2];
        int results[2];
        int finish[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(results), 0);
        ASSERT_EQ(::pipe(finish), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < STARTS; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                ::close(results[0]);
                ::close(finish[1]);
                // The read blocks while any process has the writing end open. Each child closes
                // its own copy, so when the parent closes the last one they all start together.
                char c = 0;
                (void)::read(go[0], &c, 1);  // returns when the parent closes the pipe
                AppLock lock(lock_path);
                const char won = lock.acquire() ? '1' : '0';
                (void)::write(results[1], &won, 1);
                (void)::read(finish[0], &c, 1);  // hold the lock until everyone has tried
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(results[1]);
        ::close(finish[0]);
        ::close(go[1]);
        int winners = 0;
        for (int i = 0; i < STARTS; ++i) {
            char won = 0;
            // Takes one answer per child in whatever order they arrive. Only after the last one is
            // the finish pipe closed; a winner leaving earlier would free the lock and let a
            // second child win.
            ASSERT_EQ(::read(results[0], &won, 1), 1);
            winners += won == '1' ? 1 : 0;
        }
        ::close(finish[1]);
        ::close(results[0]);
        // Waits for all children so that none still holds the lock when the next round begins.
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        // Exactly one: two winners would share the data, and none would mean an orphaned or absent
        // lock kept everyone out.
        EXPECT_EQ(winners, 1) << "round " << round;
    }
}
