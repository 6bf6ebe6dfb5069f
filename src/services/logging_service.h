#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "config/config.h"
#include "core/logger.h"

namespace tavrelin::logging {

inline constexpr const char* MAIN_LOG_NAME = "tavrelin.log";
inline constexpr const char* ERROR_LOG_NAME = "tavrelin_errors.log";
inline constexpr std::size_t MAIN_LOG_BYTES = 2'500'000;
inline constexpr std::size_t MAIN_LOG_COPIES = 8;
inline constexpr std::size_t ERROR_LOG_BYTES = 1'000'000;
inline constexpr std::size_t ERROR_LOG_COPIES = 5;

// Size limits of the two logs; a full log is renamed "<name>.1" (older copies
// move up to "<name>.<copies>", the oldest is dropped) and started afresh.
struct LogLimits {
    std::size_t main_bytes = MAIN_LOG_BYTES;
    std::size_t main_copies = MAIN_LOG_COPIES;
    std::size_t error_bytes = ERROR_LOG_BYTES;
    std::size_t error_copies = ERROR_LOG_COPIES;
};

// Configures the main log (INFO and above), the console when asked (INFO and
// above) and the error log (ERROR and above) in log_dir, replacing whatever
// sinks every logger had. Line: "time | LEVEL | logger | message". Returns the
// main log's path.
std::filesystem::path setup_logging(const std::filesystem::path& log_dir, bool console,
                                    const LogLimits& limits = LogLimits{});
// The program's own logs folder; the console too when not running installed.
std::filesystem::path setup_logging(const config::Paths& paths);

// Flushes and closes the log files; loggers write nowhere until the next setup_logging.
void close_logs();

}  // namespace tavrelin::logging
