/*
 * Does the date arithmetic of a calendar without keeping state: it lays a month out in weeks,
 * reads and writes ISO dates and steps from month to month. The grid functions expect a month from
 * 1 to 12 and do not check it, whereas parsed text is validated first.
 */
#include "shared/ui/month_grid.h"

#include <fmt/format.h>

#include <chrono>
#include <regex>

namespace tavrelin::ui {

namespace chr = std::chrono;

int days_in_month(int year, int month) {
    const chr::year_month_day_last last{chr::year{year} / chr::month{static_cast<unsigned>(month)} / chr::last};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

// May 2024 starts on a Wednesday, so lead is 2 and the first row is 0, 0, 1, 2, 3, 4, 5; its 31
// days fill five rows, the last being 27 to 31 and two zeros.
std::vector<std::array<int, 7>> month_weeks(int year, int month) {
    const chr::year_month_day first{chr::year{year}, chr::month{static_cast<unsigned>(month)}, chr::day{1}};
    // iso_encoding: Monday = 1 … Sunday = 7.
    const int lead = static_cast<int>(chr::weekday{chr::sys_days{first}}.iso_encoding()) - 1;
    const int days = days_in_month(year, month);
    std::vector<std::array<int, 7>> weeks;
    std::array<int, 7> week{};
    int column = lead;
    for (int d = 1; d <= days; ++d) {
        week[static_cast<std::size_t>(column)] = d;
        if (++column == 7) {
            weeks.push_back(week);
            week = {};
            column = 0;
        }
    }
    // A month that ends on a Sunday has already stored its last row; without this test a row of
    // zeros would follow.
    if (column != 0) weeks.push_back(week);
    return weeks;
}

CalendarDate parse_start_date(std::string_view text, const CalendarDate& today) {
    static const std::regex pattern(R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*$)");
    std::cmatch m;
    if (!std::regex_match(text.data(), text.data() + text.size(), m, pattern)) return today;
    // The pattern admits at most four digits, so stoi can neither fail nor overflow.
    const int y = std::stoi(m[1].str());
    const int mo = std::stoi(m[2].str());
    const int d = std::stoi(m[3].str());
    const chr::year_month_day ymd{chr::year{y}, chr::month{static_cast<unsigned>(mo)},
                                  chr::day{static_cast<unsigned>(d)}};
    // ok() rejects days that fit the pattern but do not exist, such as 2023-02-30; year 0000 is
    // valid to chrono and needs its own test.
    if (y < MIN_CALENDAR_YEAR || !ymd.ok()) return today;
    return {y, mo, d};
}

std::string format_iso_date(int year, int month, int day) { return fmt::format("{:04}-{:02}-{:02}", year, month, day); }

// The day is not checked against the new month: 31 March gives day 31 of February. January of the
// first year is returned unchanged.
CalendarDate previous_month(const CalendarDate& d) {
    if (d.month > 1) return {d.year, d.month - 1, d.day};
    if (d.year <= MIN_CALENDAR_YEAR) return d;
    return {d.year - 1, 12, d.day};
}

CalendarDate next_month(const CalendarDate& d) {
    if (d.month < 12) return {d.year, d.month + 1, d.day};
    if (d.year >= MAX_CALENDAR_YEAR) return d;
    return {d.year + 1, 1, d.day};
}

}  // namespace tavrelin::ui
