// Renders the main window, the first-run screen and the species prompts to PNG files over a
// generated demo aviary, with whatever platform Qt is given (the script uses "offscreen").
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "launcher/composition_root.h"
#include "launcher/startup_sequence.h"
#include "services/bird_service.h"
#include "services/collection_service.h"
#include "services/logging_service.h"
#include "shared/ui/toolkit_language.h"
#include "shared/ui/window_state_store.h"
#include "shell/first_run_screen.h"
#include "shell/main_window.h"
#include "shot_kit.h"
#include "update/update_checker.h"

namespace fs = std::filesystem;
using namespace tavrelin;

using namespace shots;

namespace {

// Creates throwaway data folders, starts the application on them and saves pictures of what it
// shows. Three starts are made: a demo aviary filled by the registered sets, an empty
// installation, and one whose database file is damaged. The usual event loop is replaced by a
// function that takes the pictures and closes the window, so each start ends by itself. For the
// aviary, all seeds run before the window exists, and the sets then take their pictures in turn in
// that one window. The data folders are deleted at the end and the pictures are kept.
fs::path make_temp_dir(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("tavrelin_" + tag + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Must run before the window is built, so that the start finds a stored geometry and the pictures
// come out at 1180 by 760 each time.
void write_window_state(const config::Paths& paths) {
    ui::WindowStateStore(ui::WindowStateStore::path_for(paths))
        .store("main_window", {{"state", "normal"}, {"geometry", "1180x760+0+0"}});
}

// The context is local and is destroyed on return, so the later start opens the same data folder
// with a context of its own.
void make_demo_aviary(const config::Paths& paths) {
    launcher::ensure_directories(paths, false, {});
    auto context = launcher::build_context(paths);
    auto& species = *context->collection_service;
    const Collection canaries = species.create_collection("Canários");
    species.create_collection("Periquitos");
    species.create_collection("Agapornis");
    // Must be set before the birds are added, because create_bird takes no collection. The seeds
    // below also rely on it, so a seed that changes it has to put it back.
    context->current_collection_id = canaries.id;
    const std::vector<BirdData> birds{
        demo_bird("Sol", "PT-2025-001", "M", "Amarelo intenso"), demo_bird("Lua", "PT-2025-002", "F", "Branco dominante"),
        demo_bird("Trigo", "PT-2025-003", "M", "Canela"),        demo_bird("Mel", "PT-2025-004", "F", "Ágata"),
        demo_bird("Brisa", "PT-2025-005", "F", "Isabel"),        demo_bird("Faísca", "PT-2025-006", "M", "Vermelho mosaico"),
        demo_bird("Pinha", "PT-2025-007", "U", "Verde"),         demo_bird("Cacau", "PT-2024-011", "M", "Castanho", "2025-04-12", "A1", "Retida"),
    };
    for (const auto& b : birds) context->bird_service->create_bird(b);
    // The seeds share one context and run in the order of the list, so a set can build on what
    // earlier ones stored.
    for (const auto& set : shots::all())
        if (set.seed) set.seed(*context);
}

int run_with_window(const config::Paths& paths, const std::function<void(ui::MainWindow&)>& shots) {
    launcher::StartupSequence startup(paths);
    // The replacement runs where the event loop would, when the startup has already built the
    // window. After the pictures it closes the window and returns, and the startup goes on to its
    // end.
    startup.replace_step(launcher::StartupSequence::EVENT_LOOP, [&] {
        settle(200);
        shots(*startup.window());
        startup.window()->close();
    });
    startup.replace_step(launcher::StartupSequence::EXCEPTION_HOOKS, [] {});
    return startup.run();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::install_portuguese_translations(app);
    // Windows built here never ask the update host.
    update::mark_offered();
    try {
        // Without an argument the pictures go to a new temporary folder, whose path is printed at
        // the end so that it can be found.
        const fs::path out = argc > 1 ? fs::path(argv[1]) : make_temp_dir("screenshots");
        fs::create_directories(out);

        // A demo aviary: the window on "Geral", on a species tab, and the species prompts.
        const config::Paths aviary{make_temp_dir("demo_aviary")};
        make_demo_aviary(aviary);
        write_window_state(aviary);
        run_with_window(aviary, [&](ui::MainWindow& w) {
            save(w.grab().toImage(), out, "01_main_geral.png");
            // Index 0 is "Geral", so index 1 is the first species tab.
            w.tab_bar()->setCurrentIndex(1);
            settle();
            save(w.grab().toImage(), out, "02_main_species_dashboard.png");
            w.show_module("birds");
            settle();
            save(w.grab().toImage(), out, "03_main_species_birds.png");
            // Each grab is arranged before the call that opens its prompt, because a modal prompt
            // holds that call until it is closed.
            grab_next_modal(out, "04_prompt_new_species.png");
            w._create_collection();
            grab_next_modal(out, "05_confirm_delete_species.png");
            w._delete_current_collection();
            settle();
            for (const auto& set : shots::all()) {
                if (!set.shoot) continue;
                // Each set starts from the first species tab, whatever tab the one before it left
                // selected.
                w.tab_bar()->setCurrentIndex(1);
                settle();
                set.shoot(w, w.context(), out);
            }
        });

        // No species yet: the first-run screen and its first prompt.
        const config::Paths empty{make_temp_dir("demo_first_run")};
        // The folders are created but no species is, which is what brings up the first-run screen.
        launcher::ensure_directories(empty, false, {});
        write_window_state(empty);
        run_with_window(empty, [&](ui::MainWindow& w) {
            settle(200);
            save(w.grab().toImage(), out, "06_first_run.png");
            grab_next_modal(out, "07_prompt_first_species.png");
            w._initial_start_blank();
            settle();
        });

        // A damaged database without a sound copy: the start stops with its box.
        const config::Paths damaged{make_temp_dir("demo_damaged")};
        launcher::ensure_directories(damaged, false, {});
        {
            std::FILE* f = std::fopen(damaged.db_path().c_str(), "wb");
            // The file begins with the 16 bytes that open an SQLite 3 database, the text and its
            // closing zero, followed by 4096 bytes of filler. It looks like a database by its
            // header but has no valid content. The zero is added separately because a string built
            // from a literal stops before it.
            const std::string junk = "SQLite format 3" + std::string(1, '\0') + std::string(4096, 'x');
            std::fwrite(junk.data(), 1, junk.size(), f);
            std::fclose(f);
        }
        // Arranged before run(), since the error box opens inside that call.
        grab_next_modal(out, "08_startup_error.png");
        // run_with_window is not used here, because this start stops before there is a window to
        // picture.
        launcher::StartupSequence failing(damaged);
        failing.replace_step(launcher::StartupSequence::EXCEPTION_HOOKS, [] {});
        failing.run();

        // Logs are closed before the folders are removed, so that no log file is still open in a
        // folder being deleted.
        logging::close_logs();
        // Reached when all three starts went through; after an exception the data folders stay on
        // disk.
        for (const auto& p : {aviary, empty, damaged}) fs::remove_all(p.base_dir);
        std::cout << "Capturas em: " << out.string() << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tavrelin_screenshots: " << e.what() << '\n';
        return 1;
    }
}
