/*
 * Prepares the data folders and then wires the program's objects together by hand. build_context()
 * opens the database, builds the repositories on it, picks the current species and hands these to
 * the services, which it stores in one AppContext. The order matters: the backup service exists
 * before the database is initialised, and the expense and revenue services exist before the bird
 * service that is given pointers to them.
 */
#include "launcher/composition_root.h"

#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "repositories/collection_repository.h"
#include "repositories/expense_repository.h"
#include "repositories/pair_repository.h"
#include "repositories/revenue_repository.h"
#include "services/backup_service.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/collection_service.h"
#include "services/expense_service.h"
#include "services/export_service.h"
#include "services/health_service.h"
#include "services/pair_service.h"
#include "services/revenue_service.h"
#include "platform/durable_file.h"

namespace tavrelin::launcher {

namespace fs = std::filesystem;

void ensure_directories(const config::Paths& paths, bool installed, const fs::path& install_dir) {
    // The breeder's records and personal data are for this user alone.
    platform::restrict_new_files();
    platform::create_private_dir(paths.data_dir());
    for (const auto& dir : {paths.backup_dir(), paths.photo_dir(), paths.log_dir()}) fs::create_directories(dir);
    // An existing database is never replaced by the seed; a program that is not installed starts
    // without one.
    if (!installed || fs::exists(paths.db_path())) return;
    const fs::path seed = install_dir / "data" / "app.db";
    if (fs::exists(seed))
        platform::copy_file_durably(seed, paths.db_path(), fs::path(paths.db_path().string() + ".seed"), true);
}

std::unique_ptr<AppContext> build_context(
    const config::Paths& paths, const std::optional<CheckedFileState>& checked,
    const std::function<void(BackupService& backup, bool quick_check_skipped)>& before_checks,
    std::shared_ptr<BackupService> backup) {
    auto db = std::make_shared<DatabaseManager>(paths.db_path());
    // Made first, so a backup started during the opening is the one the close and a restore wait for.
    if (!backup) backup = std::make_shared<BackupService>(*db, paths);
    db->initialize(checked, [&](bool quick_check_skipped) {
        if (before_checks) before_checks(*backup, quick_check_skipped);
    });
    auto bus = std::make_shared<EventBus>();

    BirdRepository bird_repository(*db);
    PairRepository pair_repository(*db);
    ClutchRepository clutch_repository(*db);
    CollectionRepository collection_repository(*db);
    ExpenseRepository expense_repository(*db);
    RevenueRepository revenue_repository(*db);

    std::optional<std::int64_t> current;
    // With no species stored the id stays empty; otherwise it is the first in whatever order
    // list_all() returns.
    if (const auto species = collection_repository.list_all(); !species.empty()) current = species.front().id;

    auto context = std::make_unique<AppContext>(db, bus);
    context->current_collection_id = current;
    // The services receive this getter rather than an id, because StartupSequence may still change
    // current_collection_id after they are built.
    const auto species = context->current_collection_getter();

    context->expense_service = std::make_shared<ExpenseService>(expense_repository, *bus, species);
    context->revenue_service = std::make_shared<RevenueService>(revenue_repository, *bus, species);
    // The two raw pointers carry no ownership. The context's shared pointers keep those services
    // alive, so they must not be replaced there while the bird service can still use them.
    context->bird_service = std::make_shared<BirdService>(bird_repository, *bus, species,
                                                          context->expense_service.get(),
                                                          context->revenue_service.get());
    context->pair_service = std::make_shared<PairService>(pair_repository, bird_repository, *bus, species);
    context->clutch_service =
        std::make_shared<ClutchService>(clutch_repository, pair_repository, bird_repository, *bus, species);
    context->collection_service = std::make_shared<CollectionService>(collection_repository, *bus);
    context->backup_service = backup;
    // The lambda holds the bare address of the context, which stays the same when the unique_ptr
    // is returned. It must not be called once the context is gone.
    context->export_service = std::make_shared<ExportService>([whole = context.get()] { return whole; });
    context->health_service = std::make_shared<HealthService>(*db, bus.get(), species);
    return context;
}

}  // namespace tavrelin::launcher
