/*
 * Writes ZIP backups of the live SQLite database, checks them and copies one back over the live
 * file. A Snapshot fixes the database's state at one moment, write_partial_zip() packs it under a
 * hidden name, and name_zip() gives it its final name. Startup backups can run on the queue in
 * Background, whose mutex guards the pending names and the state of a provisional ZIP; manual
 * backups, pruning and restores wait for that queue first. A restore works from a checked
 * temporary copy and saves the live database in a ZIP before overwriting it.
 */
#include "services/backup_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include "config/version.h"
#include "core/background_queue.h"
#include "core/clock.h"
#include "core/logger.h"
#include "core/schema.h"
#include "core/sql.h"
#include "platform/durable_file.h"
#include "platform/platform.h"
#include "services/stability_service.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace fs = std::filesystem;

namespace {

// Backups run at every start and close: the fastest deflate level costs a
// little size and makes them several times quicker than the library's maximum.
constexpr zip_uint32_t BACKUP_DEFLATE_LEVEL = 1;

auto log() { return logging::get("services.backup_service"); }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The regular files of a folder whose name passes keep.
std::vector<fs::path> files_in(const fs::path& dir, const std::function<bool(const std::string&)>& keep) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends
    // and what was found so far is returned. Subfolders are not entered, and an entry whose type
    // cannot be read is skipped.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        if (keep(it->path().filename().string())) out.push_back(it->path());
    }
    return out;
}

void newest_first(std::vector<fs::path>& files) {
    std::vector<std::pair<std::chrono::system_clock::time_point, fs::path>> keyed;
    // Each time is read once before sorting, so a file touched meanwhile cannot give the
    // comparison two answers. Equal times fall back to the name, larger first, which keeps the
    // order repeatable.
    for (auto& f : files) keyed.emplace_back(stability::modification_time(f), f);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.filename() > b.second.filename();
    });
    for (std::size_t i = 0; i < files.size(); ++i) files[i] = keyed[i].second;
}

// Removes a temporary database and its side files when it goes out of scope.
class ScopedTempDb {
public:
    explicit ScopedTempDb(fs::path p) : path_(std::move(p)) {}
    ~ScopedTempDb() { stability::remove_database_files(path_); }
    ScopedTempDb(const ScopedTempDb&) = delete;
    ScopedTempDb& operator=(const ScopedTempDb&) = delete;
    // Clearing the source's path leaves one owner for the file; otherwise the moved-from object
    // would delete the database that extract_checked() has just handed out.
    ScopedTempDb(ScopedTempDb&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// zip_open() reports a bare code because there is no archive to ask. The text belongs to err, so
// it is copied before zip_error_fini() frees it.
std::string zip_error_text(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return text;
}

// Undecodable bytes become U+FFFD.
std::string valid_utf8(const std::string& in) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    // True for a byte of the form 10xxxxxx; a position past the end gives false, so a sequence cut
    // off by the end of the text is invalid.
    auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80; };
    while (i < n) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t len = 0;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = cont(i + 1) ? 2 : 0;
        else if (c >= 0xE0 && c <= 0xEF) {
            // After E0 the second byte starts at A0, which excludes overlong forms; after ED it
            // stops at 9F, which excludes surrogates.
            const auto c1 = i + 1 < n ? static_cast<unsigned char>(in[i + 1]) : 0;
            const bool ok1 = (c == 0xE0) ? (c1 >= 0xA0 && c1 <= 0xBF) : (c == 0xED) ? (c1 >= 0x80 && c1 <= 0x9F)
                                                                                  : cont(i + 1);
            len = ok1 && cont(i + 2) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // The same idea for four bytes: F0 needs at least 90 to exclude overlong forms, and F4
            // at most 8F to stay within U+10FFFF.
            const auto c1 = i + 1 < n ? static_cast<unsigned char>(in[i + 1]) : 0;
            const bool ok1 = (c == 0xF0) ? (c1 >= 0x90 && c1 <= 0xBF) : (c == 0xF4) ? (c1 >= 0x80 && c1 <= 0x8F)
                                                                                  : cont(i + 1);
            len = ok1 && cont(i + 2) && cont(i + 3) ? 4 : 0;
        }
        if (len == 0) {
            // One byte is skipped, not the whole broken sequence, so decoding picks up at the next
            // good byte: E2 82 41 gives two replacement characters and then "A".
            out += replacement;
            ++i;
        } else {
            out.append(in, i, len);
            i += len;
        }
    }
    return out;
}

// Counts rows not marked as deleted, or all rows when the table has no deleted_at column. A
// missing table counts as 0, so a backup without the health tables still gets its figures. The
// name is pasted into the SQL because a table name cannot be bound; callers pass literals.
std::int64_t live_count(sql::Connection& conn, const std::string& table) {
    if (!sql::table_exists(conn, table)) return 0;
    const auto columns = sql::table_columns(conn, table);
    const bool tombstones = std::find(columns.begin(), columns.end(), "deleted_at") != columns.end();
    SQLite::Statement st(conn, "SELECT COUNT(*) FROM \"" + table + "\"" + (tombstones ? " WHERE " + sql::live() : ""));
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

}  // namespace

// Owns the temporary database together with the figures read from it, so the file lasts as long as
// this object: restore_backup() copies from it, validate_backup() lets it go at once.
struct BackupService::Extracted {
    ScopedTempDb db;
    BackupInfo info;
};

BackupService::BackupService(DatabaseManager db, config::Paths paths)
    : db_(std::move(db)), paths_(std::move(paths)), free_space_([](const fs::path& dir) -> std::uintmax_t {
          // When the free space cannot be read, the largest possible value comes back, so the
          // check in extract_checked() passes and a real shortage shows up as a write error there.
          std::error_code ec;
          const auto space = fs::space(dir, ec);
          return ec ? static_cast<std::uintmax_t>(-1) : space.available;
      }),
      background_(std::make_shared<Background>()) {}

// ---- writing ---------------------------------------------------------------

namespace {

// A consistent view of the live database for a ZIP, taken at once and read later, on
// another thread if need be.
class Snapshot {
public:
    Snapshot(const fs::path& db_path, const fs::path& temp_dir) {
        std::error_code ec;
        if (!fs::exists(db_path, ec))
            throw DomainError("Não existe base de dados para guardar no backup; o backup não foi criado.");
        try {
            // hold() costs no copy, so it is tried first. Its false means "not possible now" and
            // leads to a copy; an exception from either one ends the backup.
            if (!hold(db_path)) copy(db_path, temp_dir);
        } catch (const std::exception& e) {
            log()->error("Falha ao copiar a base de dados para o backup: {}", e.what());
            throw DomainError("Não foi possível copiar a base de dados para o backup.");
        }
    }

    // A finished copy of the file that nothing writes (the preflight's safety copy), read as it is
    // and left in place. It is opened at once, so it may be renamed or removed meanwhile.
    struct FinishedCopy {
        fs::path path;
    };
    explicit Snapshot(FinishedCopy copy) : finished_(std::fopen(copy.path.c_str(), "rbe")) {
        if (finished_ == nullptr)
            throw std::runtime_error("cannot open " + copy.path.string() + ": " + std::strerror(errno));
    }
    ~Snapshot() {
        // Still set only when source() was never called; after that call the stream belongs to
        // libzip.
        if (finished_ != nullptr) std::fclose(finished_);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // The source of the member "app.db"; nullptr with the archive's error set on failure.
    zip_source_t* source(zip_t* archive) {
        if (finished_ != nullptr) {
            // The source closes the stream from now on, whatever becomes of it.
            zip_source_t* source = zip_source_filep(archive, finished_, 0, -1);
            // A failed zip_source_filep() does not take the stream, so it is closed here.
            // finished_ is cleared in both cases, or the destructor would close it a second time;
            // a snapshot of this kind therefore serves one archive.
            if (source == nullptr) std::fclose(finished_);
            finished_ = nullptr;
            return source;
        }
        // libzip reads both of these sources during zip_close(), from the temporary file or
        // through this, so the Snapshot has to outlive the archive.
        if (copy_) return zip_source_file(archive, copy_->path().c_str(), 0, 0);
        return zip_source_function(archive, &Snapshot::read_held, this);
    }

private:
    // A read transaction on the live file begun while its journal held nothing: the reader
    // then reads the file alone, and while it stays open no checkpoint may write the file,
    // so the file's bytes are the snapshot and no copy is needed. They are read through
    // SQLite's own handle: a second descriptor closed in this process would drop SQLite's
    // POSIX locks on the file.
    bool hold(const fs::path& db_path) {
        auto conn = std::make_unique<SQLite::Database>(db_path.string(), SQLite::OPEN_READWRITE, 30000);
        try {
            // Moves the journal's pages into the main file and cuts the journal to zero bytes.
            // Whether that worked is judged below by the journal's size, not by this call.
            conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception&) {
            // Busy: the journal stays and the copy below takes it in.
        }
        {
            // Only a WAL reader lets writers go on while the ZIP is written.
            SQLite::Statement st(*conn, "PRAGMA journal_mode");
            if (!st.executeStep() || text::lower_ascii(st.getColumn(0).getString()) != "wal") return false;
        }
        // BEGIN alone reads nothing; page_count is the first read and fixes the snapshot. The
        // journal's size is therefore checked after it: an empty journal then means the main file
        // holds everything this reader sees. A write that slips in between only leads to the copy.
        conn->exec("BEGIN");
        std::int64_t pages = 0, page_size = 0;
        {
            SQLite::Statement st(*conn, "PRAGMA page_count");
            if (st.executeStep()) pages = st.getColumn(0).getInt64();
        }
        {
            SQLite::Statement st(*conn, "PRAGMA page_size");
            if (st.executeStep()) page_size = st.getColumn(0).getInt64();
        }
        std::error_code ec;
        const fs::path wal(db_path.string() + "-wal");
        const auto wal_size = fs::file_size(wal, ec);
        // A journal that exists but whose size cannot be read counts as not empty. Returning false
        // destroys conn and so ends the transaction.
        if ((!ec && wal_size > 0) || (ec && fs::exists(wal, ec))) return false;
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(conn->getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
            file == nullptr || file->pMethods == nullptr || pages <= 0 || page_size <= 0)
            return false;
        file_ = file;
        // For example, 375 pages of 4096 bytes make 1,536,000 bytes to read.
        size_ = pages * page_size;
        held_ = std::move(conn);
        zip_error_init(&error_);
        return true;
    }

    void copy(const fs::path& db_path, const fs::path& temp_dir) {
        // copy_ owns the temporary file before the copying starts, so the file is removed even
        // when online_copy() throws out of the constructor.
        copy_.emplace(stability::make_temp_file(temp_dir, "snapshot", ".db"));
        stability::online_copy(db_path, copy_->path());
    }

    // The callback through which libzip pulls the database out of the open transaction. Errors go
    // into error_, which libzip fetches with ZIP_SOURCE_ERROR after a -1.
    static zip_int64_t read_held(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<Snapshot*>(state);
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                // A source that is opened again starts over at the first byte.
                self->offset_ = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                // At most 1 MiB is read at a time, which also fits the int that xRead takes. With
                // 1,536,000 bytes and a large buffer the calls give 1,048,576, then 487,424, then
                // 0 for the end.
                const zip_int64_t n = std::min<zip_int64_t>(
                    {static_cast<zip_int64_t>(std::min<zip_uint64_t>(len, 1u << 20)), self->size_ - self->offset_});
                if (n <= 0) return 0;
                // SQLite reports a read past the end of the file as an error, so a file shorter
                // than size_ fails the backup rather than filling it with zeros.
                if (self->file_->pMethods->xRead(self->file_, data, static_cast<int>(n), self->offset_) != SQLITE_OK) {
                    zip_error_set(&self->error_, ZIP_ER_READ, EIO);
                    return -1;
                }
                self->offset_ += n;
                return n;
            }
            // Nothing to free here: the connection belongs to the Snapshot, and its destruction
            // ends the transaction.
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error_);
                if (st == nullptr) return -1;
                zip_stat_init(st);
                // The time given is that of the backup, not of the database file. Only the fields
                // named in valid count for libzip.
                st->size = static_cast<zip_uint64_t>(self->size_);
                st->mtime = std::time(nullptr);
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->error_, data, len);
            case ZIP_SOURCE_SUPPORTS:
                // The list ends at -1. Seeking is not offered, so the source is read from front to
                // back.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    // Keeps the read transaction open. file_ points into this connection, so it is valid only
    // while held_ lives. After construction exactly one of held_, copy_ and finished_ is set, and
    // source() chooses by that.
    std::unique_ptr<SQLite::Database> held_;
    sqlite3_file* file_ = nullptr;
    zip_int64_t size_ = 0;
    zip_int64_t offset_ = 0;
    zip_error_t error_{};
    std::optional<ScopedTempDb> copy_;
    std::FILE* finished_ = nullptr;
};

// A ZIP is written under a hidden name and renamed once complete, so a write cut short
// (a killed process) never leaves a file that passes for a backup.
fs::path partial_name(const fs::path& zip_path) {
    // "a.zip" becomes ".a.zip.part" in the same folder. The name does not end in ".zip", so the
    // listing and the pruning pass over it, and the later rename stays within one directory.
    return zip_path.parent_path() / ("." + zip_path.filename().string() + ".part");
}

void notify_progress(zip_t*, double done, void* state) {
    auto* pair = static_cast<std::pair<const BackupService::WriteObserver*, const fs::path*>*>(state);
    (*pair->first)(*pair->second, done);
}

// Writes the ZIP under its partial name and returns that name; `cancelled`, when given, is asked
// as the writing goes and stops it (nothing is left then, and nullopt comes back).
std::optional<fs::path> write_partial_zip(Snapshot& snapshot, const fs::path& zip_path,
                                          const BackupService::WriteObserver& observer,
                                          const std::function<bool()>& cancelled = {}) {
    const fs::path partial = partial_name(zip_path);
    std::error_code ec;
    int code = 0;
    // ZIP_TRUNCATE discards what an interrupted run may have left under this name. The content is
    // written by zip_close(), not here.
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        log()->error("Falha ao criar o ZIP {}: {}", zip_path.string(), zip_error_text(code));
        throw DomainError("Não foi possível gravar o ficheiro de backup.");
    }
    // Holds pointers to the caller's observer and path. zip_close() makes the callbacks inside
    // this function, so both are still alive then.
    std::pair<const BackupService::WriteObserver*, const fs::path*> progress{&observer, &zip_path};
    if (observer) zip_register_progress_callback_with_state(archive, 0.0, &notify_progress, nullptr, &progress);
    if (cancelled)
        zip_register_cancel_callback_with_state(
            archive, [](zip_t*, void* state) { return (*static_cast<const std::function<bool()>*>(state))() ? 1 : 0; },
            nullptr, const_cast<std::function<bool()>*>(&cancelled));
    std::string failure;
    zip_source_t* source = snapshot.source(archive);
    if (source == nullptr) {
        failure = zip_strerror(archive);
    } else {
        const zip_int64_t index = zip_file_add(archive, BackupService::MEMBER_NAME, source,
                                               ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            failure = zip_strerror(archive);
            // The archive takes over the source only when the add succeeds, so a failed one is
            // freed here.
            zip_source_free(source);
        } else if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                            BACKUP_DEFLATE_LEVEL) != 0) {
            failure = zip_strerror(archive);
        }
    }
    bool closed = false;
    if (failure.empty()) {
        // This is where the database is read, compressed and written, and where progress and
        // cancelling are asked. Success frees the archive; after a failure it still exists, hence
        // the zip_discard() below.
        if (zip_close(archive) == 0) closed = true;
        else failure = zip_strerror(archive);
    }
    if (!closed) zip_discard(archive);
    // Asked before failure is looked at, because a cancelled zip_close() also reports an error and
    // would otherwise surface as a failed backup. A request that comes after a complete write
    // still removes the file.
    if (cancelled && cancelled()) {
        fs::remove(partial, ec);
        return std::nullopt;
    }
    if (!failure.empty()) {
        fs::remove(partial, ec);
        log()->error("Falha ao criar o ZIP {}: {}", zip_path.string(), failure);
        throw DomainError("Não foi possível gravar o ficheiro de backup.");
    }
    return partial;
}

// Gives a complete partial ZIP its name, private and flushed.
void name_zip(const fs::path& partial, const fs::path& zip_path) {
    // libzip writes with the process's default mode and does not flush.
    if (::chmod(partial.c_str(), platform::PRIVATE_FILE_MODE) != 0)
        log()->warn("Não foi possível restringir o acesso ao ZIP {}: {}", zip_path.string(), std::strerror(errno));
    // The rename comes after the mode change, so the final name normally appears with private
    // access already set. When it fails, the partial file goes too.
    try {
        platform::replace_file(partial, zip_path);
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::remove(partial, ec);
        log()->error("Falha ao criar o ZIP {}: {}", zip_path.string(), e.what());
        throw DomainError("Não foi possível gravar o ficheiro de backup.");
    }
}

void write_zip(Snapshot& snapshot, const fs::path& zip_path, const BackupService::WriteObserver& observer) {
    // Without a cancel function write_partial_zip() either returns a name or throws, so the ZIP
    // gets its name here on each normal return.
    if (const auto partial = write_partial_zip(snapshot, zip_path, observer)) name_zip(*partial, zip_path);
}

// The day is the local one. Startup names are this prefix plus file_stamp(), so the stamp has to
// begin with the same year, month, day and underscore, or today's backup would not be recognised.
std::string startup_prefix_of_today() {
    return std::string(BackupService::STARTUP_PREFIX) + clock().format_local("%Y%m%d") + "_";
}

std::size_t prune_startup_zips(const fs::path& dir, std::size_t keep_latest) {
    auto startup = files_in(dir, [](const std::string& name) {
        return starts_with(name, BackupService::STARTUP_PREFIX) && ends_with(name, ".zip");
    });
    newest_first(startup);
    std::size_t removed = 0;
    // The list is newest first, so deletion starts after the ones to keep: with five files and
    // keep_latest 3, entries 3 and 4 go and 2 is returned. A value of 0 removes them all. ZIPs
    // without the startup prefix are not in the list.
    for (std::size_t i = keep_latest; i < startup.size(); ++i) {
        std::error_code ec;
        // A false result without an error means the file was already gone; it is neither counted
        // nor logged.
        if (fs::remove(startup[i], ec)) ++removed;
        else if (ec) log()->warn("Falha ao remover backup antigo: {} ({})", startup[i].string(), ec.message());
    }
    if (removed > 0) log()->info("Backups antigos removidos: {}", removed);
    return removed;
}

}  // namespace

struct BackupService::Background {
    // Starting a provisional backup moves none to open, settling moves open to keep or discard,
    // and the job sets none again once it has read the verdict. Until then no second provisional
    // backup can start.
    enum class Provisional { none, open, keep, discard };

    // A provisional ZIP nobody settles is dropped, so the worker never waits for ever.
    ~Background() {
        {
            // The body of a destructor runs before the members are destroyed, so a job asleep on
            // settled is given its verdict before the queue goes.
            std::lock_guard lock(mutex);
            if (provisional == Provisional::open) provisional = Provisional::discard;
        }
        settled.notify_all();
    }

    std::mutex mutex;
    // Names of the ZIPs still being written.
    std::set<std::string> pending;
    WriteObserver observer;
    Provisional provisional = Provisional::none;
    // Lets a discard take the right name out of pending without knowing the path.
    std::string provisional_name;
    std::condition_variable settled;
    // Last, so it is destroyed first: its jobs use the members above.
    BackgroundQueue queue;
};

void BackupService::set_write_observer(WriteObserver observer) {
    // Jobs read the observer without the mutex, so it is replaced only while the queue is idle.
    // The wait also drops a provisional ZIP that is still open.
    wait_for_background_backup();
    std::lock_guard lock(background_->mutex);
    background_->observer = std::move(observer);
}

void BackupService::wait_for_background_backup() const {
    // Whoever waits for the worker (a backup, a restore, the close) comes before the start has
    // vouched for a provisional ZIP: it is dropped rather than waited for.
    settle_provisional_startup_backup(false);
    // A provisional job sleeps until it is settled, so without the call before it this wait might
    // not end.
    background_->queue.wait_idle();
}

std::optional<fs::path> BackupService::start_provisional_startup_backup(const fs::path& copy,
                                                                        std::size_t keep_latest,
                                                                        BackgroundDone done) const {
    // Nothing is started when today's startup ZIP exists or is already being written.
    const auto path = startup_backup_due(false);
    if (!path) return std::nullopt;
    auto snapshot = std::make_shared<Snapshot>(Snapshot::FinishedCopy{copy});
    {
        std::lock_guard lock(background_->mutex);
        if (background_->provisional != Background::Provisional::none) return std::nullopt;
        background_->provisional = Background::Provisional::open;
        background_->provisional_name = path->filename().string();
        // From here on startup_backup_due() counts this ZIP as today's, although no file of that
        // name exists yet.
        background_->pending.insert(background_->provisional_name);
    }
    const fs::path dir = paths_.backup_dir();
    // The job gets a plain pointer because the queue is itself part of Background: a shared one
    // would let a job keep its own queue alive.
    background_->queue.post([background = background_.get(), snapshot, path = *path, keep_latest, dir,
                             done = std::move(done)]() mutable {
        using Provisional = Background::Provisional;
        // Passed to libzip as the cancel test, so a discard stops the compression midway instead
        // of after the whole database.
        const std::function<bool()> dropped = [background] {
            std::lock_guard lock(background->mutex);
            return background->provisional == Provisional::discard;
        };
        std::optional<fs::path> partial;
        std::exception_ptr failure;
        try {
            partial = write_partial_zip(*snapshot, path, background->observer, dropped);
        } catch (...) {
            failure = std::current_exception();
        }
        // Closes the finished copy before a wait whose length depends on the caller.
        snapshot.reset();
        bool keep = false;
        {
            std::unique_lock lock(background->mutex);
            // The verdict may come before, during or after the writing; the test of the state
            // catches one given before the wait began.
            background->settled.wait(lock, [&] { return background->provisional != Provisional::open; });
            keep = background->provisional == Provisional::keep;
            background->provisional = Provisional::none;
        }
        // A dropped ZIP ends silently: done is not called, even if the writing had failed.
        if (!keep) {
            std::error_code ec;
            if (partial) fs::remove(*partial, ec);
            return;  // its name already left the pending list
        }
        try {
            // A write error is held back until the verdict and counts only for a ZIP that was to
            // be kept.
            if (failure) std::rethrow_exception(failure);
            name_zip(*partial, path);  // written whole: only a dropped ZIP stops short
            log()->info("Backup automático de arranque criado: {}", path.string());
        } catch (...) {
            failure = std::current_exception();
        }
        {
            // The name leaves the list after the rename, so the day's ZIP is visible either as
            // pending or as a file the whole time. After a failure it leaves too, and a later try
            // is not held off by it.
            std::lock_guard lock(background->mutex);
            background->pending.erase(path.filename().string());
        }
        // Old backups are pruned only once the new one is in place, so a failed write costs none
        // of them.
        if (!failure) {
            try {
                prune_startup_zips(dir, keep_latest);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // done receives either the path or the failure. A failed pruning counts as a failure,
        // though the new ZIP exists by then.
        if (done) done(failure ? std::nullopt : std::optional<fs::path>(path), failure);
    });
    // The path comes back at once, before the file exists under that name; done tells the outcome.
    return path;
}

bool BackupService::settle_provisional_startup_backup(bool keep) const {
    {
        std::lock_guard lock(background_->mutex);
        // True comes back only when an open provisional ZIP was told to stay; false covers both a
        // discard and having nothing to settle.
        if (background_->provisional != Background::Provisional::open) return false;
        background_->provisional = keep ? Background::Provisional::keep : Background::Provisional::discard;
        // A dropped ZIP no longer counts as today's: the start makes the day's ZIP anew.
        if (!keep) background_->pending.erase(background_->provisional_name);
    }
    background_->settled.notify_all();
    return keep;
}

fs::path BackupService::write_backup(const std::string& prefix) const {
    fs::create_directories(paths_.backup_dir());
    const fs::path path = paths_.backup_dir() / (prefix + stability::file_stamp() + ".zip");
    // The snapshot is taken and written on the calling thread, so the ZIP is complete when the
    // path is returned. Both callers have waited for the queue before this.
    Snapshot snapshot(db_.db_path(), paths_.temp_dir());
    write_zip(snapshot, path, background_->observer);
    return path;
}

fs::path BackupService::create_backup() const {
    wait_for_background_backup();
    const fs::path path = write_backup(MANUAL_PREFIX);
    log()->info("Backup manual criado: {}", path.string());
    return path;
}

// Gives the path for a new startup ZIP, or no value when the day already has one and force is not
// set. It writes no ZIP and reserves no name; the background callers add the name to pending
// themselves.
std::optional<fs::path> BackupService::startup_backup_due(bool force) const {
    fs::create_directories(paths_.backup_dir());
    const std::string today = startup_prefix_of_today();
    auto existing = files_in(paths_.backup_dir(),
                             [&](const std::string& name) { return starts_with(name, today) && ends_with(name, ".zip"); });
    {
        std::lock_guard lock(background_->mutex);
        // A ZIP in progress has only its hidden partial name on disk, so files_in() cannot see it
        // and the pending names are added.
        for (const auto& name : background_->pending)
            if (starts_with(name, today)) existing.push_back(paths_.backup_dir() / name);
    }
    if (!existing.empty() && !force) {
        std::sort(existing.begin(), existing.end());
        log()->info("Backup automático já existe para hoje: {}", existing.back().string());
        return std::nullopt;
    }
    return paths_.backup_dir() / (std::string(STARTUP_PREFIX) + stability::file_stamp() + ".zip");
}

std::optional<fs::path> BackupService::create_startup_backup_if_needed(bool force) const {
    // This also drops an open provisional ZIP and its pending name, so if that was the day's only
    // one, a new ZIP is made here.
    wait_for_background_backup();
    const auto path = startup_backup_due(force);
    if (!path) return std::nullopt;
    Snapshot snapshot(db_.db_path(), paths_.temp_dir());
    write_zip(snapshot, *path, background_->observer);
    log()->info("Backup automático de arranque criado: {}", path->string());
    return path;
}

std::optional<fs::path> BackupService::start_startup_backup_if_needed(bool force, std::optional<std::size_t> keep_latest,
                                                                      BackgroundDone done) const {
    const auto path = startup_backup_due(force);
    std::shared_ptr<Snapshot> snapshot;
    // Taken on the calling thread, so the backup shows the database as it is at this call and not
    // as it is when the job gets its turn.
    if (path) snapshot = std::make_shared<Snapshot>(db_.db_path(), paths_.temp_dir());
    // With no ZIP due, a job is still queued when old ones are to be pruned.
    if (!path && !keep_latest) return std::nullopt;
    if (path) {
        std::lock_guard lock(background_->mutex);
        background_->pending.insert(path->filename().string());
    }
    const fs::path dir = paths_.backup_dir();
    background_->queue.post([background = background_.get(), snapshot, path, keep_latest, dir,
                             done = std::move(done)]() mutable {
        std::exception_ptr failure;
        try {
            if (path) {
                try {
                    write_zip(*snapshot, *path, background->observer);
                } catch (...) {
                    // Releases the read transaction or the temporary copy, then frees the name so
                    // that the day can be tried again. The rethrow skips the pruning.
                    snapshot.reset();
                    std::lock_guard lock(background->mutex);
                    background->pending.erase(path->filename().string());
                    throw;
                }
                // While a held snapshot is open, the journal cannot be checkpointed back into the
                // file, so it is let go before the pruning.
                snapshot.reset();
                {
                    std::lock_guard lock(background->mutex);
                    background->pending.erase(path->filename().string());
                }
                log()->info("Backup automático de arranque criado: {}", path->string());
            }
            if (keep_latest) prune_startup_zips(dir, *keep_latest);
        } catch (...) {
            failure = std::current_exception();
        }
        // A job that only pruned also passes no path, so it is the failure argument that tells
        // success from error.
        if (done) done(failure ? std::nullopt : path, failure);
    });
    return path;
}

std::size_t BackupService::prune_old_backups(std::size_t keep_latest) const {
    // A ZIP still being written would be missing from the count, and its own job may prune the
    // same folder.
    wait_for_background_backup();
    return prune_startup_zips(paths_.backup_dir(), keep_latest);
}

std::vector<fs::path> BackupService::list_backups() const {
    auto zips = files_in(paths_.backup_dir(), [](const std::string& name) { return ends_with(name, ".zip"); });
    // Sorted by name in descending order, not by file time, so ZIPs of different prefixes come in
    // groups.
    std::sort(zips.begin(), zips.end(), [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    return zips;
}

// ---- checking and restoring --------------------------------------------------

namespace {

// A copy into a file in write-ahead-journal mode cannot change its page size,
// so a backup of another page size is rebuilt with the live file's first.
void match_page_size(const fs::path& copy, const fs::path& live) {
    std::error_code ec;
    // A missing or empty live file has no page size to match.
    if (!fs::exists(live, ec) || fs::file_size(live, ec) == 0) return;
    std::int64_t live_size = 0;
    {
        sql::Connection conn(live.string(), SQLite::OPEN_READONLY, 30000);
        live_size = conn.execAndGet("PRAGMA page_size").getInt64();
    }
    sql::Connection conn(copy.string(), SQLite::OPEN_READWRITE);
    if (conn.execAndGet("PRAGMA page_size").getInt64() == live_size) return;
    { SQLite::Statement st(conn, "PRAGMA journal_mode = DELETE"); (void)st.executeStep(); }
    // The new size takes effect only when VACUUM rebuilds the file, and not in WAL mode, hence the
    // switch to DELETE before it. A backup with 1024-byte pages is thus rebuilt at 4096 when the
    // live file uses 4096.
    conn.exec("PRAGMA page_size = " + std::to_string(live_size));
    conn.exec("VACUUM");
}

}  // namespace

// Goes from cheap checks to costly ones: the archive, its one member, the declared size, the
// header, the extracted bytes, then the SQL checks and the program's own upgrade. Each failure
// throws, and the temporary file goes with temp; the live database is not touched.
BackupService::Extracted BackupService::extract_checked(const fs::path& backup_path,
                                                        const std::vector<fs::path>& target_dirs) const {
    std::error_code ec;
    if (!fs::is_regular_file(backup_path, ec)) throw BackupNotFoundError();

    int code = 0;
    zip_t* archive = zip_open(backup_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr) {
        log()->warn("Backup {} não abre como ZIP: {}", backup_path.string(), zip_error_text(code));
        throw DomainError("O ficheiro selecionado não é um arquivo ZIP válido.");
    }
    struct Closer {
        zip_t* z;
        // Closes the archive without writing, on every way out of the function.
        ~Closer() { zip_discard(z); }
    } closer{archive};

    const zip_int64_t index = zip_name_locate(archive, MEMBER_NAME, 0);
    if (index < 0) throw DomainError("O ficheiro selecionado não contém app.db.");
    // With the member found above, a count of one proves that it is the only entry.
    if (zip_get_num_entries(archive, 0) != 1)
        throw DomainError("Backup inválido: o ficheiro deve conter apenas app.db.");

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The declared size is required because both the space check and the limit during extraction
    // rest on it.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throw DomainError("Backup inválido: não foi possível ler app.db.");
    platform::create_private_dir(paths_.temp_dir());
    for (const fs::path& dir : target_dirs) {
        // Each folder is checked by itself, and an exact fit is refused: 500 bytes need more than
        // 500 free.
        if (stat.size >= free_space_(dir)) {
            log()->warn("Backup {} precisa de {} bytes e {} não tem espaço livre suficiente.", backup_path.string(),
                        stat.size, dir.string());
            throw DomainError("Não há espaço livre suficiente para repor este backup.");
        }
    }

    // The member goes to a file of our choosing, never to a path named in the archive.
    ScopedTempDb temp(stability::make_temp_file(paths_.temp_dir(), "restore", ".db"));
    {
        zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        if (member == nullptr) {
            log()->warn("Backup {}: app.db não abre: {}", backup_path.string(), zip_strerror(archive));
            throw DomainError("Backup inválido: não foi possível ler app.db.");
        }
        struct MemberCloser {
            zip_file_t* f;
            ~MemberCloser() { zip_fclose(f); }
        } member_closer{member};
        std::vector<char> buf(1 << 16);
        // Fills buf as far as the member goes; a short count means its end.
        const auto read_chunk = [&]() -> std::size_t {
            std::size_t got = 0;
            // zip_fread() may give fewer bytes than asked for. Filling the buffer means the header
            // check sees the full header whenever the member is long enough.
            while (got < buf.size()) {
                const zip_int64_t n = zip_fread(member, buf.data() + got, buf.size() - got);
                if (n < 0) {
                    log()->warn("Backup {}: falha ao extrair app.db: {}", backup_path.string(),
                                zip_file_strerror(member));
                    throw DomainError("Backup inválido: não foi possível extrair app.db.");
                }
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            return got;
        };
        // The header is checked before anything is written, so a hostile
        // member costs one chunk, not its declared size.
        std::size_t n = read_chunk();
        if (!stability::has_sqlite_header(buf.data(), n))
            throw DomainError("Backup inválido: app.db não é uma base de dados SQLite.");
        try {
            platform::DurableWriter out(temp.path());
            // The first round writes the chunk already read for the header check. For a declared
            // 100,000 bytes the chunks are 65,536 and 34,464, and the next read gives 0; a member
            // that goes on longer is refused before the excess is written.
            while (n > 0) {
                // Never more than the archive declared (and the free space allowed).
                if (out.written() + n > stat.size)
                    throw DomainError("Backup inválido: não foi possível extrair app.db.");
                out.write(buf.data(), n);
                n = read_chunk();
            }
            out.finish();
        } catch (const DomainError&) {
            throw;
        } catch (const std::exception& e) {
            log()->warn("Backup {}: falha ao extrair app.db: {}", backup_path.string(), e.what());
            // A full disk or an exhausted quota gets its own message, because the backup itself
            // may be in order.
            const int err = stability::error_code_of(e).value();
            if (err == ENOSPC || err == EDQUOT)
                throw DomainError("Não há espaço livre suficiente para repor este backup.");
            throw DomainError("Backup inválido: não foi possível extrair app.db.");
        }
    }

    BackupInfo info;
    info.backup_path = backup_path;
    {
        try {
            sql::Connection conn(temp.path().string(), SQLite::OPEN_READWRITE);
            // Set before the other statements, so that SQL stored in the backup's schema cannot
            // use functions or virtual tables that SQLite does not mark as innocuous.
            conn.exec("PRAGMA trusted_schema = OFF");
            std::string quick = "desconhecido";
            {
                SQLite::Statement st(conn, "PRAGMA quick_check");
                // A sound database gives the single row "ok"; otherwise the first row describes a
                // problem and goes into the message.
                if (st.executeStep()) quick = st.getColumn(0).getString();
            }
            if (quick != "ok") throw DomainError("Backup inválido: PRAGMA quick_check devolveu " + quick + ".");
            {
                SQLite::Statement st(conn, "PRAGMA foreign_key_check");
                // One row comes back per broken reference, so the first is enough to refuse.
                if (st.executeStep())
                    throw DomainError("Backup inválido: foram encontrados erros de chaves estrangeiras.");
            }
            std::string missing;
            for (const char* table : {"app_meta", "birds", "clutches", "collections", "pairs"}) {
                if (sql::table_exists(conn, table)) continue;
                // Collects every missing table before refusing, so the message may read "birds,
                // pairs".
                missing += (missing.empty() ? "" : ", ") + std::string(table);
            }
            if (!missing.empty()) throw DomainError("Backup inválido: faltam tabelas obrigatórias: " + missing);
            {
                // The program makes neither; in a backup they would run inside every later write.
                SQLite::Statement st(conn, "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')");
                if (st.executeStep()) {
                    log()->warn("Backup {}: {} {} que o programa não cria.", backup_path.string(),
                                st.getColumn(0).getString(), st.getColumn(1).getString());
                    throw DomainError(
                        "Backup inválido: a base de dados contém gatilhos ou vistas que o Tavrelin não cria.");
                }
            }

            try {
                // The version and the counts are read before the upgrade below, so they describe
                // the backup as it was made. A DomainError from the version check passes this
                // handler and keeps its own message.
                info.db_schema_version = schema::checked_schema_version(conn, schema::VersionOf::backup);
                SQLite::Statement st(conn, "SELECT app_version FROM app_meta ORDER BY id DESC LIMIT 1");
                if (st.executeStep() && !st.getColumn(0).isNull()) info.app_version = st.getColumn(0).getString();
            } catch (const SQLite::Exception& e) {
                log()->warn("Backup {}: app_meta ilegível: {}", backup_path.string(), e.what());
                throw DomainError("Backup inválido: a tabela app_meta não tem a versão do esquema.");
            }

            info.birds = live_count(conn, "birds");
            info.pairs = live_count(conn, "pairs");
            info.clutches = live_count(conn, "clutches");
            info.health_products = live_count(conn, "health_products");
            info.health_treatments = live_count(conn, "health_treatments");
            info.health_treatment_birds = live_count(conn, "health_treatment_birds");
        } catch (const DomainError&) {
            throw;
        } catch (const std::exception& e) {
            log()->warn("Backup {}: base de dados ilegível: {}", backup_path.string(), e.what());
            throw DomainError("Backup inválido: a base de dados de app.db está danificada.");
        }
    }
    // The connection above is closed by now, so the upgrade opens the copy on its own. It changes
    // the temporary file, and a restore therefore puts back an already upgraded database.
    open_as_the_program_would(backup_path, temp.path());
    return Extracted{std::move(temp), std::move(info)};
}

void BackupService::open_as_the_program_would(const fs::path& backup_path, const fs::path& copy) const {
    const auto refuse = [&](const std::string& why) {
        log()->warn("Backup {}: não abre como base de dados do programa: {}", backup_path.string(), why);
        throw DomainError("Backup inválido: a base de dados de app.db não tem a estrutura do Tavrelin.");
    };
    // The same upgrade and checks as a start, on the private copy only.
    try {
        DatabaseManager(copy).initialize();
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(e.what());
    }
    // A table of the program's name but other columns passes the upgrade and
    // fails every later statement that names a missing column.
    sql::Connection conn(copy.string(), SQLite::OPEN_READONLY);
    // refuse() throws, so the first missing table or column ends the check.
    for (const auto& [table, columns] : schema::required_columns()) {
        if (!sql::table_exists(conn, table)) refuse("falta a tabela " + table);
        const auto present = sql::table_columns(conn, table);
        for (const auto& column : columns)
            if (std::find(present.begin(), present.end(), column) == present.end())
                refuse("falta a coluna " + table + "." + column);
    }
}

BackupInfo BackupService::validate_backup(const fs::path& backup_path) const {
    // The temporary copy is deleted when this statement ends, so only the temporary folder needs
    // room.
    return extract_checked(backup_path, {paths_.temp_dir()}).info;
}

fs::path BackupService::restore_backup(const fs::path& backup_path) const {
    wait_for_background_backup();
    const fs::path live = db_.db_path();
    // The checks come before the safety backup, so a ZIP that is refused leaves neither a changed
    // database nor an extra file. Space is needed twice, for the extracted copy and beside the
    // live file.
    Extracted extracted = extract_checked(backup_path, {paths_.temp_dir(), live.parent_path()});

    fs::create_directories(paths_.backup_dir());
    std::error_code ec;
    if (fs::exists(live, ec)) {
        // If this backup fails, its exception leaves the function before the live database has
        // been touched.
        const fs::path before = write_backup(BEFORE_RESTORE_PREFIX);
        log()->info("Backup de segurança antes do restauro: {}", before.string());
    }
    try {
        // Rebuilds the extracted copy, not the live file, which keeps its page size.
        match_page_size(extracted.db.path(), live);
        // Through SQLite, so the live file's own journal is dealt with.
        stability::online_copy(extracted.db.path(), live);
        platform::sync_dir(live.parent_path());
    } catch (const std::exception& e) {
        log()->error("Falha ao repor o backup {}: {}", backup_path.string(), e.what());
        throw DomainError("Não foi possível repor o backup; a base de dados atual foi guardada antes da tentativa.");
    }
    const BackupInfo& i = extracted.info;
    log()->info("Backup reposto com sucesso: {} | aves={} casais={} posturas={} tratamentos={} produtos={}",
                backup_path.string(), i.birds, i.pairs, i.clutches, i.health_treatments, i.health_products);
    return live;
}

// ---- logs ----------------------------------------------------------------------

std::vector<fs::path> BackupService::list_logs() const {
    try {
        fs::create_directories(paths_.log_dir());
        auto logs = files_in(paths_.log_dir(),
                             [](const std::string& name) { return name.find(".log") != std::string::npos; });
        newest_first(logs);
        return logs;
    } catch (const std::exception& e) {
        log()->warn("Falha ao listar logs: {}", e.what());
        return {};
    }
}

std::string BackupService::read_log_tail(const std::optional<fs::path>& log_path, int max_lines) const {
    fs::path path;
    if (log_path) {
        path = *log_path;
    } else {
        // Without a path the most recently changed log is read; no logs give an empty text.
        const auto logs = list_logs();
        if (logs.empty()) return {};
        path = logs.front();
    }
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec) || max_lines <= 0) return {};
    std::string content;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("não abre");
        std::ostringstream ss;
        ss << in.rdbuf();
        // Cleaned before the lines are counted, so the positions below refer to the text that is
        // returned.
        content = valid_utf8(ss.str());
    } catch (const std::exception&) {
        log()->warn("Falha ao ler log: {}", path.string());
        return {};
    }
    // Walk back from the end to the start of the max_lines-th last line.
    std::size_t start = content.size();
    int lines = 0;
    std::size_t pos = content.size();
    if (pos > 0 && content[pos - 1] == '\n') --pos;  // the last line's own end
    // For "a\nb\nc\n" and two lines, pos starts at 5; the newline at 3 puts start at 4, the one at
    // 1 puts it at 2, and "b\nc\n" is returned. With fewer lines than asked for, the whole text
    // comes back.
    while (lines < max_lines) {
        // At position 0 there is nothing before it to search, and pos - 1 would wrap round to the
        // largest value and search the whole text.
        const std::size_t nl = pos == 0 ? std::string::npos : content.rfind('\n', pos - 1);
        ++lines;
        if (nl == std::string::npos) {
            start = 0;
            break;
        }
        start = nl + 1;
        pos = nl;
    }
    if (content.empty()) return {};
    return content.substr(start);
}

void BackupService::open_logs_folder() const {
    // Created first, so there is a folder to open even before a log has been written.
    fs::create_directories(paths_.log_dir());
    if (!platform::open_with_default_handler(paths_.log_dir())) {
        log()->warn("Falha ao abrir a pasta dos logs: {}", paths_.log_dir().string());
        throw DomainError("Não foi possível abrir a pasta dos logs.");
    }
}

}  // namespace tavrelin
