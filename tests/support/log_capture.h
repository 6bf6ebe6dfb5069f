#pragma once

#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace tavrelin::testing {

// Collects what one named logger writes while it lives, so tests can check
// the program's log lines.
class LogCapture {
public:
    explicit LogCapture(const std::string& logger_name);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        std::string level;  // "info", "error", ...
        std::string text;
    };
    std::vector<Line> lines() const;
    // True when some line at that level contains the text.
    bool has(const std::string& level, const std::string& text) const;

    class Sink;

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace tavrelin::testing
