#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavrelin {

// What tells a database file apart from itself after a write: SQLite's file
// change counter (header offset 24) and page count (offset 28), the file's
// size and its modification time. The counter alone is not enough: in WAL
// mode a commit that leaves page 1 alone does not bump it, and once the
// journal is folded back only the modification time shows the write.
struct DatabaseFileState {
    std::uint32_t change_counter = 0;
    std::uint32_t page_count = 0;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;

    bool operator==(const DatabaseFileState&) const = default;
};

// The file's state, or none when it cannot vouch for the content: a file
// without a readable SQLite header, or one whose write-ahead journal holds
// anything (its content is not in the file alone).
std::optional<DatabaseFileState> read_database_file_state(const std::filesystem::path& db_path);

// A file checked at one moment is unchanged at a later one only when both
// states were read and are equal, and the file's last write lies far enough
// before the check that a later write cannot carry the same time (2 s covers
// the coarsest file times, FAT's).
struct CheckedFileState {
    DatabaseFileState state;
    std::filesystem::file_time_type checked_at;
    // The foreign-key check found no broken reference in that state either.
    bool references_sound = false;
};
inline constexpr std::chrono::seconds FILE_TIME_MARGIN{2};
bool unchanged_since(const std::optional<CheckedFileState>& checked, const std::filesystem::path& db_path);

}  // namespace tavrelin
