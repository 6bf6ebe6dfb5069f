/*
 * Prepares the texts for a transfer declaration: the ring list, the birth month and year, the sex
 * code, and folded names for recognising the sheet. The functions keep no state and work on UTF-8
 * bytes; they share trimmed, which also removes no-break spaces. Input that does not fit is passed
 * through, dropped or emptied rather than reported as an error.
 */
#include "services/declaration_format.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "services/clutch_analysis.h"

namespace tavrelin::declaration {

namespace {

constexpr std::string_view SPACES = " \t\r\n\f\v";

// The no-break space is two bytes and cannot simply join SPACES, which is matched byte by byte:
// its A0 would also cut the last byte off "à" (C3 A0). The loop repeats because ordinary and
// no-break blanks can alternate. The result is a view into the argument and must not outlive it.
std::string_view trimmed(std::string_view s) {
    // A no-break space pasted from a spreadsheet counts as a blank too.
    for (;;) {
        const auto first = s.find_first_not_of(SPACES);
        if (first == std::string_view::npos) return {};
        s.remove_prefix(first);
        const auto last = s.find_last_not_of(SPACES);
        s = s.substr(0, last + 1);
        if (s.substr(0, 2) == "\xC2\xA0") {
            s.remove_prefix(2);
        } else if (s.size() >= 2 && s.substr(s.size() - 2) == "\xC2\xA0") {
            s.remove_suffix(2);
        } else {
            return s;
        }
    }
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// Counts code points by skipping UTF-8 continuation bytes, so "éé" is 2 although it takes four
// bytes.
std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// Base letters of U+00C0..U+00FF and U+0100..U+017F; "-" where a letter has no
// accent to remove.
constexpr std::string_view LATIN1 = "aaaaaa-ceeeeiiii-nooooo--uuuuy--aaaaaa-ceeeeiiii-nooooo--uuuuy-y";
constexpr std::string_view LATIN_EXTENDED_A =
    "aaaaaacccccccc" "dd--" "eeeeeeeeee" "gggggggg" "hh--" "iiiiiiiii-" "--" "jj" "kk-" "llllll" "----"
    "nnnnnn" "---" "oooooo" "--" "rrrrrr" "ssssssss" "tttt" "--" "uuuuuuuuuuuu" "ww" "yyy" "zzzzzz" "-";
// The tables are indexed by code point minus the block's start, so one letter too few would shift
// all later ones.
static_assert(LATIN1.size() == 0x40);
static_assert(LATIN_EXTENDED_A.size() == 0x80);

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::vector<std::string> parse_transfer_rings(std::string_view text) {
    std::vector<std::string> rings;
    std::unordered_set<std::string> seen;
    std::size_t start = 0;
    // The index runs one past the last character so that the end of the text closes the last ring;
    // that test comes first, before text[i] is read.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool cut = i == text.size() || text[i] == ';' || text[i] == ',' || text[i] == '\t' ||
                         text[i] == '\n' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f';
        if (!cut) continue;
        const std::string_view ring = trimmed(text.substr(start, i - start));
        start = i + 1;
        if (ring.empty()) continue;
        // Compared by the folded form but stored as typed: "A1; a1,B2" gives "A1" and "B2".
        if (seen.insert(clutch_analysis::fold_ring(ring)).second) rings.emplace_back(ring);
    }
    return rings;
}

std::string format_birth_month_year(std::string_view birth_date) {
    const std::string_view text = trimmed(birth_date);
    if (text.empty()) return "";
    // A valid date in one of the forms Y-M-D, D/M/Y, D-M-Y or Y/M/D (four-digit
    // year) gives exactly what this rule gives, so the rule alone serves.
    std::string slashed(text);
    for (char& ch : slashed)
        if (ch == '-') ch = '/';
    // The parts are views into slashed, which must stay unchanged while they are in use.
    std::vector<std::string_view> parts;
    std::string_view rest(slashed);
    for (;;) {
        const auto slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (parts.size() == 3) {
        const std::string_view month = parts[1];
        // A first part of four characters is the year, otherwise the last part is: "2024-3-15" and
        // "15/3/2024" both give "03/2024".
        const std::string_view year = characters(parts[0]) == 4 ? parts[0] : parts[2];
        if (all_digits(month) && all_digits(year)) {
            // Appended piece by piece: GCC 12 at -O3 flags `"0" + std::string` as an overlapping copy.
            std::string out;
            out.reserve(month.size() + year.size() + 2);
            if (month.size() < 2) out += '0';
            out += month;
            out += '/';
            out += year;
            return out;
        }
    }
    return std::string(text);
}

std::string format_sex_for_declaration(std::string_view sex) {
    const std::string_view code = trimmed(sex);
    if (code == "M" || code == "m") return "M";
    if (code == "F" || code == "f") return "F";
    return "";
}

std::string plain_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const auto* end = p + name.size();
    while (p < end) {
        const unsigned char c = *p;
        // Sequence length from the lead byte, 0 for a byte that cannot start a character. Such a
        // byte, or a sequence cut off by the end, is copied as it is and the loop moves on by one
        // byte.
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || end - p < len) {
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        // Each further byte adds six bits: "Ç" is C3 87, so 3 shifted by six plus 7 is C7, and
        // entry 7 of LATIN1 is "c".
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
        const auto* raw = reinterpret_cast<const char*>(p);
        p += len;

        if (cp >= 'A' && cp <= 'Z') {
            out += static_cast<char>(cp - 'A' + 'a');
        } else if (cp == 0xA0) {
            out += ' ';
        } else if (cp >= 0x300 && cp <= 0x36F) {
            // A combining accent written apart from its letter.
        } else if (cp >= 0xC0 && cp <= 0x17F) {
            const char base = cp <= 0xFF ? LATIN1[cp - 0xC0] : LATIN_EXTENDED_A[cp - 0x100];
            if (base != '-') {
                out += base;
            } else if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) {
                append_utf8(out, cp + 0x20);
            } else {
                out.append(raw, static_cast<std::size_t>(len));
            }
        } else {
            out.append(raw, static_cast<std::size_t>(len));
        }
    }
    return std::string(trimmed(out));
}

bool is_declaration_sheet_name(std::string_view name) {
    // A substring match, so "2 - Declaração" counts too.
    return plain_name(name).find("declaracao") != std::string::npos;
}

}  // namespace tavrelin::declaration
