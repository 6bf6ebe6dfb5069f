#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelin::ui {

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    bool operator==(const CalendarDate&) const = default;
};

inline constexpr int MIN_CALENDAR_YEAR = 1;
inline constexpr int MAX_CALENDAR_YEAR = 9999;

// The weeks (Monday first) that hold at least one day of the month; 0 marks a cell of another month.
std::vector<std::array<int, 7>> month_weeks(int year, int month);
int days_in_month(int year, int month);

// The date a calendar opens on: `text` read as year-month-day (blanks round it ignored, one or
// two digits for month and day); `today` when it is empty or no valid date.
CalendarDate parse_start_date(std::string_view text, const CalendarDate& today);

// "YYYY-MM-DD".
std::string format_iso_date(int year, int month, int day);

// The month before and after (January ↔ December of the neighbouring year); the day is kept.
CalendarDate previous_month(const CalendarDate& d);
CalendarDate next_month(const CalendarDate& d);

}  // namespace tavrelin::ui
