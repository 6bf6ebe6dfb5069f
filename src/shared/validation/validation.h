#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Turn typed input into clean values; every refusal is a DomainError carrying
// the sentence the user sees.
namespace tavrelin::validation {

inline constexpr const char* INVALID_DATE = "Data inválida. Usa o formato AAAA-MM-DD.";

// Empty values (no value, empty text, zero, false) give empty text; anything
// else its text trimmed at both ends.
std::string clean_text(std::string_view value);
std::string clean_text(const char* value);
std::string clean_text(const std::string& value);
std::string clean_text(const std::optional<std::string>& value);
std::string clean_text(std::int64_t value);
std::string clean_text(int value);
std::string clean_text(double value);
std::string clean_text(bool value);

// Empty gives no value; a valid "YYYY-M-D" its date; anything else throws INVALID_DATE.
std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view value);
// Empty gives empty text; a valid date its zero-padded "YYYY-MM-DD".
std::string normalize_iso_date(std::string_view value);
// Required: "{label} é obrigatória." when empty, "{label} inválida. Usa o formato AAAA-MM-DD." when invalid.
std::string require_iso_date(std::string_view value, std::string_view label);
// "{end_label} não pode ser anterior a {start_label}." when end < start.
void ensure_date_order(std::string_view start, std::string_view end, std::string_view start_label,
                       std::string_view end_label);
// Empty gives the default; "{label} deve ser um número inteiro." for anything not
// a whole number (including one too large); "{label} deve ser superior a zero." for <= 0.
std::int64_t parse_positive_int(std::string_view value, std::string_view label, std::int64_t default_value);
// A product's duration typed as text: empty is no duration; "," is a decimal point;
// the whole part, at least 1. Refuses text that is no number.
std::optional<std::int64_t> parse_duration_days(std::string_view text);

std::string format_iso_date(const std::chrono::year_month_day& d);

}  // namespace tavrelin::validation
