/*
 * Reads a fingerprint of a SQLite file from its metadata and header, and compares it with one
 * taken at an earlier check. Any doubt gives no state, which callers see as changed.
 */
#include "core/file_state.h"

#include <array>
#include <fstream>
#include <string_view>

namespace tavrelin {

namespace fs = std::filesystem;

namespace {
// SQLite stores header integers big-endian: bytes 0, 0, 1, 2 give 258.
std::uint32_t big_endian_32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
}  // namespace

std::optional<DatabaseFileState> read_database_file_state(const fs::path& db_path) {
    std::error_code ec;
    const fs::path wal(db_path.string() + "-wal");
    const auto wal_size = fs::file_size(wal, ec);
    if (!ec && wal_size > 0) return std::nullopt;
    // A missing journal is fine; one that exists but cannot be sized is not.
    if (ec && fs::exists(wal, ec)) return std::nullopt;

    DatabaseFileState s;
    s.size = fs::file_size(db_path, ec);
    if (ec) return std::nullopt;
    s.modified = fs::last_write_time(db_path, ec);
    if (ec) return std::nullopt;

    std::array<unsigned char, 100> header{};
    std::ifstream in(db_path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
    constexpr std::string_view magic("SQLite format 3\0", 16);
    if (std::string_view(reinterpret_cast<const char*>(header.data()), magic.size()) != magic) return std::nullopt;
    s.change_counter = big_endian_32(header.data() + 24);
    s.page_count = big_endian_32(header.data() + 28);
    return s;
}

bool unchanged_since(const std::optional<CheckedFileState>& checked, const fs::path& db_path) {
    if (!checked) return false;
    // Checked at second 5, a file written at 4 is refused (6 > 5), one written at 3 passes.
    if (checked->state.modified + FILE_TIME_MARGIN > checked->checked_at) return false;
    const auto now = read_database_file_state(db_path);
    return now && *now == checked->state;
}

}  // namespace tavrelin
