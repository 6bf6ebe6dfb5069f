/*
 * Derives dates and time strings from a replaceable process-wide clock. Each derived value goes
 * through the virtual now(), so swapping the clock changes them together; the swap and the lookup
 * share one mutex.
 */
#include "core/clock.h"

#include <ctime>
#include <mutex>

namespace tavrelin {

namespace {
std::mutex g_mutex;
std::shared_ptr<Clock> g_clock = std::make_shared<SystemClock>();

std::string format(std::chrono::system_clock::time_point t, const char* pattern, bool utc) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    if (utc) gmtime_r(&tt, &tm);
    else localtime_r(&tt, &tm);
    char buf[128];
    // strftime returns 0 when the text and its terminator do not fit in 128 bytes, which gives an
    // empty string.
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}
}  // namespace

std::string Clock::today_local() const { return format(now(), "%Y-%m-%d", false); }
std::string Clock::now_local() const { return format(now(), "%Y-%m-%dT%H:%M:%S", false); }
std::string Clock::now_utc() const { return format(now(), "%Y-%m-%d %H:%M:%S", true); }
std::string Clock::format_local(const char* pattern) const { return format(now(), pattern, false); }

std::chrono::year_month_day Clock::today_ymd() const {
    const std::time_t tt = std::chrono::system_clock::to_time_t(now());
    std::tm tm{};
    localtime_r(&tt, &tm);
    // tm counts years from 1900 and months from 0: 124 and 0 become January 2024.
    return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

// The lock covers only the lookup; the reference does not keep the clock alive across a later
// set_clock.
const Clock& clock() {
    std::lock_guard lock(g_mutex);
    return *g_clock;
}

void set_clock(std::shared_ptr<Clock> c) {
    std::lock_guard lock(g_mutex);
    g_clock = c ? std::move(c) : std::make_shared<SystemClock>();
}

}  // namespace tavrelin
