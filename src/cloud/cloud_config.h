#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "cloud/cloud_files.h"
#include "config/config.h"

// The cloud switch and the backend's address and key (the file supabase_sync.json).
namespace tavrelin::cloud {

// Deployment settings: the backend's address and its publishable key (public by design).
inline constexpr const char* DEFAULT_URL = "https://tavrelin.supabase.co";
inline constexpr const char* DEFAULT_KEY = "sb_publishable_tavrelin_desktop";
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{12000};

// What every cloud operation needs besides the database and the session: the
// data folder (the cloud's files), the folder of the secret key (outside the
// data folder) and the time-out of each request.
struct CloudEnv {
    config::Paths paths;
    std::filesystem::path key_dir;
    std::chrono::milliseconds timeout = DEFAULT_TIMEOUT;

    // The program's own folders and the per-user key folder.
    static CloudEnv for_paths(const config::Paths& paths);
};

// false, null, 0, "", [] and {} are off; anything else is on.
bool json_truthy(const Json& value);

Json default_config();
// The defaults with the file's keys laid over them; a missing file is created
// with the defaults, a damaged one is logged and left alone.
Json load_config(const CloudEnv& env);
// Lays config over the defaults and writes the whole file; a write failure throws.
Json save_config(const CloudEnv& env, const Json& config);
Json set_enabled(const CloudEnv& env, bool enabled);
bool is_enabled(const CloudEnv& env);

// `url` (or the built-in address when empty) without a trailing "/"; `key` or the built-in key.
std::string effective_url(const Json& config);
std::string effective_key(const Json& config);

}  // namespace tavrelin::cloud
