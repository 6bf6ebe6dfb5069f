/*
 * Formats amounts and month labels as short text without consulting the machine's locale.
 */
#include "shared/ui/money_text.h"

#include <fmt/format.h>

namespace tavrelin::ui {

std::string month_name(std::string_view two_digit_month) {
    // Both characters are checked before the arithmetic, so "3" and "1x" give an empty name; "19"
    // passes here and is stopped by the range check below.
    if (two_digit_month.size() != 2 || two_digit_month[0] < '0' || two_digit_month[0] > '1' ||
        two_digit_month[1] < '0' || two_digit_month[1] > '9')
        return {};
    const int m = (two_digit_month[0] - '0') * 10 + (two_digit_month[1] - '0');
    if (m < 1 || m > 12) return {};
    return std::string(MONTH_NAMES[static_cast<std::size_t>(m - 1)]);
}

QString money_euro_first(double amount) { return QString::fromStdString(fmt::format("€{:.2f}", amount)); }

QString money_euro_after(std::optional<double> amount) {
    return QString::fromStdString(fmt::format("{:.2f} €", amount.value_or(0.0)));
}

}  // namespace tavrelin::ui
