#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "config/config.h"
#include "core/app_context.h"
#include "core/file_state.h"

namespace tavrelin::launcher {

// Creates the data folder with its backups, photos and logs folders. Installed, and with no
// database yet, copies the seed database from the folder "data" beside the program.
void ensure_directories(const config::Paths& paths, bool installed = config::IS_INSTALLED,
                        const std::filesystem::path& install_dir = config::get_install_dir());

// The composition root: the database (created or migrated, then tested), the bus, the
// repositories, the current species (the first one, if any) and every service.
// checked: the file as the preflight found it sound, so an unchanged file is not checked twice.
// before_checks: given the context's own backup service once the database is upgraded and
// optimised, before its checks (DatabaseManager::initialize).
// backup: the backup service the start made before the context (its ZIP already on its way),
// which becomes the context's; a new one when none is given.
std::unique_ptr<AppContext> build_context(
    const config::Paths& paths, const std::optional<CheckedFileState>& checked = std::nullopt,
    const std::function<void(BackupService& backup, bool quick_check_skipped)>& before_checks = {},
    std::shared_ptr<BackupService> backup = nullptr);

}  // namespace tavrelin::launcher
