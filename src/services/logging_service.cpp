/*
 * Sends the program's log lines to a main file, an error file and, on request, the console. Setup
 * builds the sinks, gives them their levels and a shared line layout, and only then hands them to
 * the loggers through set_sinks. Each file sink counts the bytes it has written and shifts its
 * numbered copies when the next line would pass the limit. Closing flushes first and then swaps in
 * an empty sink list.
 */
#include "services/logging_service.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <vector>

namespace tavrelin::logging {

namespace fs = std::filesystem;

namespace {

// The level's name in capitals, as the log format asks.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const char* name = "INFO";
        switch (msg.level) {
            case spdlog::level::trace: name = "TRACE"; break;
            case spdlog::level::debug: name = "DEBUG"; break;
            case spdlog::level::info: name = "INFO"; break;
            case spdlog::level::warn: name = "WARNING"; break;
            case spdlog::level::err: name = "ERROR"; break;
            case spdlog::level::critical: name = "CRITICAL"; break;
            default: break;
        }
        dest.append(name, name + std::strlen(name));
    }
    // A pattern formatter clones its custom flags when it is itself cloned, so this must return a
    // fresh, equivalent flag.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    // The flag is registered before set_pattern, which compiles the pattern and must already know
    // what `%*` means.
    f->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S | %* | %n | %v");
    return f;
}

// A size-limited log file whose full copies are kept as "<name>.1" to
// "<name>.<copies>", newest first.
class NumberedRotatingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    NumberedRotatingSink(fs::path path, std::size_t max_bytes, std::size_t copies)
        : path_(std::move(path)), max_bytes_(max_bytes), copies_(copies) {
        open(false);
    }
    ~NumberedRotatingSink() override {
        if (file_ != nullptr) std::fclose(file_);
    }

protected:
    // Runs with the base sink's mutex held, so size_ and file_ need no lock of their own.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        // With a limit of 1000 and 950 bytes written, a 50-byte line still fits but a 60-byte one
        // rotates first. An empty file never rotates, so a line longer than the limit is written
        // whole.
        if (size_ > 0 && size_ + line.size() > max_bytes_) rotate();
        if (file_ == nullptr) return;
        size_ += std::fwrite(line.data(), 1, line.size(), file_);
    }
    void flush_() override {
        if (file_ != nullptr) std::fflush(file_);
    }

private:
    fs::path copy_path(std::size_t n) const { return fs::path(path_.string() + "." + std::to_string(n)); }

    void open(bool truncate) {
        file_ = std::fopen(path_.c_str(), truncate ? "wb" : "ab");
        size_ = 0;
        if (file_ != nullptr && !truncate) {
            // Appending continues an earlier run's file, so its existing bytes count towards the
            // limit; an unreadable size counts as 0.
            std::error_code ec;
            const auto s = fs::file_size(path_, ec);
            size_ = ec ? 0 : static_cast<std::size_t>(s);
        }
    }

    void rotate() {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        std::error_code ec;
        if (copies_ > 0) {
            fs::remove(copy_path(copies_), ec);
            // Goes from the oldest down so no copy overwrites one not yet moved: with three
            // copies, .3 is removed, .2 becomes .3, .1 becomes .2, and the live file becomes .1.
            for (std::size_t n = copies_; n > 1; --n)
                if (fs::exists(copy_path(n - 1), ec)) fs::rename(copy_path(n - 1), copy_path(n), ec);
            fs::rename(path_, copy_path(1), ec);
        }
        // Truncates, so with zero copies the old content is simply discarded.
        open(true);
    }

    fs::path path_;
    std::size_t max_bytes_;
    std::size_t copies_;
    std::FILE* file_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

fs::path setup_logging(const fs::path& log_dir, bool console, const LogLimits& limits) {
    // Throws if the directory can't be created, before the current sinks are touched.
    fs::create_directories(log_dir);
    const fs::path main_log = log_dir / MAIN_LOG_NAME;
    const fs::path error_log = log_dir / ERROR_LOG_NAME;

    // Drop and close the old files first, so a second setup reopens them cleanly.
    set_sinks({});

    std::vector<spdlog::sink_ptr> sinks;
    auto main_sink = std::make_shared<NumberedRotatingSink>(main_log, limits.main_bytes, limits.main_copies);
    main_sink->set_level(spdlog::level::info);
    sinks.push_back(main_sink);
    if (console) {
        auto console_sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        console_sink->set_level(spdlog::level::info);
        sinks.push_back(console_sink);
    }
    auto error_sink = std::make_shared<NumberedRotatingSink>(error_log, limits.error_bytes, limits.error_copies);
    // Errors land in both files, since the main sink takes info and above.
    error_sink->set_level(spdlog::level::err);
    sinks.push_back(error_sink);
    // Each sink owns its formatter, hence a new one per sink.
    for (auto& s : sinks) s->set_formatter(make_formatter());

    set_sinks(sinks);
    // Anything logged through spdlog's own default logger lands here too.
    spdlog::set_default_logger(get("root"));
    get("services.logging_service")->info("Logging iniciado em {}", main_log.string());
    return main_log;
}

fs::path setup_logging(const config::Paths& paths) { return setup_logging(paths.log_dir(), !config::IS_INSTALLED); }

void close_logs() {
    flush();
    set_sinks({});
}

}  // namespace tavrelin::logging
