#pragma once

#include <optional>
#include <string>
#include <string_view>

// The small text operations every layer compares and cleans with.
namespace tavrelin::text {

// Blanks are " \t\r\n\f\v".
std::string_view trim_view(std::string_view s);
std::string trim(std::string_view s);
std::string trim(const std::string& s);
std::string trim(const char* s);
// No value trims to empty text.
std::string trim(const std::optional<std::string>& s);

// Only A to Z lowered: the folding SQLite's LOWER and LIKE apply.
std::string lower_ascii(std::string_view s);
// A to Z and the Latin-1 capitals lowered (UTF-8), for Portuguese words compared
// in memory ("NÃO FECUNDADO", "CONCLUÍDO").
std::string lower_latin1(std::string_view s);

// The text with each byte that is not part of a valid UTF-8 sequence replaced by
// `replacement` (empty: dropped), cut after `max_chars` characters.
std::string valid_utf8(std::string_view s, std::string_view replacement,
                       std::size_t max_chars = std::string_view::npos);

}  // namespace tavrelin::text
