/*
 * Records the messages of one named logger by adding an extra sink to it. The constructor attaches
 * the sink and the destructor takes it off again, while lines and has read what was stored in
 * between.
 */
#include "support/log_capture.h"

#include <algorithm>
#include <mutex>
#include <spdlog/sinks/base_sink.h>

#include "core/logger.h"

namespace tavrelin::testing {

// The spdlog base class holds mutex_ while it calls sink_it_, so sink_it_ must not lock it again.
// lines() takes the same mutex and returns a copy.
class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Line> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const auto level = spdlog::level::to_string_view(msg.level);
        lines_.push_back({std::string(level.data(), level.size()), std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Line> lines_;
};

LogCapture::LogCapture(const std::string& logger_name)
    : logger_(logging::get(logger_name)), sink_(std::make_shared<Sink>()) {
    logger_->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
    auto& sinks = logger_->sinks();
    // Matches by pointer, so the logger's other sinks stay in place.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<LogCapture::Line> LogCapture::lines() const { return sink_->lines(); }

bool LogCapture::has(const std::string& level, const std::string& text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const Line& l) { return l.level == level && l.text.find(text) != std::string::npos; });
}

}  // namespace tavrelin::testing
