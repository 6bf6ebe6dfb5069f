/*
 * Reads, compares and writes the time stamps exchanged with the cloud. parse_cloud_time does the
 * strict reading and takes a stamp without zone as UTC; stamp_to_utc builds on it and moves the
 * local form to UTC, and stamp_for_cloud and is_cloud_newer work from that result. Everything is
 * held in whole seconds.
 */
#include "cloud/cloud_time.h"

#include <ctime>

#include "core/clock.h"
#include "shared/text/text.h"

namespace tavrelin::cloud {

namespace {

// Reads exactly n ASCII digits and refuses signs, blanks and text that is too short. On failure
// out may hold a partial number, so it counts only after true.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string cloud_now() {
    return format_utc(std::chrono::time_point_cast<std::chrono::seconds>(tavrelin::clock().now()));
}

std::optional<std::chrono::sys_seconds> parse_cloud_time(std::string_view raw) {
    using namespace std::chrono;
    const std::string_view s = text::trim_view(raw);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // The length test stands before s[4] and s[7] are read, so short text never causes a read past
    // the end.
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Refuses days the calendar lacks, such as 2026-02-30.
    if (!ymd.ok()) return std::nullopt;
    std::size_t i = 10;
    int offset_minutes = 0;
    if (i < s.size()) {
        if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
        // With i at 10, the hour is at 11 and 12, the colon at 13 and the minutes at 14 and 15,
        // which leaves i at 16.
        if (!digits(s, i + 1, 2, h) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, mi))
            return std::nullopt;
        i += 6;
        if (i < s.size() && s[i] == ':') {
            if (!digits(s, i + 1, 2, sec)) return std::nullopt;
            i += 3;
            if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
                std::size_t j = i + 1;
                while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
                if (j == i + 1) return std::nullopt;
                i = j;
            }
        }
        // Second 60 is let through for leap seconds; 23:59:60 becomes midnight of the next day.
        if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
        if (i < s.size()) {
            if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
                i += 1;
            } else if (s[i] == '+' || s[i] == '-') {
                int oh = 0, om = 0;
                // The minutes start one place later after a colon, so +02:30 and +0230 both give
                // 150; +02 alone is refused.
                const bool colon = i + 3 < s.size() && s[i + 3] == ':';
                if (!digits(s, i + 1, 2, oh) || !digits(s, i + (colon ? 4 : 3), 2, om)) return std::nullopt;
                const std::size_t end = i + (colon ? 6 : 5);
                if (end != s.size() || oh > 23 || om > 59) return std::nullopt;
                offset_minutes = (s[i] == '-' ? -1 : 1) * (oh * 60 + om);
                i = end;
            } else {
                return std::nullopt;
            }
        }
    }
    if (i != s.size()) return std::nullopt;
    // The offset is subtracted: 10:00 at +02:00 is 08:00 UTC.
    return sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} - minutes{offset_minutes};
}

std::optional<std::chrono::sys_seconds> parse_cloud_time(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // The explicit string_view selects the overload above; a plain std::string would convert to
    // either parameter and make the call ambiguous.
    return parse_cloud_time(std::string_view(*text));
}

namespace {

// Zone-less with a "T" between date and time: the repositories' local clock.
bool is_local_form(std::string_view s) {
    s = text::trim_view(s);
    if (s.size() < 11 || (s[10] != 'T' && s[10] != 't')) return false;
    // The search starts after the "T", so the hyphens of the date are not mistaken for an offset.
    const auto tail = s.substr(11);
    return tail.find_first_of("Zz+-") == std::string_view::npos;
}

}  // namespace

std::optional<std::chrono::sys_seconds> stamp_to_utc(std::string_view text) {
    auto t = parse_cloud_time(text);
    if (!t || !is_local_form(text)) return t;
    // Read as wall-clock time in the local zone; mktime applies the zone's rules for that date.
    const std::time_t as_if_utc = std::chrono::system_clock::to_time_t(*t);
    std::tm tm{};
    gmtime_r(&as_if_utc, &tm);
    // A negative value makes mktime work out itself whether summer time applied on that date.
    tm.tm_isdst = -1;
    const std::time_t real = std::mktime(&tm);
    // When mktime fails, the reading as UTC stands.
    if (real == static_cast<std::time_t>(-1)) return t;
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::from_time_t(real));
}

std::optional<std::chrono::sys_seconds> stamp_to_utc(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return stamp_to_utc(std::string_view(*text));
}

std::string format_utc(std::chrono::sys_seconds t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buf, n);
}

std::string stamp_for_cloud(const std::string& text) {
    const auto t = stamp_to_utc(std::string_view(text));
    return t ? format_utc(*t) : text;
}

bool is_cloud_newer(const std::optional<std::string>& cloud, const std::optional<std::string>& local) {
    const auto c = stamp_to_utc(cloud);
    const auto l = stamp_to_utc(local);
    if (!c) return false;
    // Equal seconds do not count as newer, even if the dropped fractions differed.
    return !l || *c > *l;
}

}  // namespace tavrelin::cloud
