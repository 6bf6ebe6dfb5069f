#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/config.h"

// The update check against the hosted manifest and the installer's download. No window and no
// database: the window runs these on worker threads and shows their outcome.
namespace tavrelin::update {

// What the manifest offers, each text trimmed. `signature` is the detached Ed25519 signature
// (base64) of the exact package at `download_url`.
struct UpdateInfo {
    std::string version;
    std::string download_url;
    std::string notes;
    std::string signature;
};

struct UpdateSettings {
    std::string check_url = config::UPDATE_CHECK_URL;
    std::string fallback_url = config::UPDATE_DOWNLOAD_FALLBACK_URL;
    std::string referer = config::UPDATE_REFERER_URL;
    // The publisher's Ed25519 public key; empty: nothing downloaded is ever started.
    std::string publisher_key;
    std::chrono::milliseconds check_timeout{10000};
    std::chrono::milliseconds download_timeout{90000};
    std::uint64_t max_manifest_bytes = 1U << 20;
    std::uint64_t max_download_bytes = 512ULL << 20;
    std::uint64_t max_unpacked_bytes = 1ULL << 30;
    // Where the attempt's private folder is made; empty: the system's temporary folder.
    std::filesystem::path temp_root;
};

// The settings with the members of the update settings file over the built-in values; a
// missing or unreadable file gives the built-in values and no key.
UpdateSettings load_update_settings(const std::filesystem::path& settings_file);
// The file beside the program.
std::filesystem::path default_settings_file();

std::array<long long, 3> _parse_version(std::string_view version);
bool _is_newer(std::string_view remote_version, std::string_view local_version);
// The manifest address with the "t" parameter that keeps caches out.
std::string manifest_address(const std::string& check_url, std::int64_t epoch_seconds);

// No value when there is no usable manifest (every reason logged).
std::optional<UpdateInfo> fetch_update_info(const UpdateSettings& settings, const std::string& local_version);

// A failed download or check, its text shown to the user.
class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Downloads the package into a new private folder, checks its signature and finds the
// installer in it; returns the installer's path. Throws UpdateError, and then leaves
// nothing of the attempt on the disk.
std::filesystem::path _download_installer(const UpdateSettings& settings, const UpdateInfo& info);
// Removes the attempt's private folder that holds this installer (made under
// `temp_root`, the settings' own): a package whose installer is not started is not kept.
void discard_download(const std::filesystem::path& installer, const std::filesystem::path& temp_root);

// The two process-wide flags. `begin_check` is false (and logs why) while a check runs or once
// a newer version was offered.
bool begin_check();
void end_check();
void mark_offered();
bool offered();
void reset_flags_for_tests();

}  // namespace tavrelin::update
