#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace tavrelin {

// An amount as a caller has it: the text of a form field ("12,5 €", "1 234,56")
// or a number taken from a stored record. Default-constructed it is empty, like
// a field left out.
class MoneyInput {
public:
    MoneyInput() = default;
    MoneyInput(std::string text) : value_(std::move(text)) {}
    MoneyInput(const char* text) : value_(std::string(text ? text : "")) {}
    template <class N>
        requires(std::is_arithmetic_v<N> && !std::is_same_v<N, bool>)
    MoneyInput(N number) : value_(static_cast<double>(number)) {}
    MoneyInput(std::optional<double> number) {
        if (number) value_ = *number;
    }

    // Nothing typed: no value, or a text that is blank once "€" and spaces are gone.
    bool empty() const;
    // The amount rounded to two decimals; no value when it is empty, does not
    // read as a finite decimal number ("abc", "nan", "inf", "1e999") or lies
    // beyond MAX_AMOUNT either way.
    std::optional<double> read() const;

    // No aviary's entry comes near it; a year's total of such amounts stays finite.
    static constexpr double MAX_AMOUNT = 1'000'000'000.0;

private:
    std::variant<std::monostate, std::string, double> value_;
};

namespace money {

// The text as an amount is read: trimmed, every "€" and every space removed,
// "," taken as the decimal point.
std::string clean_amount_text(const std::string& text);
// A finite decimal number written in plain C notation (an optional sign, digits
// with an optional point and exponent), independent of the process locale.
std::optional<double> read_decimal(const std::string& text);
// Rounded to two decimals as the decimal text of the value would be.
double round2(double value);

}  // namespace money

}  // namespace tavrelin
