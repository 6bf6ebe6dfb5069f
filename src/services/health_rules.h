#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small rules of the health records that need no database: status words,
// date reading, text lists and bird names.
namespace tavrelin::health {

inline constexpr const char* STATUS_SCHEDULED = "Agendado";
inline constexpr const char* STATUS_IN_PROGRESS = "Em curso";
inline constexpr const char* STATUS_COMPLETED = "Concluído";
inline constexpr const char* STATUS_CANCELLED = "Cancelado";

inline constexpr const char* BIRD_WITHOUT_NAME = "Ave sem nome";
inline constexpr const char* REASON_SEPARATOR = " • ";

// "Concluído" (also without its accent) or "Cancelado", in any case.
bool is_closed_status(std::string_view status);

// A date typed as year-month-day or day/month/year; any other text is no date.
std::optional<std::chrono::year_month_day> safe_date(std::string_view text);

// The stored form of a treatment date: empty stays empty, a readable date
// becomes "YYYY-MM-DD", anything else is refused with the invalid-date sentence.
std::string treatment_date_for_storage(std::string_view text);

// The status a treatment takes from the status asked for, its start date and
// the schedule choice, on the local date `today`.
std::string normalise_status_for_dates(std::string_view status, std::string_view start_date, bool schedule_enabled,
                                       const std::chrono::year_month_day& today);

// Days a restarted treatment lasts: the product's default duration (at least 1),
// else the stored span when both dates read and the end is not before the start,
// else 1.
std::int64_t duration_days_from_row(std::optional<std::int64_t> product_duration, std::string_view start_date,
                                    std::string_view end_date);

// `date` plus `days`, as "YYYY-MM-DD".
std::string add_days(const std::chrono::year_month_day& date, std::int64_t days);

// Cage or ring list: line breaks and ";" separate like ","; pieces trimmed,
// empties dropped, folded to lower case.
std::vector<std::string> split_tokens(std::string_view text);

// The bird's name when not blank, else its ring, else "Ave sem nome".
std::string display_name(const std::optional<std::string>& name, const std::optional<std::string>& ring_number);

// A sold, dead, archived, historical or transferred bird.
bool is_inactive_status(std::string_view status);

// SQL expression of a status column in lower case, the accented capital of
// "CONCLUÍDO" folded too; NULL reads as empty. `column` is the program's own name.
std::string folded_status_sql(const std::string& column);

}  // namespace tavrelin::health
