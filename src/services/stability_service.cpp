#include "services/stability_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/clock.h"
#include "core/logger.h"
#include "shared/validation/text.h"

namespace tavrelin::stability {

namespace fs = std::filesystem;

std::string file_stamp() { return clock().format_local(STAMP_FORMAT); }

std::optional<std::chrono::system_clock::time_point> stamp_in_name(const std::string& file_name,
                                                                   const std::string& prefix,
                                                                   const std::string& suffix) {
    // prefix + 8 digits + "_" + 6 digits + suffix
    if (file_name.size() != prefix.size() + 15 + suffix.size()) return std::nullopt;
    if (file_name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    if (file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
    const std::string stamp = file_name.substr(prefix.size(), 15);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
        if (i == 8 ? stamp[i] != '_' : !digit) return std::nullopt;
    }
    auto num = [&](std::size_t pos, std::size_t len) { return std::atoi(stamp.substr(pos, len).c_str()); };
    std::tm tm{};
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(4, 2) - 1;
    tm.tm_mday = num(6, 2);
    tm.tm_hour = num(9, 2);
    tm.tm_min = num(11, 2);
    tm.tm_sec = num(13, 2);
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

std::string local_text(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

std::chrono::system_clock::time_point modification_time(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

bool has_sqlite_header(const fs::path& path) {
    static constexpr char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    std::ifstream in(path, std::ios::binary);
    char buf[16] = {};
    if (!in.read(buf, sizeof buf)) return false;
    return std::memcmp(buf, header, sizeof header) == 0;
}

QuickCheck quick_check(const fs::path& db_path) {
    QuickCheck result;
    try {
        SQLite::Database conn(db_path.string(), SQLite::OPEN_READWRITE);
        SQLite::Statement st(conn, "PRAGMA quick_check");
        result.detail = "unknown";
        if (st.executeStep()) result.detail = st.getColumn(0).getString();
    } catch (const std::exception& e) {
        result.detail = e.what();
        return result;
    }
    const std::string lowered = text::lower_ascii(result.detail);
    result.sound = lowered == "ok";
    return result;
}

void online_copy(const fs::path& src, const fs::path& dst) {
    SQLite::Database source(src.string(), SQLite::OPEN_READWRITE, 30000);
    try {
        source.exec("PRAGMA wal_checkpoint(FULL)");
    } catch (const std::exception&) {
        // A busy checkpoint is fine: the backup below reads the journal anyway.
    }
    SQLite::Database dest(dst.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 30000);
    sqlite3_backup* backup = sqlite3_backup_init(dest.getHandle(), "main", source.getHandle(), "main");
    if (backup == nullptr) throw std::runtime_error(sqlite3_errmsg(dest.getHandle()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int rc = SQLITE_OK;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        else if (rc != SQLITE_OK)
            break;
    } while (true);
    const int finish_rc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errstr(rc));
    if (finish_rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(dest.getHandle()));
}

void copy_with_times(const fs::path& src, const fs::path& dst) {
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    std::error_code ec;
    fs::last_write_time(dst, fs::last_write_time(src), ec);
}

const std::vector<std::string>& side_file_suffixes() {
    static const std::vector<std::string> suffixes = {"-wal", "-shm", "-journal"};
    return suffixes;
}

void remove_database_files(const fs::path& db_path) noexcept {
    std::error_code ec;
    fs::remove(db_path, ec);
    for (const auto& suffix : side_file_suffixes()) fs::remove(fs::path(db_path.string() + suffix), ec);
}

void write_atomically(const fs::path& path, const fs::path& tmp_path, const std::string& content) {
    const int fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw std::runtime_error(std::strerror(err));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error(std::strerror(errno));
    fs::rename(tmp_path, path);
}

fs::path make_temp_file(const std::string& tag, const std::string& suffix) {
    std::string pattern = (fs::temp_directory_path() / ("tavrelin_" + tag + "_XXXXXX" + suffix)).string();
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    ::close(fd);
    return fs::path(pattern);
}

namespace {

struct Hook {
    long pid;
    std::function<void()> fn;
};

struct HookRegistry {
    std::mutex mutex;
    std::map<ExitHookId, Hook> hooks;
    ExitHookId next = 1;
    bool installed = false;
};

// Never destroyed, so hooks can still run while static objects are torn down.
HookRegistry& registry() {
    static HookRegistry* r = new HookRegistry();
    return *r;
}

void run_exit_hooks() {
    HookRegistry& r = registry();
    const long me = static_cast<long>(::getpid());
    while (true) {
        std::function<void()> fn;
        {
            std::lock_guard lock(r.mutex);
            if (r.hooks.empty()) return;
            auto it = std::prev(r.hooks.end());
            if (it->second.pid == me) fn = std::move(it->second.fn);
            r.hooks.erase(it);
        }
        if (fn) {
            try {
                fn();
            } catch (...) {
            }
        }
    }
}

}  // namespace

ExitHookId add_exit_hook(std::function<void()> hook) {
    HookRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.installed) {
        // Hooks log; the loggers must outlive them, so they are built before
        // the handler is registered (exit tears down in reverse order).
        logging::get("services.stability_service");
        std::atexit(run_exit_hooks);
        r.installed = true;
    }
    const ExitHookId id = r.next++;
    r.hooks.emplace(id, Hook{static_cast<long>(::getpid()), std::move(hook)});
    return id;
}

void remove_exit_hook(ExitHookId id) noexcept {
    HookRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.hooks.erase(id);
}

}  // namespace tavrelin::stability
