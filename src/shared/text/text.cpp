/*
 * Trims, lowers and repairs UTF-8 text byte by byte, independent of the locale. The trim overloads
 * all end in trim_view, which returns a slice of the caller's buffer, while the other functions
 * build new strings.
 */
#include "shared/text/text.h"

namespace tavrelin::text {

namespace {
constexpr std::string_view BLANKS = " \t\r\n\f\v";
}  // namespace

// The result points into the caller's buffer and must not outlive it. For "  a b\n", b is 2 and e
// is 4, so three characters remain; text made only of blanks gives an empty view.
std::string_view trim_view(std::string_view s) {
    const auto b = s.find_first_not_of(BLANKS);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(BLANKS);
    return s.substr(b, e - b + 1);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

// Without this overload a std::string argument would be ambiguous, since it converts equally well
// to string_view and to optional.
std::string trim(const std::string& s) { return trim(std::string_view(s)); }

std::string trim(const char* s) { return s ? trim(std::string_view(s)) : std::string(); }

std::string trim(const std::optional<std::string>& s) { return s ? trim(std::string_view(*s)) : std::string(); }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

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
            // Skips the second byte of the pair, so it is never taken for a letter of its own: "É"
            // (C3 89) becomes C3 A9 in one step.
            ++i;
        }
    }
    return out;
}

std::string valid_utf8(std::string_view s, std::string_view replacement, std::size_t max_chars) {
    std::string out;
    out.reserve(s.size());
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < s.size() && chars < max_chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 0x2;
        if (ok && len == 2) ok = c >= 0xC2;
        if (ok && len == 3) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            // Below E0 A0 the form is overlong, and from ED A0 up it encodes a surrogate.
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (ok && len == 4) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
            ++chars;
        } else {
            ++i;
            if (!replacement.empty()) {
                out.append(replacement);
                ++chars;
            }
        }
    }
    return out;
}

}  // namespace tavrelin::text
