#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// Small file and database helpers shared by the lock, the crash marker, the
// preflight and the backups.
namespace tavrelin::stability {

// Local time stamp used in backup and copy file names: "%Y%m%d_%H%M%S".
inline constexpr const char* STAMP_FORMAT = "%Y%m%d_%H%M%S";
std::string file_stamp();

// The local time written in a name "<prefix>YYYYmmdd_HHMMSS<suffix>", or none
// when the name does not have that form.
std::optional<std::chrono::system_clock::time_point> stamp_in_name(const std::string& file_name,
                                                                   const std::string& prefix,
                                                                   const std::string& suffix);

// Local time as "YYYY-MM-DD HH:MM:SS".
std::string local_text(std::chrono::system_clock::time_point t);

// A file's modification time on the system clock (epoch when unreadable).
std::chrono::system_clock::time_point modification_time(const std::filesystem::path& path);

// True when the file, or the first bytes read of one, start with the SQLite header.
bool has_sqlite_header(const std::filesystem::path& path);
bool has_sqlite_header(const char* data, std::size_t size);

// The reason of a failed file operation, in Portuguese, for the user ("o disco
// está cheio"); the system's own text goes to the log.
std::string reason_text(const std::error_code& error);
// The error code behind a failure, when it carries one (EIO otherwise).
std::error_code error_code_of(const std::exception& e);
// The sentence that stops a start whose data folder takes no file: the folder
// and the reason, whichever of the start's files failed.
std::string data_folder_write_sentence(const std::filesystem::path& folder, const std::error_code& error);

// Outcome of PRAGMA quick_check on a plain connection.
struct QuickCheck {
    bool sound = false;
    std::string detail;  // the check's first value, or the error's text
};
// Sound when the first value, lower-cased, is "ok"; an open or run failure is not sound.
QuickCheck quick_check(const std::filesystem::path& db_path);
// The same on a file nobody writes (a safety copy), opened read-only and
// immutable: checking it creates no journal beside it and writes nothing.
QuickCheck quick_check_copy(const std::filesystem::path& db_path);
// True when PRAGMA foreign_key_check finds no broken reference; an open or run failure is false.
// It writes nothing.
bool references_sound(const std::filesystem::path& db_path);
// The URI that opens a file read-only and immutable (with SQLITE_OPEN_URI).
std::string immutable_uri(const std::filesystem::path& db_path);

// Copies a live database into dst with SQLite's online backup, so pages still
// in the write-ahead journal are included. dst is overwritten; a new dst is
// created private (0600). Throws on failure. Without fold_journal the journal is
// read as it stands rather than folded into src first, so src is only read.
void online_copy(const std::filesystem::path& src, const std::filesystem::path& dst, bool fold_journal = true);

// SQLite's side files of a database: "-wal", "-shm", "-journal".
const std::vector<std::string>& side_file_suffixes();
// Removes a database file and its side files; never throws.
void remove_database_files(const std::filesystem::path& db_path) noexcept;

// A unique new empty file in dir (created private when missing), mode 0600,
// named "tavrelin_<tag>_XXXXXX<suffix>". Throws on failure.
std::filesystem::path make_temp_file(const std::filesystem::path& dir, const std::string& tag,
                                     const std::string& suffix);

// Actions run once when the process exits in order (std::exit or the end of
// main), newest first. A hook runs only in the process that added it, never
// in a forked child.
using ExitHookId = std::uint64_t;
ExitHookId add_exit_hook(std::function<void()> hook);
void remove_exit_hook(ExitHookId id) noexcept;

}  // namespace tavrelin::stability
