/*
 * Works out the program's folders from the executable's place and, when installed, the local
 * application data folder. The getters compute their result on first use and keep it, so later
 * changes to the environment have no effect.
 */
#include "config/config.h"

#include "platform/platform.h"

namespace tavrelin::config {

namespace fs = std::filesystem;

namespace {
fs::path absolute_resolved(const fs::path& p) {
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist yet, as on a first start.
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::absolute(p) : r;
}
}  // namespace

fs::path resolve_install_dir(const fs::path& executable_dir) { return absolute_resolved(executable_dir); }

fs::path resolve_base_dir(bool installed, const fs::path& executable_dir, const fs::path& local_app_data_dir) {
    if (installed) return absolute_resolved(local_app_data_dir / APP_NAME);
    return absolute_resolved(executable_dir);
}

const fs::path& get_install_dir() {
    static const fs::path dir = resolve_install_dir(platform::executable_dir());
    return dir;
}

const fs::path& get_runtime_base_dir() {
    static const fs::path dir =
        resolve_base_dir(IS_INSTALLED, platform::executable_dir(), platform::local_app_data_dir());
    return dir;
}

const Paths& runtime_paths() {
    static const Paths paths{get_runtime_base_dir()};
    return paths;
}

}  // namespace tavrelin::config
