#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "config/config.h"
#include "core/domain_error.h"
#include "core/file_state.h"

namespace tavrelin {

// What the preflight did, for the launcher to tell the user once the window is open.
struct PreflightResult {
    // True when a damaged database was replaced by a safety copy.
    bool restored = false;
    // The safety copy that replaced it, and when that copy was made
    // (local "YYYY-MM-DD HH:MM:SS").
    std::filesystem::path safety_copy;
    std::string safety_copy_date;
    // Where the damaged file was set aside.
    std::filesystem::path corrupt_copy;
    // The file as the quick check found it sound, when nothing wrote to it during the
    // check and the safety copy: opening the database need not check it again.
    std::optional<CheckedFileState> checked;
    // The safety copy this preflight made of the sound file, when it made one.
    std::filesystem::path made_safety_copy;
};

// The sentence shown once the window is open after a damaged database was
// replaced by a safety copy made at copy_date ("YYYY-MM-DD HH:MM:SS").
std::string restored_from_safety_copy_notice(const std::string& copy_date);

// Checks the database file before anything else opens it: a sound file gets
// a safety copy; a damaged one is set aside and replaced by the newest sound
// safety copy.
class SQLiteGuard {
public:
    static constexpr const char* SAFETY_PREFIX = "tavrelin_safety_";
    static constexpr const char* CORRUPT_PREFIX = "CORRUPT_app_";
    static constexpr std::size_t SAFETY_COPIES_KEPT = 5;

    explicit SQLiteGuard(const config::Paths& paths);

    // Throws DomainError when the database is damaged and no sound copy can replace it.
    PreflightResult preflight() const;

    // Told on the copy's worker, with the copy's partial name, as soon as the safety copy is
    // whole: before the check's verdict, which may still discard it.
    using CopyWritten = std::function<void(const std::filesystem::path& partial)>;
    void on_safety_copy_written(CopyWritten told) { copy_written_ = std::move(told); }

    const std::filesystem::path& db_path() const { return db_path_; }

    // A safety copy and when it was made (the stamp in its name).
    struct Copy {
        std::filesystem::path path;
        std::chrono::system_clock::time_point made;
    };

private:
    // A safety copy under way: its partial file becomes the copy on keep(), and is removed
    // otherwise when this ends.
    class PendingSafetyCopy {
    public:
        PendingSafetyCopy(std::filesystem::path db_path, std::filesystem::path target, CopyWritten told);
        ~PendingSafetyCopy();
        PendingSafetyCopy(const PendingSafetyCopy&) = delete;
        PendingSafetyCopy& operator=(const PendingSafetyCopy&) = delete;
        // Waits for the copy and gives it its name, which it returns; throws when the copy failed.
        std::filesystem::path keep();

    private:
        std::filesystem::path target_;
        std::filesystem::path partial_;
        std::future<void> done_;
        bool kept_ = false;
    };

    void prune_safety_copies() const;
    std::optional<Copy> newest_sound_copy() const;
    // Throws DomainError for a database of a newer version, before anything touches it.
    void refuse_newer_schema() const;
    // What a killed run left: snapshots in the private folder, ZIPs and copies half written.
    void remove_leftovers() const;
    static DomainError no_sound_copy(const std::filesystem::path& kept);

    std::filesystem::path data_dir_;
    std::filesystem::path db_path_;
    std::filesystem::path backup_dir_;
    std::filesystem::path temp_dir_;
    CopyWritten copy_written_;
};

}  // namespace tavrelin
