/*
 * Trims ASCII blanks off text and lowers its letters byte by byte, independent of the process
 * locale. The trim overloads return owned copies made through trim_view, whose own result is a
 * slice that lives no longer than the caller's buffer.
 */
#include "shared/validation/text.h"

namespace tavrelin::text {

namespace {
constexpr std::string_view BLANKS = " \t\r\n\f\v";
}  // namespace

std::string_view trim_view(std::string_view s) {
    const auto b = s.find_first_not_of(BLANKS);
    // Empty or all blanks: substr(npos) would throw.
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(BLANKS);
    return s.substr(b, e - b + 1);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string trim(const std::string& s) { return trim(std::string_view(s)); }

std::string trim(const char* s) { return s ? trim(std::string_view(s)) : std::string(); }

std::string trim(const std::optional<std::string>& s) { return s ? trim(std::string_view(*s)) : std::string(); }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Works on UTF-8 pairs: "É" is C3 89 and becomes C3 A9. Characters outside these two ranges pass
// unchanged.
std::string lower_latin1(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE are C3 80..C3 9E and lower 0x20 further on; U+00D7 (×) has no lower case.
            const auto n = static_cast<unsigned char>(out[i + 1]);
            if (n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 0x20);
            // Skips the second byte, already handled with its lead.
            ++i;
        }
    }
    return out;
}

}  // namespace tavrelin::text
