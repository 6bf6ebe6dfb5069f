/*
 * Checks the two startup steps of the launcher against temporary folders: preparing the data
 * directories, then building the context that holds the services. The first test varies the
 * installed flag and whether a database exists. The second creates a database with two species
 * before the context is built, then switches the current one to see whether a service follows.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_context.h"
#include "launcher/composition_root.h"
#include "repositories/collection_repository.h"
#include "services/bird_service.h"
#include "services/collection_service.h"
#include "support/safety_support.h"
#include "support/test_support.h"

namespace tavrelin::testing {
namespace {

namespace fs = std::filesystem;

TEST(CompositionRoot, TheSeedDatabaseIsCopiedOnlyWhenInstalledAndNoneExists) {
    // Each database holds a differently named bird, so the name read back tells which file is in
    // place.
    TempDir install;
    make_program_db(install.path() / "data" / "app.db", "Semente");

    TempDir dev;
    launcher::ensure_directories(dev.paths(), false, install.path());
    for (const auto& dir : {dev.paths().backup_dir(), dev.paths().photo_dir(), dev.paths().log_dir()})
        EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(dev.paths().db_path()));

    TempDir installed;
    launcher::ensure_directories(installed.paths(), true, install.path());
    EXPECT_EQ(bird_names(installed.paths().db_path()), std::vector<std::string>{"Semente"});

    // The installed flag is set and a seed is available, yet the user's own database must survive.
    TempDir kept;
    make_program_db(kept.paths().db_path(), "Própria");
    launcher::ensure_directories(kept.paths(), true, install.path());
    EXPECT_EQ(bird_names(kept.paths().db_path()), std::vector<std::string>{"Própria"});
}

TEST(CompositionRoot, BuildsEveryServiceWithTheFirstSpeciesCurrent) {
    TempDir dir;
    launcher::ensure_directories(dir.paths(), false, {});
    {
        DatabaseManager db(dir.paths().db_path());
        db.initialize();
        CollectionRepository species(db);
        species.create("Canários");
        species.create("Periquitos");
    }
    auto context = launcher::build_context(dir.paths());
    EXPECT_TRUE(context->expense_service && context->revenue_service && context->bird_service &&
                context->pair_service && context->clutch_service && context->collection_service &&
                context->backup_service && context->export_service && context->health_service);
    const auto species = context->collection_service->list_collections();
    ASSERT_EQ(species.size(), 2u);
    EXPECT_EQ(context->current_collection_id, species[0].id);

    // Species-scoped services read the current species at each call.
    BirdData bird;
    bird.name = "Sol";
    // The service already exists at this point, so one that had stored the id when it was built
    // would still use the first species.
    context->current_collection_id = species[1].id;
    EXPECT_EQ(context->bird_service->create_bird(bird).collection_id, species[1].id);
}

}  // namespace
}  // namespace tavrelin::testing
