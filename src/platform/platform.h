#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The operating-system facilities the program needs, behind one small layer.
namespace tavrelin::platform {

// The per-user local application-data folder: XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path local_app_data_dir();

// The folder holding the running executable, links resolved.
std::filesystem::path executable_dir();

// The running executable's full path, links resolved.
std::filesystem::path executable_path();

// True while a process with this id exists (EPERM counts as alive).
bool process_alive(long pid);

// This process's id.
long current_pid();

// Opens a file or folder with the desktop's default handler, without a shell.
// Returns false when the handler could not be started.
bool open_with_default_handler(const std::filesystem::path& path);

// Starts a program directly (posix_spawn, never through a shell). Returns false on failure.
bool spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// The outcome of an installer's signature check; only `verified` may be started.
enum class SignatureCheck { verified, no_key, bad_key, no_signature, bad_signature, unreadable };

// Checks a detached Ed25519 signature (base64, or 128 hex digits) over the whole file against
// the publisher's public key (64 hex digits, or base64). A file larger than `max_bytes` is
// unreadable.
SignatureCheck verify_installer_signature(const std::filesystem::path& file, const std::string& signature,
                                          const std::string& publisher_key, std::uint64_t max_bytes);

// Makes the installer executable by its owner alone and starts it directly, with no arguments.
bool start_installer(const std::filesystem::path& path);

}  // namespace tavrelin::platform
