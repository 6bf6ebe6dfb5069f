#pragma once

#include <filesystem>
#include <string>

namespace tavrelin::config {

inline constexpr const char* APP_NAME = "Tavrelin";
inline constexpr const char* WINDOW_TITLE = "Tavrelin";
inline constexpr const char* WINDOW_SIZE = "1180x760";
inline constexpr int WINDOW_WIDTH = 1180;
inline constexpr int WINDOW_HEIGHT = 760;

// Installed is fixed when the build is configured (CMake option TAVRELIN_INSTALLED).
inline constexpr bool IS_INSTALLED = TAVRELIN_INSTALLED != 0;

inline constexpr const char* UPDATE_CHECK_URL =
    "https://updates.tavrelin.example/tavrelin/raw/version.json";
inline constexpr const char* UPDATE_DOWNLOAD_FALLBACK_URL =
    "https://tavrelin.example/Tavrelin_Installer_v162.zip";
// The maker's web site, sent as the Referer of both update requests.
inline constexpr const char* UPDATE_REFERER_URL = "https://tavrelin.example/";
// The update settings file beside the program, written by the package, never by the program:
// it names the publisher's Ed25519 public key (member UPDATE_PUBLISHER_KEY_SETTING) and may
// replace the three addresses above (members "check_url", "fallback_url", "referer").
// Without a key no downloaded installer is ever started.
inline constexpr const char* UPDATE_SETTINGS_FILE = "update_settings.json";
inline constexpr const char* UPDATE_PUBLISHER_KEY_SETTING = "publisher_key";

// Every path the program writes to derives from one base folder, so tests can
// point the whole program at a temporary folder.
struct Paths {
    std::filesystem::path base_dir;

    std::filesystem::path data_dir() const { return base_dir / "data"; }
    std::filesystem::path db_path() const { return data_dir() / "app.db"; }
    std::filesystem::path backup_dir() const { return data_dir() / "backups"; }
    std::filesystem::path photo_dir() const { return data_dir() / "photos"; }
    std::filesystem::path log_dir() const { return data_dir() / "logs"; }
    std::filesystem::path exports_dir() const { return data_dir() / "exports"; }
    // Private (0700) working folder for database snapshots and extracted
    // backups; whatever a killed run left there is removed at the next start.
    std::filesystem::path temp_dir() const { return data_dir() / "tmp"; }
    // The cloud's state files.
    std::filesystem::path cloud_config_path() const { return data_dir() / "supabase_sync.json"; }
    std::filesystem::path cloud_session_path() const { return data_dir() / "supabase_session.json"; }
    std::filesystem::path cloud_saved_login_path() const { return data_dir() / "cloud_login_saved.json"; }
    std::filesystem::path cloud_sync_state_path() const { return data_dir() / "cloud_sync_state.json"; }
};

// How the folders are resolved, spelled out so it can be tested.
// installed: base = <local app data>/Tavrelin, install = the executable's folder.
// not installed: base = install = the executable's folder.
std::filesystem::path resolve_install_dir(const std::filesystem::path& executable_dir);
std::filesystem::path resolve_base_dir(bool installed, const std::filesystem::path& executable_dir,
                                       const std::filesystem::path& local_app_data_dir);

// Evaluated once per run from the running executable and the environment.
const std::filesystem::path& get_install_dir();
const std::filesystem::path& get_runtime_base_dir();
const Paths& runtime_paths();

}  // namespace tavrelin::config
