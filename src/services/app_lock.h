#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "config/config.h"
#include "services/stability_service.h"

namespace tavrelin {

// Keeps a second copy of the program off the same data folder. The lock file
// names its holder, and an operating-system lock (flock) on it is held for the
// whole run, so a live holder is recognised whatever the file says.
class AppLock {
public:
    static constexpr const char* LOCK_FILE_NAME = "tavrelin.lock";
    static constexpr std::int64_t STALE_SECONDS = 28'800;

    explicit AppLock(const config::Paths& paths, std::int64_t stale_seconds = STALE_SECONDS);
    explicit AppLock(std::filesystem::path lock_path, std::int64_t stale_seconds = STALE_SECONDS);
    // Releases the lock, as the exit handler would.
    ~AppLock();
    AppLock(const AppLock&) = delete;
    AppLock& operator=(const AppLock&) = delete;

    // True when this process now holds the lock; false when it must not run.
    // Never throws.
    bool acquire();
    // Removes the lock file when it is still this process's own. Never throws;
    // a second call does nothing.
    void release() noexcept;

    bool acquired() const { return acquired_; }
    // Set when the last acquire failed because the lock file could not be
    // written (a read-only folder, a full disk), not because another copy runs.
    const std::optional<std::error_code>& write_failure() const { return write_failure_; }
    // The sentence for the user about that failure, naming the folder and the reason.
    std::string write_failure_sentence() const;
    const std::filesystem::path& lock_path() const { return lock_path_; }
    std::int64_t stale_seconds() const { return stale_seconds_; }

    static bool pid_exists(long pid);

private:
    std::filesystem::path lock_path_;
    std::int64_t stale_seconds_;
    bool acquired_ = false;
    std::optional<std::error_code> write_failure_;
    int fd_ = -1;
    long owner_pid_ = 0;
    stability::ExitHookId exit_hook_ = 0;
};

}  // namespace tavrelin
