/*
 * Turns headers and rows into the bytes of a CSV file and puts them on the disk. The text is built
 * in layers, field inside record inside document, and write_file has it complete in memory before
 * touching the disk. money and one_line prepare single values; the writer does not apply them
 * itself, so callers do that before building a record.
 */
#include "services/csv_writer.h"

#include "platform/durable_file.h"
#include "services/stability_service.h"
#include "shared/text/text.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>

namespace tavrelin::csv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::string_view SPACES = " \t\r\n\f\v";


}  // namespace

std::string field(std::string_view value) {
    // An empty value has none of these characters and stays unquoted; a"b;c becomes "a""b;c".
    if (value.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char ch : value) {
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
    return out;
}

std::string record(const Record& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ';';
        out += field(fields[i]);
    }
    out += "\r\n";
    return out;
}

std::string document(const Record& headers, const std::vector<Record>& rows) {
    std::string out(BOM);
    out += record(headers);
    for (const auto& row : rows) out += record(row);
    return out;
}

void write_file(const fs::path& target, const Record& headers, const std::vector<Record>& rows) {
    const std::string bytes = document(headers, rows);
    // A bare file name has no parent, and create_directories fails on an empty path.
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    // Written whole beside the target and renamed over it, so a failed write
    // never leaves a cut file where the earlier export was.
    fs::path tmp = target;
    // Appended rather than replacing the extension: birds.csv gives birds.csv.tavrelin-tmp.
    tmp += ".tavrelin-tmp";
    try {
        platform::write_file_durably(target, tmp, bytes);
    } catch (const std::exception& e) {
        throw fs::filesystem_error("Não foi possível gravar o ficheiro CSV", target, stability::error_code_of(e));
    }
}

std::string money(const std::optional<double>& value) {
    if (!value) return "";
    return fmt::format("{:.2f}", *value);
}

std::string money(std::string_view value) {
    const std::string_view text = text::trim_view(value);
    if (text.empty()) return "";
    double number = 0.0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars rejects a leading plus, so it is skipped: "+7.5" gives "7.50".
    if (*begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    // Parsing must use up the whole text: "12,5" stops at the comma, so it comes back as typed,
    // outer blanks included.
    if (ec != std::errc() || ptr != end || begin == end) return std::string(value);
    return money(std::optional<double>(number));
}

std::string one_line(std::string_view notes) {
    std::string out(notes);
    for (char& ch : out)
        if (ch == '\n') ch = ' ';
    return std::string(text::trim_view(out));
}

}  // namespace tavrelin::csv
