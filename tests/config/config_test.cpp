/*
 * Checks where the program keeps its data and which folder it treats as its own, both installed
 * and not installed. The tests pass the mode flag and the executable's folder as arguments, while
 * the user's data folder comes from XDG_DATA_HOME and HOME, which EnvVar changes for the whole
 * process and puts back at the end of the scope. Expected paths are made canonical as well, so
 * they still compare equal when a temporary folder is reached through a link.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "config/config.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

// Sets (or, with no value, unsets) an environment variable until destroyed.
class EnvVar {
public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied before the change, because setenv or unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

fs::path resolved(const fs::path& p) { return fs::weakly_canonical(p); }

TEST(Config, InstalledKeepsEverythingUnderTheLocalApplicationDataFolder) {
    TempDir local, home, exe;
    EnvVar xdg("XDG_DATA_HOME", local.path().string());
    EnvVar h("HOME", home.path().string());
    const config::Paths p{config::resolve_base_dir(true, exe.path(), platform::local_app_data_dir())};
    EXPECT_EQ(p.base_dir, resolved(local.path()) / "Tavrelin");
    EXPECT_EQ(p.db_path(), resolved(local.path()) / "Tavrelin" / "data" / "app.db");
    EXPECT_EQ(p.backup_dir(), resolved(local.path()) / "Tavrelin" / "data" / "backups");
    EXPECT_EQ(p.log_dir(), resolved(local.path()) / "Tavrelin" / "data" / "logs");
    EXPECT_EQ(config::resolve_install_dir(exe.path()), resolved(exe.path()));
}

TEST(Config, InstalledWithoutTheDataVariableUsesTheHomeFolder) {
    TempDir home, exe;
    EnvVar h("HOME", home.path().string());
    const fs::path expected = resolved(home.path()) / ".local" / "share" / "Tavrelin" / "data" / "app.db";
    // Unset, empty and relative values all count as no value: the XDG rules accept only an
    // absolute path, so "rel/dir" falls back to .local/share under HOME.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("rel/dir")}) {
        EnvVar xdg("XDG_DATA_HOME", value);
        const config::Paths p{config::resolve_base_dir(true, exe.path(), platform::local_app_data_dir())};
        EXPECT_EQ(p.db_path(), expected) << value.value_or("<unset>");
    }
}

TEST(Config, NotInstalledKeepsTheDataBesideTheProgramWithLinksResolved) {
    TempDir local, program;
    EnvVar xdg("XDG_DATA_HOME", local.path().string());
    fs::create_directories(program.path() / "real");
    fs::create_directory_symlink(program.path() / "real", program.path() / "link");
    const fs::path exe_dir = program.path() / "link";
    // The link's target wins: the data goes to real/data/app.db, not link/data/app.db.
    const config::Paths p{config::resolve_base_dir(false, exe_dir, platform::local_app_data_dir())};
    EXPECT_EQ(p.db_path(), resolved(program.path()) / "real" / "data" / "app.db");
    EXPECT_EQ(config::resolve_install_dir(exe_dir), resolved(program.path()) / "real");
}

TEST(Config, ThisBuildResolvesItsFoldersFromItsOwnExecutable) {
    const fs::path exe_dir = platform::executable_dir();
    EXPECT_TRUE(fs::exists(exe_dir / "tavrelin_core_tests"));
    EXPECT_EQ(config::get_install_dir(), resolved(exe_dir));
    // An installed build takes its base from the user's data folder, so this comparison holds only
    // for the other kind.
    if (!config::IS_INSTALLED) {
        EXPECT_EQ(config::get_runtime_base_dir(), resolved(exe_dir));
    }
    EXPECT_EQ(config::runtime_paths().db_path(), config::get_runtime_base_dir() / "data" / "app.db");
    EXPECT_TRUE(config::get_runtime_base_dir().is_absolute());
}

}  // namespace
