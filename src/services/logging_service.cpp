#include "services/logging_service.h"

#include <cstring>
#include <mutex>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <vector>

namespace tavrelin::logging {

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::vector<spdlog::sink_ptr> g_sinks;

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
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    f->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S | %* | %n | %v");
    return f;
}

}  // namespace

fs::path setup_logging(const fs::path& log_dir, bool console) {
    fs::create_directories(log_dir);
    const fs::path main_log = log_dir / MAIN_LOG_NAME;
    const fs::path error_log = log_dir / ERROR_LOG_NAME;

    std::vector<spdlog::sink_ptr> sinks;
    auto main_sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(main_log.string(), MAIN_LOG_BYTES,
                                                                            MAIN_LOG_COPIES);
    main_sink->set_level(spdlog::level::info);
    sinks.push_back(main_sink);
    auto error_sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(error_log.string(), ERROR_LOG_BYTES,
                                                                             ERROR_LOG_COPIES);
    error_sink->set_level(spdlog::level::err);
    sinks.push_back(error_sink);
    if (console) {
        auto console_sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        console_sink->set_level(spdlog::level::info);
        sinks.push_back(console_sink);
    }
    for (auto& s : sinks) s->set_formatter(make_formatter());

    {
        std::lock_guard lock(g_mutex);
        g_sinks = sinks;
        spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
            l->sinks() = g_sinks;
            l->set_level(spdlog::level::info);
            l->flush_on(spdlog::level::info);
        });
    }
    get("services.logging_service")->info("Logging iniciado em {}", main_log.string());
    return main_log;
}

std::shared_ptr<spdlog::logger> get(const std::string& module_name) {
    std::lock_guard lock(g_mutex);
    if (auto existing = spdlog::get(module_name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(module_name, g_sinks.begin(), g_sinks.end());
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    spdlog::register_logger(logger);
    return logger;
}

void flush() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
}

}  // namespace tavrelin::logging
