#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

namespace tavrelin::platform {

namespace fs = std::filesystem;

fs::path local_app_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return fs::path(xdg);
    const char* home = std::getenv("HOME");
    fs::path h = (home != nullptr && *home != '\0') ? fs::path(home) : fs::temp_directory_path();
    return h / ".local" / "share";
}

fs::path executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
}

fs::path executable_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

bool process_alive(long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

long current_pid() { return static_cast<long>(::getpid()); }

bool spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, owned.front().c_str(), nullptr, nullptr, argv.data(), environ);
    return rc == 0;
}

bool open_with_default_handler(const fs::path& path) { return spawn_detached("xdg-open", {path.string()}); }

}  // namespace tavrelin::platform
