/*
 * Reads amounts of money given as text or as numbers. Text is cleaned, parsed whole as a decimal
 * and then, like a number, checked against a limit and rounded to cents; a step that fails gives
 * no value.
 */
#include "shared/validation/money_input.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "shared/validation/validation.h"

namespace tavrelin {

namespace money {

std::string clean_amount_text(const std::string& text) {
    static const std::string EURO = "\xE2\x82\xAC";  // U+20AC
    std::string s = validation::clean_text(text);
    std::string out;
    out.reserve(s.size());
    // Here "1 234,50 €" becomes "1234.50". A comma turns into a point, so "1.234,50" gives
    // "1.234.50", which read_decimal refuses.
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, EURO.size(), EURO) == 0) {
            i += EURO.size();
        } else if (s[i] == ' ') {
            ++i;
        } else {
            out += s[i] == ',' ? '.' : s[i];
            ++i;
        }
    }
    return out;
}

std::optional<double> read_decimal(const std::string& text) {
    std::string_view s(text);
    // from_chars takes no leading "+"; a sign after it ("+-1") stays unreadable.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The whole text must be used up: "12abc" stops after 12 and is refused.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // from_chars reads "nan" and "inf"; they are no amount.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Goes through decimal text, so the stored binary value decides: 2.675 lies just below the half
// and gives 2.67.
double round2(double value) {
    const std::string text = fmt::format("{:.2f}", value);
    double out = value;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}  // namespace money

// A number is never empty, not even 0, while text of only spaces and euro signs is.
bool MoneyInput::empty() const {
    if (std::holds_alternative<std::monostate>(value_)) return true;
    if (const auto* text = std::get_if<std::string>(&value_)) return money::clean_amount_text(*text).empty();
    return false;
}

std::optional<double> MoneyInput::read() const {
    std::optional<double> value;
    if (const auto* number = std::get_if<double>(&value_)) value = *number;
    else if (const auto* text = std::get_if<std::string>(&value_))
        value = money::read_decimal(money::clean_amount_text(*text));
    // An amount equal to the limit passes, with either sign; the test comes before rounding.
    if (!value || !std::isfinite(*value) || std::fabs(*value) > MAX_AMOUNT) return std::nullopt;
    return money::round2(*value);
}

}  // namespace tavrelin
