/*
 * Turns typed text into dates, whole numbers and day counts, or throws a DomainError with a
 * sentence for the user. Each parser trims first and settles the empty case before it looks at the
 * format, so blank input never counts as malformed. The date functions share read_date, which
 * reports failure as no value and leaves the wording of the error to its caller.
 */
#include "shared/validation/validation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "core/domain_error.h"
#include "shared/text/text.h"

namespace tavrelin::validation {

namespace {


// False for empty text, so a lone "+" or "-" is refused once its sign has been removed.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Splits at the first two hyphens: "2024-2-9" gives 2024, 2 and 9. A third hyphen ends up in the
// day part and fails the digit check.
std::optional<std::chrono::year_month_day> read_date(const std::string& s) {
    const auto d1 = s.find('-');
    if (d1 == std::string::npos) return std::nullopt;
    const auto d2 = s.find('-', d1 + 1);
    if (d2 == std::string::npos) return std::nullopt;
    const std::string_view y(s.data(), d1);
    const std::string_view m(s.data() + d1 + 1, d2 - d1 - 1);
    const std::string_view d(s.data() + d2 + 1, s.size() - d2 - 1);
    if (y.size() != 4 || !all_digits(y)) return std::nullopt;
    if (m.empty() || m.size() > 2 || !all_digits(m)) return std::nullopt;
    if (d.empty() || d.size() > 2 || !all_digits(d)) return std::nullopt;
    int yi = 0;
    unsigned mi = 0, di = 0;
    // The results need no check: each part is known to be one to four digits, which cannot
    // overflow.
    std::from_chars(y.data(), y.data() + y.size(), yi);
    std::from_chars(m.data(), m.data() + m.size(), mi);
    std::from_chars(d.data(), d.data() + d.size(), di);
    // The calendar has no year 0; the date types downstream start at year 1.
    if (yi == 0) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{yi}, std::chrono::month{mi}, std::chrono::day{di}};
    // Refuses dates the calendar lacks, such as 2023-02-29 or month 13.
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

}  // namespace

std::string clean_text(std::string_view value) { return text::trim(value); }
std::string clean_text(const char* value) { return value == nullptr ? std::string() : text::trim(value); }
std::string clean_text(const std::string& value) { return text::trim(value); }
std::string clean_text(const std::optional<std::string>& value) { return value ? text::trim(*value) : std::string(); }
std::string clean_text(std::int64_t value) { return value == 0 ? std::string() : std::to_string(value); }
std::string clean_text(int value) { return clean_text(static_cast<std::int64_t>(value)); }
// Shortest text that reads back as the same double, with a point whatever the locale: 12.5 gives
// "12.5".
std::string clean_text(double value) { return value == 0.0 ? std::string() : fmt::format("{}", value); }
std::string clean_text(bool value) { return value ? "True" : std::string(); }

std::string format_iso_date(const std::chrono::year_month_day& d) {
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                       static_cast<unsigned>(d.day()));
}

std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view value) {
    const std::string s = text::trim(value);
    if (s.empty()) return std::nullopt;
    auto d = read_date(s);
    if (!d) throw DomainError(INVALID_DATE);
    return d;
}

std::string normalize_iso_date(std::string_view value) {
    auto d = parse_iso_date(value);
    return d ? format_iso_date(*d) : std::string();
}

// Reads the date itself rather than through parse_iso_date, so that both refusals can name the
// field.
std::string require_iso_date(std::string_view value, std::string_view label) {
    const std::string s = text::trim(value);
    if (s.empty()) throw DomainError(fmt::format("{} é obrigatória.", label));
    auto d = read_date(s);
    if (!d) throw DomainError(fmt::format("{} inválida. Usa o formato AAAA-MM-DD.", label));
    return format_iso_date(*d);
}

void ensure_date_order(std::string_view start, std::string_view end, std::string_view start_label,
                       std::string_view end_label) {
    const auto s = parse_iso_date(start);
    const auto e = parse_iso_date(end);
    // Equal dates pass, and an empty side leaves the order unchecked. A malformed side has already
    // thrown by now, even when the other is empty.
    if (s && e && *e < *s) throw DomainError(fmt::format("{} não pode ser anterior a {}.", end_label, start_label));
}

std::int64_t parse_positive_int(std::string_view value, std::string_view label, std::int64_t default_value) {
    const std::string s = text::trim(value);
    if (s.empty()) return default_value;
    const auto not_whole = [&] { return DomainError(fmt::format("{} deve ser um número inteiro.", label)); };
    std::string_view digits(s);
    bool negative = false;
    // from_chars takes no leading "+", so the sign is removed here and applied after reading. "-5"
    // is thus a whole number, refused for its sign and not its form.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!all_digits(digits)) throw not_whole();
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for the program's integer type is not a whole number it can hold.
    if (ec != std::errc() || p != digits.data() + digits.size()) throw not_whole();
    if (negative) n = -n;
    if (n <= 0) throw DomainError(fmt::format("{} deve ser superior a zero.", label));
    return n;
}

std::optional<std::int64_t> parse_duration_days(std::string_view text) {
    std::string s = text::trim(text);
    if (s.empty()) return std::nullopt;
    for (char& c : s)
        if (c == ',') c = '.';
    std::string_view digits(s);
    // from_chars would refuse the plus sign.
    if (digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars also reads "inf" and "nan", hence isfinite. The 9.0e18 bound keeps the cast below
    // within std::int64_t, whose limit is about 9.22e18.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value) ||
        std::fabs(value) >= 9.0e18)
        throw DomainError("A duração tem de ser um número de dias.");
    // "2,9" gives 2; "0,4" truncates to 0 and is raised to 1.
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(value)), 1);
}

}  // namespace tavrelin::validation
