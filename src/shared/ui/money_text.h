#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tavrelin::ui {

// The short Portuguese month names, "01" to "12".
inline constexpr std::array<std::string_view, 12> MONTH_NAMES{"Jan", "Fev", "Mar", "Abr", "Mai", "Jun",
                                                               "Jul", "Ago", "Set", "Out", "Nov", "Dez"};

// The name of a two-digit month ("03" gives "Mar"); empty for anything else.
std::string month_name(std::string_view two_digit_month);

// "€12.50", "€-3.00": the euro sign first, two decimals and a point whatever the locale.
QString money_euro_first(double amount);
// "12.50 €"; no value (an unreadable amount) gives "0.00 €".
QString money_euro_after(std::optional<double> amount);

}  // namespace tavrelin::ui
