#pragma once

#include <cstdint>
#include <filesystem>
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

    BackupService(DatabaseManager db, config::Paths paths);

    // Each throws DomainError when there is no database to put in the backup.
    std::filesystem::path create_backup() const;
    // No value when today already has a start-up backup and force is false.
    std::optional<std::filesystem::path> create_startup_backup_if_needed(bool force = false) const;
    // Deletes all but the newest keep_latest start-up backups; the user's own
    // backups and the before-restore ones are never deleted. Returns the count deleted.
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

    const DatabaseManager& db() const { return db_; }
    const config::Paths& paths() const { return paths_; }

private:
    struct Extracted;
    std::filesystem::path write_backup(const std::string& prefix) const;
    void write_snapshot_zip(const std::filesystem::path& zip_path) const;
    Extracted extract_checked(const std::filesystem::path& backup_path,
                              const std::vector<std::filesystem::path>& target_dirs) const;
    // Upgrades and checks the extracted copy as a start would; refuses when it fails.
    void open_as_the_program_would(const std::filesystem::path& backup_path,
                                   const std::filesystem::path& copy) const;

    DatabaseManager db_;
    config::Paths paths_;
    FreeSpaceProbe free_space_;
};

}  // namespace tavrelin
