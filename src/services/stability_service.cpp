/*
 * Holds the file and SQLite chores around the application's data: stamped names, integrity checks,
 * live copies, removal and temporary files, plus a list of actions to run at process exit. The two
 * quick checks share one routine and differ only in how they open the file, a live database
 * through a read-write connection and a finished copy through an immutable URI. Checks report a
 * failure in their return value, while copying and creating temporary files throw. The exit hooks
 * are the only mutable state kept between calls: a mutex guards them, the first hook added
 * registers the handler, and the handler empties the list.
 */
#include "services/stability_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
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
#include "platform/durable_file.h"
#include "shared/text/text.h"

namespace tavrelin::stability {

namespace fs = std::filesystem;

std::string file_stamp() { return clock().format_local(STAMP_FORMAT); }

std::optional<std::chrono::system_clock::time_point> stamp_in_name(const std::string& file_name,
                                                                   const std::string& prefix,
                                                                   const std::string& suffix) {
    // prefix + 8 digits + "_" + 6 digits + suffix
    if (file_name.size() != prefix.size() + 15 + suffix.size()) return std::nullopt;
    // The exact length test above keeps these offsets valid: prefix, stamp and suffix fill the
    // name without overlap, even when the prefix or suffix is empty.
    if (file_name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    if (file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
    const std::string stamp = file_name.substr(prefix.size(), 15);
    // After this loop position 8 is "_" and the other fourteen are digits, so the atoi calls below
    // never meet a sign or a letter. "20240305_071530" is read as 2024, 3, 5, 7, 15 and 30.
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
    // The name does not record summer time, so mktime is left to work out whether it applied.
    tm.tm_isdst = -1;
    // Checked before mktime, which would roll month 13 into the next year instead of refusing it.
    // Second 60 is let through as a leap second.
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

bool has_sqlite_header(const char* data, std::size_t size) {
    static constexpr char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    // The terminating zero byte belongs to the signature, hence 16 bytes and not 15. The size test
    // comes first so that memcmp stays inside the data.
    return size >= sizeof header && std::memcmp(data, header, sizeof header) == 0;
}

bool has_sqlite_header(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char buf[16] = {};
    // A missing file, or one with fewer than 16 bytes, fails this read and counts as having no
    // header.
    if (!in.read(buf, sizeof buf)) return false;
    return has_sqlite_header(buf, sizeof buf);
}

std::string reason_text(const std::error_code& error) {
    switch (error.value()) {
        case ENOSPC:
        case EDQUOT:
            return "o disco está cheio";
        case EROFS:
            return "o disco só permite leitura";
        case EACCES:
        case EPERM:
            return "não há permissão para escrever";
        case EIO:
            return "erro de leitura ou escrita no disco";
        default:
            return "erro do sistema n.º " + std::to_string(error.value());
    }
}

std::string data_folder_write_sentence(const fs::path& folder, const std::error_code& error) {
    return "Não foi possível escrever na pasta de dados " + folder.string() + " (" + reason_text(error) +
           "). O Tavrelin precisa de escrever nesta pasta para guardar os registos.";
}

std::error_code error_code_of(const std::exception& e) {
    // Filesystem errors derive from std::system_error, so their code is found here too. An SQLite
    // exception takes the EIO path, which reason_text words as a disk read or write error.
    if (const auto* sys = dynamic_cast<const std::system_error*>(&e)) return sys->code();
    return std::error_code(EIO, std::generic_category());
}

std::string immutable_uri(const fs::path& db_path) {
    std::string uri = "file:";
    // These three characters have a meaning of their own in a URI: unescaped, "?" or "#" would cut
    // the path short. "/dados/a#b.db" becomes "file:/dados/a%23b.db?mode=ro&immutable=1".
    for (const char c : fs::absolute(db_path).string()) {
        if (c == '%' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            uri += hex;
        } else {
            uri += c;
        }
    }
    return uri + "?mode=ro&immutable=1";
}

namespace {

QuickCheck run_quick_check(const std::string& name, int flags) {
    QuickCheck result;
    try {
        // A copy read beside the check may hold a lock for a moment: waiting for it keeps a
        // sound file from being taken for a damaged one.
        SQLite::Database conn(name, flags, 30000);
        SQLite::Statement st(conn, "PRAGMA quick_check");
        result.detail = "unknown";
        if (st.executeStep()) result.detail = st.getColumn(0).getString();
    } catch (const std::exception& e) {
        result.detail = e.what();
        return result;
    }
    const std::string lowered = text::lower_ascii(result.detail);
    // Only a lone "ok" passes; a damaged file gives a description of the fault as its first row,
    // which is kept in detail.
    result.sound = lowered == "ok";
    return result;
}

}  // namespace

QuickCheck quick_check(const fs::path& db_path) { return run_quick_check(db_path.string(), SQLite::OPEN_READWRITE); }

QuickCheck quick_check_copy(const fs::path& db_path) {
    return run_quick_check(immutable_uri(db_path), SQLite::OPEN_READONLY | SQLITE_OPEN_URI);
}

bool references_sound(const fs::path& db_path) {
    try {
        // Opened as the quick check opens it: a read-only connection cannot make the journal's
        // shared-memory file a write-ahead file needs.
        SQLite::Database conn(db_path.string(), SQLite::OPEN_READWRITE, 30000);
        SQLite::Statement st(conn, "PRAGMA foreign_key_check");
        return !st.executeStep();
    } catch (const std::exception&) {
        return false;
    }
}

void online_copy(const fs::path& src, const fs::path& dst, bool fold_journal) {
    SQLite::Database source(src.string(), SQLite::OPEN_READWRITE, 30000);
    if (fold_journal) {
        try {
            source.exec("PRAGMA wal_checkpoint(FULL)");
        } catch (const std::exception&) {
            // A busy checkpoint is fine: the backup below reads the journal anyway.
        }
    }
    // Done before SQLite opens dst, so a new file has its private mode before any data reaches it.
    platform::create_private_file(dst);
    SQLite::Database dest(dst.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 30000);
    sqlite3_backup* backup = sqlite3_backup_init(dest.getHandle(), "main", source.getHandle(), "main");
    if (backup == nullptr) throw std::runtime_error(sqlite3_errmsg(dest.getHandle()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int rc = SQLITE_OK;
    do {
        // -1 asks for all remaining pages in one step, so an undisturbed copy goes straight to
        // SQLITE_DONE. A busy or locked database is tried again every 50 ms for up to 30 seconds;
        // after that the busy code itself ends the loop and is thrown below.
        rc = sqlite3_backup_step(backup, -1);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        else if (rc != SQLITE_OK)
            break;
    } while (true);
    // Finishing releases the backup object, so it has to come before either throw. The step's
    // result is tested first because it names the original cause.
    const int finish_rc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errstr(rc));
    if (finish_rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(dest.getHandle()));
}

const std::vector<std::string>& side_file_suffixes() {
    static const std::vector<std::string> suffixes = {"-wal", "-shm", "-journal"};
    return suffixes;
}

void remove_database_files(const fs::path& db_path) noexcept {
    std::error_code ec;
    fs::remove(db_path, ec);
    // The error code is overwritten and not read: an absent or stubborn file does not stop the
    // removal of the next one.
    for (const auto& suffix : side_file_suffixes()) fs::remove(fs::path(db_path.string() + suffix), ec);
}

fs::path make_temp_file(const fs::path& dir, const std::string& tag, const std::string& suffix) {
    platform::create_private_dir(dir);
    std::string pattern = (dir / ("tavrelin_" + tag + "_XXXXXX" + suffix)).string();
    // mkstemps replaces the six X's inside the string itself, so pattern holds the real name
    // afterwards. The suffix length tells it how many characters follow them.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    ::close(fd);
    return fs::path(pattern);
}

namespace {

// The process id is stored with the action so that a forked child, which inherits the list, can
// tell that the hook is not its own.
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
    // One hook is taken per turn and run after the lock is released, so a hook may itself add or
    // remove hooks without deadlock. One added meanwhile is picked up by a later turn.
    while (true) {
        std::function<void()> fn;
        {
            std::lock_guard lock(r.mutex);
            if (r.hooks.empty()) return;
            // Ids only grow and the map is sorted by id, so the last entry is the newest hook.
            auto it = std::prev(r.hooks.end());
            if (it->second.pid == me) fn = std::move(it->second.fn);
            r.hooks.erase(it);
        }
        // Empty when the hook belongs to another process: it was erased above without being run.
        // An exception is swallowed so that the remaining hooks still get their turn.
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
    // An id that has already run or been removed is no longer in the map, and erasing it does
    // nothing.
    r.hooks.erase(id);
}

}  // namespace tavrelin::stability
