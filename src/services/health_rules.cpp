/*
 * Pure functions that turn typed text into dates, statuses, lists and names, with no state between
 * calls. Two dates rest on one reader: safe_date never refuses but returns nothing for unreadable
 * text, and treatment_date_for_storage turns that nothing into an error for input about to be
 * saved. The status and duration rules use the tolerant reader, so an odd stored date does not
 * stop them.
 */
#include "services/health_rules.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/domain_error.h"
#include "shared/text/text.h"
#include "shared/validation/validation.h"

namespace tavrelin::health {

namespace {

using namespace std::chrono;


bool read_number(std::string_view part, std::size_t min_len, std::size_t max_len, unsigned& out) {
    // The digit check comes first because from_chars stops at the first foreign character and
    // still reports success: "12x" would read as 12. The length cap of the callers, four digits at
    // most, rules out overflow.
    if (part.size() < min_len || part.size() > max_len) return false;
    for (char c : part)
        if (c < '0' || c > '9') return false;
    return std::from_chars(part.data(), part.data() + part.size(), out).ec == std::errc();
}

std::optional<year_month_day> day_month_year(const std::string& s) {
    const auto s1 = s.find('/');
    if (s1 == std::string::npos) return std::nullopt;
    const auto s2 = s.find('/', s1 + 1);
    if (s2 == std::string::npos) return std::nullopt;
    const std::string_view all(s);
    unsigned d = 0, m = 0, y = 0;
    // Day and month take one or two digits, the year exactly four: "5/3/2024" reads, "5/3/24" does
    // not. A further slash ends up in the year part and is refused there.
    if (!read_number(all.substr(0, s1), 1, 2, d) || !read_number(all.substr(s1 + 1, s2 - s1 - 1), 1, 2, m) ||
        !read_number(all.substr(s2 + 1), 4, 4, y))
        return std::nullopt;
    const year_month_day ymd{year{static_cast<int>(y)}, month{m}, day{d}};
    // Catches dates that have the right form but do not exist, such as 31/02.
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

}  // namespace


bool is_closed_status(std::string_view status) {
    const std::string s = text::lower_latin1(text::trim(status));
    return s == "concluído" || s == "concluido" || s == "cancelado";
}

std::optional<year_month_day> safe_date(std::string_view text) {
    const std::string s = text::trim(text);
    if (s.empty()) return std::nullopt;
    // A slash settles the format: such text is not tried as year-month-day afterwards.
    if (s.find('/') != std::string::npos) return day_month_year(s);
    try {
        return validation::parse_iso_date(s);
    } catch (const DomainError&) {
        return std::nullopt;
    }
}

std::string treatment_date_for_storage(std::string_view text) {
    const std::string s = text::trim(text);
    if (s.empty()) return {};
    const auto d = safe_date(s);
    if (!d) throw DomainError(validation::INVALID_DATE);
    return validation::format_iso_date(*d);
}

std::string normalise_status_for_dates(std::string_view status, std::string_view start_date, bool schedule_enabled,
                                       const year_month_day& today) {
    const std::string s = text::trim(status);
    // The order of these tests is the rule: a closed status wins over any date, a future start
    // makes the treatment scheduled whatever was asked, and the schedule choice decides only when
    // no status was given.
    if (is_closed_status(s)) return s;
    const auto start = safe_date(start_date);
    if (start && *start > today) return STATUS_SCHEDULED;
    if (!s.empty()) return s;
    return schedule_enabled ? STATUS_SCHEDULED : STATUS_IN_PROGRESS;
}

std::int64_t duration_days_from_row(std::optional<std::int64_t> product_duration, std::string_view start_date,
                                    std::string_view end_date) {
    if (product_duration) return std::max<std::int64_t>(*product_duration, 1);
    const auto start = safe_date(start_date);
    const auto end = safe_date(end_date);
    // Both end days count: from the 1st to the 3rd is a difference of 2 and a duration of 3.
    if (start && end && *end >= *start) return (sys_days{*end} - sys_days{*start}).count() + 1;
    return 1;
}

std::string add_days(const year_month_day& date, std::int64_t days_to_add) {
    // Keeps the result a calendar date the program can write, whatever the duration.
    constexpr std::int64_t LIMIT = 3'000'000;
    const std::int64_t n = std::clamp<std::int64_t>(days_to_add, -LIMIT, LIMIT);
    return validation::format_iso_date(year_month_day{sys_days{date} + days{n}});
}

std::vector<std::string> split_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string piece;
    auto flush = [&] {
        std::string t = text::trim(piece);
        if (!t.empty()) out.push_back(text::lower_latin1(t));
        piece.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';' || c == '\n' || c == '\r') flush();
        else piece += c;
    }
    // The last piece has no separator after it, so it is flushed here. "A1; b2,,C3" gives "a1",
    // "b2", "c3".
    flush();
    return out;
}

std::string display_name(const std::optional<std::string>& name, const std::optional<std::string>& ring_number) {
    if (name) {
        std::string n = text::trim(*name);
        if (!n.empty()) return n;
    }
    // A ring is returned as stored, unlike the name, which is trimmed.
    if (ring_number && !text::trim(*ring_number).empty()) return *ring_number;
    return BIRD_WITHOUT_NAME;
}

bool is_inactive_status(std::string_view status) {
    // Beginnings of words, looked for anywhere in the text, so that gender and ending do not
    // matter: "vend" finds both "Vendido" and "Vendida".
    static constexpr std::array<std::string_view, 5> WORDS = {"vend", "falec", "arquivo", "hist", "transfer"};
    const std::string s = text::lower_latin1(status);
    for (auto w : WORDS)
        if (s.find(w) != std::string::npos) return true;
    return false;
}

std::string folded_status_sql(const std::string& column) {
    // SQLite's lower() changes only ASCII letters: "CONCLUÍDO" becomes "concluÍdo", and the
    // replace makes it "concluído". The column goes into the SQL unescaped.
    return "replace(lower(COALESCE(" + column + ", '')), 'Í', 'í')";
}

}  // namespace tavrelin::health
