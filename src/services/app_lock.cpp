/*
 * Lets one process at a time use a data folder by holding an flock on a lock file for as long as
 * it runs. acquire() wins the OS lock first, then judges what an earlier run left in the file,
 * then overwrites it with its own pid and time as JSON; release() deletes the file and closes the
 * descriptor last. The lock lives on the open descriptor, so fd_ stays open between the two calls.
 * A failed write is kept in write_failure_, apart from a refusal because another copy holds the
 * lock.
 */
#include "services/app_lock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "platform/durable_file.h"
#include "platform/platform.h"
#include "core/logger.h"
#include "services/stability_service.h"

namespace tavrelin {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

auto log() { return logging::get("services.app_lock"); }

// Reads at explicit offsets, so the descriptor's own position neither matters nor moves, and the
// same fd can be read again from byte 0. An interrupted read is retried; an empty file gives an
// empty string.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    off_t offset = 0;
    while (true) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "lock file");
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        offset += n;
    }
    return out;
}

// Rewrites the file in place, so the inode, and with it the flock and the same_file() test, stays
// valid. Cutting to zero first leaves no tail of a longer old text, and the loop goes on where a
// short pwrite stopped.
void write_all(int fd, const std::string& text) {
    if (::ftruncate(fd, 0) != 0) throw std::system_error(errno, std::generic_category(), "lock file");
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "lock file");
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
}

// A member read as a number; absent, empty or unreadable gives 0.
double number_member(const ordered_json& j, const char* key) {
    if (!j.contains(key)) return 0;
    const auto& v = j.at(key);
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        try {
            // stod takes a leading number and ignores the rest, so "412x" gives 412; text without
            // a number throws and gives 0.
            return std::stod(v.get<std::string>());
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// 0 stands for "no usable pid": broken JSON, a value that is not an object and a missing member
// all end there.
long pid_in(const std::string& content) {
    try {
        const auto j = ordered_json::parse(content);
        if (j.is_object()) return static_cast<long>(number_member(j, "pid"));
    } catch (const std::exception&) {
    }
    return 0;
}

// Device and inode together identify a file, whereas a path may name a new file while the
// descriptor still refers to a deleted one. A path that cannot be read counts as a different file.
bool same_file(int fd, const fs::path& path) {
    struct stat held{};
    struct stat named{};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

AppLock::AppLock(const config::Paths& paths, std::int64_t stale_seconds)
    : AppLock(paths.data_dir() / LOCK_FILE_NAME, stale_seconds) {}

AppLock::AppLock(fs::path lock_path, std::int64_t stale_seconds)
    : lock_path_(std::move(lock_path)), stale_seconds_(stale_seconds) {}

AppLock::~AppLock() { release(); }

bool AppLock::pid_exists(long pid) {
    try {
        return platform::process_alive(pid);
    } catch (...) {
        return false;
    }
}

std::string AppLock::write_failure_sentence() const {
    // Without a recorded failure a generic I/O error stands in, so the sentence can be built at
    // any time.
    const std::error_code code = write_failure_.value_or(std::error_code(EIO, std::generic_category()));
    return stability::data_folder_write_sentence(lock_path_.parent_path(), code);
}

bool AppLock::acquire() {
    // flock belongs to one opening of the file, so opening it again would make this process
    // collide with its own lock.
    if (acquired_) return true;
    write_failure_.reset();
    // A failure to write the lock file is told apart from a lock another copy holds.
    const auto cannot_write = [this](const std::error_code& code, const std::string& detail) {
        write_failure_ = code;
        log()->error("Falha ao criar app lock. {}: {}", lock_path_.string(), detail);
        return false;
    };
    try {
        platform::create_private_dir(lock_path_.parent_path());
        const auto now = clock().now();

        // Take the OS lock on the file that is at the path at this moment; a
        // file removed or replaced between open and flock is opened again.
        int fd = -1;
        for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
            try {
                platform::check_file_step({platform::FileStep::open, lock_path_});
            } catch (const std::system_error& e) {
                return cannot_write(e.code(), e.what());
            }
            // O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps a program
            // started from here from inheriting the lock.
            const int candidate =
                ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, platform::PRIVATE_FILE_MODE);
            if (candidate < 0) {
                const int err = errno;
                return cannot_write(std::error_code(err, std::generic_category()), std::strerror(err));
            }
            if (::flock(candidate, LOCK_EX | LOCK_NB) != 0) {
                // errno is saved first because the read and the close below may overwrite it.
                const int err = errno;
                std::string content;
                try {
                    content = read_all(candidate);
                } catch (const std::exception&) {
                }
                ::close(candidate);
                if (err == EWOULDBLOCK) {
                    // The holder may be between truncating and writing the file, so the pid can be
                    // missing here; the refusal does not depend on it.
                    const long holder = pid_in(content);
                    if (holder > 0) log()->warn("Outra instância ativa detetada. PID={}", holder);
                    else log()->warn("App lock já existe: {}", lock_path_.string());
                    return false;
                }
                log()->error("Falha ao criar app lock. {}", std::strerror(err));
                return false;
            }
            // The previous holder may have deleted the file between open and flock. A lock on that
            // nameless inode would keep nobody out, since the next start would create a new file.
            if (same_file(candidate, lock_path_)) fd = candidate;
            else ::close(candidate);
        }
        if (fd < 0) {
            log()->warn("App lock já existe: {}", lock_path_.string());
            return false;
        }

        // Nobody holds the file now: what it says is left over from an earlier run.
        const std::string content = read_all(fd);
        if (!content.empty()) {
            bool valid = false;
            long pid = 0;
            double created_ts = 0;
            try {
                const auto j = ordered_json::parse(content);
                if (!j.is_object()) throw std::runtime_error("o conteúdo não é um objeto JSON");
                pid = static_cast<long>(number_member(j, "pid"));
                created_ts = number_member(j, "created_ts");
                valid = true;
            } catch (const std::exception& e) {
                log()->warn("Lock inválido removido. {}", e.what());
            }
            if (valid) {
                const double now_ts = std::chrono::duration<double>(now.time_since_epoch()).count();
                // With the default 28,800 seconds, a file 30,000 seconds old is taken over without
                // a look at its pid, while one 100 seconds old is taken over only if its pid is 0
                // or not running. A missing created_ts reads as 0 and so counts as old.
                if (now_ts - created_ts > static_cast<double>(stale_seconds_)) {
                    log()->warn("Lock antigo removido automaticamente: {}", content);
                } else if (pid != 0 && pid_exists(pid)) {
                    log()->warn("Outra instância ativa detetada. PID={}", pid);
                    ::close(fd);
                    return false;
                } else {
                    log()->warn("Lock órfão removido automaticamente: {}", content);
                }
            }
        }

        ordered_json j;
        j["pid"] = platform::current_pid();
        j["created_at"] = clock().now_local();
        j["created_ts"] = std::chrono::duration<double>(now.time_since_epoch()).count();
        j["exe"] = platform::executable_path().string();
        try {
            platform::check_file_step({platform::FileStep::write, lock_path_});
            // Paths may hold bytes that are not UTF-8, on which dump() would throw by default;
            // replace substitutes them.
            write_all(fd, j.dump(2, ' ', false, ordered_json::error_handler_t::replace));
        } catch (const std::exception& e) {
            ::close(fd);
            return cannot_write(stability::error_code_of(e), e.what());
        }

        fd_ = fd;
        owner_pid_ = platform::current_pid();
        acquired_ = true;
        // The hook captures this, so release(), which the destructor also calls, has to remove it
        // before the object goes.
        exit_hook_ = stability::add_exit_hook([this] { release(); });
        log()->info("App lock adquirido: {}", lock_path_.string());
        return true;
    } catch (const std::exception& e) {
        return cannot_write(stability::error_code_of(e), e.what());
    }
}

void AppLock::release() noexcept {
    if (!acquired_) return;
    acquired_ = false;
    stability::remove_exit_hook(exit_hook_);
    exit_hook_ = 0;
    const int fd = fd_;
    fd_ = -1;
    // A forked child shares the parent's OS lock: it leaves the file alone.
    if (owner_pid_ != platform::current_pid()) {
        // Closing a forked child's descriptor leaves the lock in place, because the parent still
        // has the same opening of the file.
        if (fd >= 0) ::close(fd);
        return;
    }
    try {
        std::error_code ec;
        // The file is deleted only if the path still names the inode locked here and the pid
        // inside is this process's.
        if (!fs::exists(lock_path_, ec)) {
            log()->info("App lock libertado.");
        } else if (same_file(fd, lock_path_) && pid_in(read_all(fd)) == owner_pid_) {
            // Removed while the OS lock is still held, so no other start can
            // lock this file in between.
            fs::remove(lock_path_);
            log()->info("App lock libertado.");
        } else {
            log()->warn("App lock de outra instância mantido: {}", lock_path_.string());
        }
    } catch (const std::exception& e) {
        // release() is noexcept, so an exception escaping from the logger would end the program.
        try {
            log()->error("Falha ao libertar app lock. {}", e.what());
        } catch (...) {
        }
    }
    if (fd >= 0) ::close(fd);
}

}  // namespace tavrelin
