/*
 * Hands out named loggers that share one list of sinks. The mutex keeps that list and the
 * lookup-then-register step consistent between threads.
 */
#include "core/logger.h"

#include <mutex>

namespace tavrelin::logging {

namespace {

std::mutex g_mutex;
std::vector<spdlog::sink_ptr> g_sinks;

}  // namespace

void set_sinks(const std::vector<spdlog::sink_ptr>& sinks) {
    std::lock_guard lock(g_mutex);
    g_sinks = sinks;
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
        // Loggers handed out earlier are the same shared objects, so their holders get the new
        // sinks too.
        l->sinks() = g_sinks;
        l->set_level(spdlog::level::info);
        l->flush_on(spdlog::level::info);
    });
}

std::shared_ptr<spdlog::logger> get(const std::string& module_name) {
    std::lock_guard lock(g_mutex);
    // spdlog refuses a second logger under a registered name, so the existing one is returned
    // first.
    if (auto existing = spdlog::get(module_name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(module_name, g_sinks.begin(), g_sinks.end());
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    spdlog::register_logger(logger);
    return logger;
}

void platform_message(PlatformMessage kind, const std::string& text) {
    auto logger = get("platform");
    switch (kind) {
        // The text goes in as an argument, so braces inside it are not read as format fields.
        case PlatformMessage::debug: logger->debug("{}", text); break;
        case PlatformMessage::info: logger->info("{}", text); break;
        case PlatformMessage::warning: logger->warn("{}", text); break;
        case PlatformMessage::critical: logger->error("{}", text); break;
        case PlatformMessage::fatal: logger->critical("{}", text); break;
    }
}

void flush() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
}

}  // namespace tavrelin::logging
