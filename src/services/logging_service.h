#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace tavrelin::logging {

inline constexpr const char* MAIN_LOG_NAME = "tavrelin.log";
inline constexpr const char* ERROR_LOG_NAME = "tavrelin_errors.log";
inline constexpr std::size_t MAIN_LOG_BYTES = 2'500'000;
inline constexpr std::size_t MAIN_LOG_COPIES = 8;
inline constexpr std::size_t ERROR_LOG_BYTES = 1'000'000;
inline constexpr std::size_t ERROR_LOG_COPIES = 5;

// Configures the main and error logs in log_dir (and the console when asked),
// replacing whatever sinks every logger had. Returns the main log's path.
std::filesystem::path setup_logging(const std::filesystem::path& log_dir, bool console);

// The named logger of a module ("core.database"); it writes to the sinks of
// the last setup_logging, or nowhere before it.
std::shared_ptr<spdlog::logger> get(const std::string& module_name);

// Flushes every sink; called before the program ends.
void flush();

}  // namespace tavrelin::logging
