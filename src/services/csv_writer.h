#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The CSV files the program hands out: UTF-8 with a byte-order mark, ";" between
// fields, CRLF after every record, a field quoted only when it holds ";", a
// double quote, CR or LF (inner quotes doubled). Spreadsheet programs in
// Portuguese locales open this form directly.
namespace tavrelin::csv {

using Record = std::vector<std::string>;

// One field as it appears in the file.
std::string field(std::string_view value);
// One record with its CRLF.
std::string record(const Record& fields);
// The whole file: byte-order mark, headers, then the rows.
std::string document(const Record& headers, const std::vector<Record>& rows);

// Writes the file, creating its folder when missing and replacing an earlier
// file. Failures throw std::filesystem::filesystem_error.
void write_file(const std::filesystem::path& target, const Record& headers, const std::vector<Record>& rows);

// Money with two decimals and ".", "" for no value.
std::string money(const std::optional<double>& value);
// Money typed as text: a number is written with two decimals, blank text as
// "", anything that does not read as a number as it is.
std::string money(std::string_view value);

// A notes text on one line: every LF becomes a blank, then the ends are trimmed.
std::string one_line(std::string_view notes);

}  // namespace tavrelin::csv
