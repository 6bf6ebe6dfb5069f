#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace tavrelin::logging {

// The named logger of a module ("core.database"); it writes to the sinks last
// installed with set_sinks, or nowhere before it.
std::shared_ptr<spdlog::logger> get(const std::string& module_name);

// Gives every logger, present and future, these sinks (INFO and above).
void set_sinks(const std::vector<spdlog::sink_ptr>& sinks);

// Messages of the window toolkit, routed into the log (logger "platform").
enum class PlatformMessage { debug, info, warning, critical, fatal };
void platform_message(PlatformMessage kind, const std::string& text);

// Flushes every sink; called before the program ends.
void flush();

}  // namespace tavrelin::logging
