#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/database.h"
#include "core/domain_error.h"

namespace tavrelin {

// What a backup holds, as read by validate_backup.
struct BackupInfo {
    std::filesystem::path backup_path;
    std::optional<std::int64_t> db_schema_version;
    std::optional<std::string> app_version;
    std::int64_t birds = 0;
    std::int64_t pairs = 0;
    std::int64_t clutches = 0;
    std::int64_t health_products = 0;
    std::int64_t health_treatments = 0;
    std::int64_t health_treatment_birds = 0;
};

// The chosen backup file does not exist.
class BackupNotFoundError : public DomainError {
public:
    BackupNotFoundError() : DomainError("Backup não encontrado.") {}
};

// ZIP backups of the database (one member "app.db", a consistent snapshot),
// their check and restore, and the log files for the settings page.
class BackupService {
public:
    static constexpr const char* MANUAL_PREFIX = "tavrelin_backup_";
    static constexpr const char* STARTUP_PREFIX = "tavrelin_startup_";
    static constexpr const char* BEFORE_RESTORE_PREFIX = "tavrelin_before_restore_";
    static constexpr const char* MEMBER_NAME = "app.db";
    static constexpr std::size_t STARTUP_BACKUPS_KEPT = 15;
    static constexpr int LOG_TAIL_LINES = 250;

    // Free bytes in a folder; replaceable so the refusal of a member too large
    // for the disk can be shown without filling one.
    using FreeSpaceProbe = std::function<std::uintmax_t(const std::filesystem::path& dir)>;

    // Told, on the thread writing it, how far a ZIP's writing has gone (0 to 1).
    using WriteObserver = std::function<void(const std::filesystem::path& zip, double done)>;
    // Told, on the worker thread, how a background start-up backup ended: the ZIP written
    // (none when today already had one) or the failure of the ZIP or of the pruning.
    using BackgroundDone = std::function<void(const std::optional<std::filesystem::path>& written,
                                              std::exception_ptr failure)>;

    BackupService(DatabaseManager db, config::Paths paths);

    // Each throws DomainError when there is no database to put in the backup. Each
    // backup, the pruning and the restore first wait for a background backup.
    std::filesystem::path create_backup() const;
    // No value when today already has a start-up backup and force is false.
    std::optional<std::filesystem::path> create_startup_backup_if_needed(bool force = false) const;
    // create_startup_backup_if_needed, then prune_old_backups(keep_latest) when given, with
    // only the snapshot taken before it returns: the ZIP is compressed and written on a
    // worker thread, and done is called there. A ZIP still being written counts as today's.
    // Returns the path the new ZIP will have. Throws as create_startup_backup_if_needed
    // when the snapshot cannot be taken.
    std::optional<std::filesystem::path> start_startup_backup_if_needed(bool force,
                                                                        std::optional<std::size_t> keep_latest,
                                                                        BackgroundDone done) const;
    // The day's start-up ZIP made from a finished copy of the file (the preflight's safety copy,
    // possibly before the check has found the file sound) before the start knows the file will
    // still hold what that copy holds. The copy is opened here, so it may be renamed or removed
    // meanwhile. The ZIP is compressed on the worker at once, counts as today's while it is
    // written, and gets its name (then the pruning to keep_latest, then done) only once settled
    // with keep; settled without it, it leaves nothing. No value when today already has a
    // start-up backup.
    std::optional<std::filesystem::path> start_provisional_startup_backup(const std::filesystem::path& copy,
                                                                          std::size_t keep_latest,
                                                                          BackgroundDone done) const;
    // True when a provisional ZIP was open and is now kept.
    bool settle_provisional_startup_backup(bool keep) const;
    // Blocks until no backup is being written in the background; an unsettled provisional ZIP is
    // dropped first.
    void wait_for_background_backup() const;
    // Deletes all but the newest keep_latest start-up backups; the user's own
    // backups and the before-restore ones are never deleted, and a ZIP still being
    // written is not counted. Returns the count deleted.
    std::size_t prune_old_backups(std::size_t keep_latest = STARTUP_BACKUPS_KEPT) const;
    // Every ZIP of the backups folder, by name, last first.
    std::vector<std::filesystem::path> list_backups() const;

    // Throws DomainError (BackupNotFoundError for a missing file) with the
    // reason when the backup cannot be restored.
    BackupInfo validate_backup(const std::filesystem::path& backup_path) const;
    // Validates, keeps a before-restore backup of the live file, then copies the
    // backup's database into it. Returns the live file's path.
    std::filesystem::path restore_backup(const std::filesystem::path& backup_path) const;

    // The log files and their numbered copies, newest first. Never throws.
    std::vector<std::filesystem::path> list_logs() const;
    // The last max_lines lines of the log (the newest when none is given), each
    // with its line end; empty text when there is none. Never throws.
    std::string read_log_tail(const std::optional<std::filesystem::path>& log_path = std::nullopt,
                              int max_lines = LOG_TAIL_LINES) const;
    // Opens the logs folder with the desktop's handler.
    void open_logs_folder() const;

    void set_free_space_probe(FreeSpaceProbe probe) { free_space_ = std::move(probe); }
    // Test seam: a slow or stopped writer.
    void set_write_observer(WriteObserver observer);

    const DatabaseManager& db() const { return db_; }
    const config::Paths& paths() const { return paths_; }

private:
    struct Extracted;
    struct Background;
    std::filesystem::path write_backup(const std::string& prefix) const;
    std::optional<std::filesystem::path> startup_backup_due(bool force) const;
    Extracted extract_checked(const std::filesystem::path& backup_path,
                              const std::vector<std::filesystem::path>& target_dirs) const;
    // Upgrades and checks the extracted copy as a start would; refuses when it fails.
    void open_as_the_program_would(const std::filesystem::path& backup_path,
                                   const std::filesystem::path& copy) const;

    DatabaseManager db_;
    config::Paths paths_;
    FreeSpaceProbe free_space_;
    // Shared by copies of the service: one worker and one list of ZIPs being written.
    std::shared_ptr<Background> background_;
};

}  // namespace tavrelin
