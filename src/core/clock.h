#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tavrelin {

// The one source of "today" and "now". Tests replace it with a frozen clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the epoch.
    virtual std::chrono::system_clock::time_point now() const = 0;

    // Local calendar date "YYYY-MM-DD".
    std::string today_local() const;
    // Local time to the second "YYYY-MM-DDTHH:MM:SS".
    std::string now_local() const;
    // UTC time to the second "YYYY-MM-DD HH:MM:SS".
    std::string now_utc() const;
    // Local time formatted with a strftime pattern.
    std::string format_local(const char* pattern) const;
    std::chrono::year_month_day today_ymd() const;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

// Fixed at a time point until moved.
class FixedClock final : public Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point t) : t_(t) {}
    std::chrono::system_clock::time_point now() const override { return t_; }
    void set(std::chrono::system_clock::time_point t) { t_ = t; }
    void advance(std::chrono::seconds s) { t_ += s; }

private:
    std::chrono::system_clock::time_point t_;
};

const Clock& clock();
// Replaces the process clock; nullptr restores the system clock.
void set_clock(std::shared_ptr<Clock> c);

}  // namespace tavrelin
