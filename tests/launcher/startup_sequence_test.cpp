/*
 * Runs the start-up sequence on the fixture's own data folder and checks its steps, exit code,
 * backups, messages and the lock and marker files. start() swaps the event loop for a callback and
 * then closes the window; its second argument can replace steps or attach observers before run().
 * Failures are staged by damaged files, refused writes or steps that throw, and steps_run().back()
 * tells where the start stopped. Backups are written in the background, so tests that need an
 * exact moment wait for the service or hold the writer at a gate.
 */
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTest>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "core/app_context.h"
#include "launcher/composition_root.h"
#include "launcher/startup_sequence.h"
#include "repositories/collection_repository.h"
#include "services/app_lock.h"
#include "services/backup_service.h"
#include "services/collection_service.h"
#include "services/logging_service.h"
#include "services/sqlite_guard.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/program_exit.h"
#include "shell/main_window.h"
#include "support/safety_support.h"
#include "support/write_gate.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/shell_support.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {
namespace {

namespace fs = std::filesystem;
using launcher::StartupSequence;
using Kind = ScriptedPrompter::Kind;

class StartupTest : public UiTest {
protected:
    ~StartupTest() override { logging::close_logs(); }

    config::Paths paths() const { return dir_.paths(); }

    // Leaves a database with one species, so the window opens on its modules and not on the
    // first-run screen. The local manager is destroyed on return, before a start opens the file.
    void seed_species(const std::string& name) {
        launcher::ensure_directories(paths(), false, {});
        DatabaseManager db(paths().db_path());
        db.initialize();
        CollectionRepository(db).create(name);
    }

    // Runs the whole start; `while_open` runs in place of the event loop, then the close button.
    int start(std::function<void(StartupSequence&)> while_open = {},
              std::function<void(StartupSequence&)> adjust = {}) {
        // Replacing the sequence destroys the one of an earlier start; otherwise it stays alive
        // after the run so that tests can read steps_run() and window().
        sequence_ = std::make_unique<StartupSequence>(paths());
        StartupSequence& s = *sequence_;
        s.replace_step(StartupSequence::EXCEPTION_HOOKS, [] {});
        s.replace_step(StartupSequence::EVENT_LOOP, [this, &s, while_open] {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return s.window()->current_module_key() || s.window()->initial_setup_screen(); }));
            settle();
            if (while_open) while_open(s);
            clock_.advance(std::chrono::seconds(1));  // backup names carry the second
            s.window()->close();
        });
        // Runs after the two default replacements, so a test may override them, and before run(),
        // so observers are in place for the first step.
        if (adjust) adjust(s);
        return s.run();
    }

    // Counts names that begin with tavrelin_startup_. The close backup uses the same prefix, so an
    // ordinary start and close leave 2, and a file whose name merely contains the prefix further
    // on is not counted. The backup folder has to exist, or the iterator throws.
    std::size_t startup_backups() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(paths().backup_dir()))
            if (e.path().filename().string().rfind("tavrelin_startup_", 0) == 0) ++n;
        return n;
    }
    nlohmann::json marker() const {
        return nlohmann::json::parse(read_file(paths().data_dir() / "runtime_state.json"));
    }
    fs::path lock_file() const { return paths().data_dir() / "tavrelin.lock"; }

    ScopedPrompter prompter_;
    FrozenClock clock_;
    std::unique_ptr<StartupSequence> sequence_;
};

TEST_F(StartupTest, RunsEveryStepInOrderAndClosesWithABackupTheMarkerAndTheLock) {
    seed_species("Canários");
    std::size_t backups_while_open = 0;
    bool lock_held_while_open = false;
    const int rc = start([&](StartupSequence& s) {
        EXPECT_EQ(s.window()->current_module_key(), "geral");
        EXPECT_EQ(s.context()->current_collection_id, s.window()->collection_tab_ids()[1]);
        backups_while_open = startup_backups();
        lock_held_while_open = fs::exists(lock_file());
        EXPECT_TRUE(marker()["running"].get<bool>());

        // An error escaping a window callback is logged and shown; the program goes on.
        ui::run_guarded([] { throw std::runtime_error("no such table: birds"); });
        ASSERT_FALSE(prompter_->calls().empty());
        EXPECT_EQ(prompter_->last().title, QStringLiteral("Erro"));
        EXPECT_EQ(prompter_->last().text,
                  QStringLiteral("Ocorreu um erro interno.\n\nConsulta o ficheiro de log em:\n") +
                      QString::fromStdString(s.main_log_path().string()));
    });

    EXPECT_EQ(rc, 0);
    ASSERT_NE(sequence_, nullptr);
    EXPECT_EQ(sequence_->steps_run(),
              (std::vector<std::string>{"directories", "logging", "exception_hooks", "lock", "crash_marker",
                                        "preflight", "clean_ups", "context", "cloud_at_start", "crash_backup",
                                        "daily_backup", "species_fix", "theme", "main_window", "callback_errors",
                                        "close_handler", "safety_copy_notice", "event_loop"}));
    // Replaced steps keep their names in the record, so a run with an empty hooks step and a test
    // event loop still matches the full list of 18.
    EXPECT_EQ(sequence_->steps_run(), sequence_->step_names());
    EXPECT_TRUE(lock_held_while_open);
    EXPECT_EQ(backups_while_open, 1u);
    EXPECT_EQ(startup_backups(), 2u);  // the day's start-up backup, then the close backup
    EXPECT_FALSE(fs::exists(lock_file()));
    EXPECT_FALSE(marker()["running"].get<bool>());

    // The close runs once.
    sequence_->close_sequence();
    EXPECT_EQ(startup_backups(), 2u);
}

TEST_F(StartupTest, AStartedInstallerEndsAtOnceWithTheMarkerAndTheLockReleased) {
    seed_species("Canários");
    std::vector<int> exits;
    std::size_t backups_at_end = 0;
    // Both flags begin at the failing value, so a callback that was not run cannot pass the
    // checks.
    bool lock_after = true;
    bool running_after = true;
    start(
        [&](StartupSequence& s) {
            // The recorder set below returns instead of ending the process, so the values are read
            // right here, before start() goes on to close the window as well.
            s.end_after_installer_started();
            backups_at_end = startup_backups();
            lock_after = fs::exists(lock_file());
            running_after = marker()["running"].get<bool>();
        },
        [&](StartupSequence& s) { s.set_quick_exit([&](int code) { exits.push_back(code); }); });
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(lock_after);
    EXPECT_FALSE(running_after) << "the next start is a clean one";
    EXPECT_EQ(backups_at_end, 1u) << "no close sequence: no close backup";
}

TEST_F(StartupTest, TheExitAfterARestoreSkipsTheCloseSequenceButReleasesTheMarkerAndTheLock) {
    seed_species("Canários");
    bool hidden = false;
    const int rc = start([&](StartupSequence& s) {
        // The day's backup is written in the background; waiting pins the count at 1, so that a
        // later change could only come from a close backup.
        s.context()->backup_service->wait_for_background_backup();
        ASSERT_EQ(startup_backups(), 1u);
        ui::exit_without_close_sequence();
        hidden = !s.window()->isVisible();
        EXPECT_FALSE(fs::exists(lock_file()));
        EXPECT_FALSE(marker()["running"].get<bool>());
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(hidden);
    // The close button afterwards runs no close sequence on the restored file.
    EXPECT_EQ(startup_backups(), 1u);
    EXPECT_EQ(sequence_->window(), nullptr);
}

TEST_F(StartupTest, ASecondInstanceIsRefusedAndTouchesNothing) {
    launcher::ensure_directories(paths(), false, {});
    // Holding the lock through a real AppLock makes the start meet a live owner. The file's
    // content is kept to show that the refused start does not rewrite it.
    AppLock first(paths());
    ASSERT_TRUE(first.acquire());
    const std::string lock_content = read_file(lock_file());

    // A refused second start is not treated as an error, so the code is 0, unlike the 1 of a start
    // that fails.
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(sequence_->steps_run().back(), "lock");
    ASSERT_EQ(prompter_->calls().size(), 1u);
    EXPECT_EQ(prompter_->last().icon, QMessageBox::Warning);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Tavrelin já está aberto"));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("O Tavrelin já está em execução.\n\nPara proteger os dados, não é permitido abrir duas "
                             "instâncias ao mesmo tempo."));
    EXPECT_EQ(read_file(lock_file()), lock_content);
    EXPECT_FALSE(fs::exists(paths().data_dir() / "runtime_state.json"));
    EXPECT_FALSE(fs::exists(paths().db_path()));
}

TEST_F(StartupTest, ADataFolderThatCannotBeWrittenIsNotTakenForASecondInstance) {
    // The hook's return value stands for the errno of the file operation: EROFS for the lock file,
    // 0 to let the others through.
    FileSteps read_only([](const platform::FileEvent& e) {
        return e.path.filename() == "tavrelin.lock" ? EROFS : 0;
    });
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(sequence_->steps_run().back(), "lock");
    ASSERT_EQ(prompter_->calls().size(), 1u);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Erro ao iniciar"));
    EXPECT_TRUE(prompter_->last().text.startsWith(QString::fromStdString(
        "Não foi possível escrever na pasta de dados " + paths().data_dir().string() +
        " (o disco só permite leitura). O Tavrelin precisa de escrever nesta pasta para guardar os registos.")))
        << prompter_->last().text.toStdString();
    EXPECT_FALSE(fs::exists(paths().db_path()));
}

// After a killed run on a disk that has since filled up: the lock can still be
// taken, the marker cannot be written, and the box names the folder and why.
TEST_F(StartupTest, AFullDiskAfterACrashStopsAtTheMarkerWithTheFolderAndTheReason) {
    seed_species("Canários");
    // The owner named here is a dead process, so the lock counts as abandoned and can be taken
    // over. A live pid would stop the start one step earlier, as a second instance.
    write_file(lock_file(),
               R"({"pid": )" + std::to_string(dead_pid()) + R"(, "created_at": "", "created_ts": 0})");
    const std::string killed_run =
        R"({"running": true, "session_id": "x", "pid": 1, "started_at": "", "closed_at": ""})";
    write_file(paths().data_dir() / "runtime_state.json", killed_run);
    // Matching on the beginning of the name would also cover a temporary file written beside the
    // marker under a longer name.
    FileSteps full_disk([](const platform::FileEvent& e) {
        return e.path.filename().string().rfind("runtime_state", 0) == 0 ? ENOSPC : 0;
    });
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(sequence_->steps_run().back(), "crash_marker");
    ASSERT_EQ(prompter_->calls().size(), 1u);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Erro ao iniciar"));
    const std::string text = prompter_->last().text.toStdString();
    EXPECT_EQ(text.rfind("Não foi possível escrever na pasta de dados " + paths().data_dir().string() +
                             " (o disco está cheio). O Tavrelin precisa de escrever nesta pasta para guardar os "
                             "registos.\n\nEtapa: marcador de execução",
                         0),
              0u)
        << text;
    // The record of the killed run has to survive the failed write, so that the next start can
    // still see the crash.
    EXPECT_EQ(read_file(paths().data_dir() / "runtime_state.json"), killed_run);
    EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(StartupTest, AfterAnUncleanEndOneForcedBackupAndNoSecondDailyOne) {
    seed_species("Canários");
    write_file(paths().data_dir() / "runtime_state.json",
               R"({"running": true, "session_id": "x", "pid": 1, "started_at": "", "closed_at": ""})");

    std::size_t while_open = 0;
    start([&](StartupSequence& s) {
        EXPECT_TRUE(s.previous_crash());
        while_open = startup_backups();
    });
    // The forced backup counts as the day's, so the daily step adds none; the close then brings
    // the total to 2.
    EXPECT_EQ(while_open, 1u);
    EXPECT_EQ(startup_backups(), 2u);

    // Later the same day: the close backup counts as the day's.
    clock_.advance(std::chrono::hours(2));
    start([&](StartupSequence& s) {
        EXPECT_FALSE(s.previous_crash());
        while_open = startup_backups();
    });
    EXPECT_EQ(while_open, 2u);
}

TEST_F(StartupTest, ADamagedDatabaseWithoutASoundCopyStopsWithErroAoIniciar) {
    launcher::ensure_directories(paths(), false, {});
    make_damaged_db(paths().db_path());

    EXPECT_EQ(start(), 1);
    EXPECT_EQ(sequence_->steps_run().back(), "preflight");
    EXPECT_EQ(sequence_->window(), nullptr);
    ASSERT_FALSE(prompter_->calls().empty());
    const auto& box = prompter_->last();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Erro ao iniciar"));
    EXPECT_TRUE(box.text.startsWith(
        QStringLiteral("A base de dados parece estar corrompida e não foi encontrado backup válido.")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("\n\nEtapa: verificação da base de dados")));
    EXPECT_FALSE(fs::exists(lock_file()));
    // The marker was set to running one step before the preflight; a stopped start must clear it,
    // or the next one would take this for a crash.
    EXPECT_FALSE(marker()["running"].get<bool>());
}

// The day's ZIP begins from the safety copy while the check still runs; a file the check finds
// damaged leaves no ZIP of its bytes, whether a copy replaces it or the start stops.
TEST_F(StartupTest, ADamagedFileLeavesNoZipOfItsBytes) {
    seed_species("Canários");
    start();  // yesterday's start: a sound safety copy
    // Clears the first day's ZIPs so that those counted later belong to the next day. The safety
    // copy does not carry this prefix and stays for the restore.
    for (const auto& e : fs::directory_iterator(paths().backup_dir()))
        if (e.path().filename().string().rfind("tavrelin_startup_", 0) == 0) fs::remove(e.path());
    sequence_.reset();
    // The next day, with the file damaged since.
    const auto damage_overnight = [&] {
        clock_.advance(std::chrono::hours(24));
        make_damaged_db(paths().db_path());
        // The side files belong to the database just replaced; left in place, SQLite could read
        // old pages from the -wal file over the damaged ones.
        for (const char* side : {"-wal", "-shm"}) fs::remove(paths().db_path().string() + side);
    };
    damage_overnight();

    start([](StartupSequence& s) {
        ASSERT_TRUE(s.preflight_result().restored);
        s.context()->backup_service->wait_for_background_backup();
    });
    sequence_.reset();  // its workers end with it
    std::vector<fs::path> zips;
    // Searches for the name anywhere, not just at its start, so an unfinished file with a prefix
    // or suffix of its own would be caught too.
    for (const auto& e : fs::directory_iterator(paths().backup_dir()))
        if (e.path().filename().string().find("tavrelin_startup_") != std::string::npos) zips.push_back(e.path());
    ASSERT_EQ(zips.size(), 2u);  // the day's and the close's, both of the restored file
    for (const auto& zip : zips) {
        SCOPED_TRACE(zip.filename().string());
        ASSERT_EQ(zip.extension(), ".zip");
        const auto members = zip_members(zip);
        ASSERT_EQ(members.size(), 1u);
        const fs::path extracted = paths().data_dir() / "extracted.db";
        write_file(extracted, members.at(0).content);
        // The ZIP's single member is opened as a database: reading the species back proves that it
        // holds the restored file and not the damaged bytes. The temporary manager is gone before
        // the file is removed.
        EXPECT_EQ(scalar(DatabaseManager(extracted), "SELECT name FROM collections"), "Canários");
        fs::remove(extracted);
    }

    // Without a sound copy the start stops, and nothing of its ZIP is left either.
    for (const auto& e : fs::directory_iterator(paths().backup_dir())) fs::remove_all(e.path());
    damage_overnight();
    EXPECT_EQ(start(), 1);
    sequence_.reset();
    for (const auto& e : fs::directory_iterator(paths().backup_dir()))
        EXPECT_EQ(e.path().filename().string().find("tavrelin_startup_"), std::string::npos) << e.path();
}

TEST_F(StartupTest, BestEffortStepsAreSkippedWhenTheyFailOthersStopTheStart) {
    seed_species("Canários");
    // Each of these two steps is allowed to fail: the exception is passed over, the later steps
    // still run and the code stays 0.
    const int ok = start({}, [](StartupSequence& s) {
        s.replace_step(StartupSequence::DAILY_BACKUP, [] { throw std::runtime_error("disk full"); });
        s.replace_step(StartupSequence::SPECIES_FIX, [] { throw std::runtime_error("locked"); });
    });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(sequence_->steps_run().back(), "event_loop");

    const int failed = start({}, [](StartupSequence& s) {
        // The window and other later steps need the context, so this exception ends the start with
        // code 1.
        s.replace_step(StartupSequence::CONTEXT, [] { throw std::runtime_error("database is locked"); });
    });
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(sequence_->steps_run().back(), "context");
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Erro ao iniciar"));
    // The library's own words stay in the log.
    EXPECT_FALSE(prompter_->last().text.contains(QStringLiteral("database is locked")));
    EXPECT_TRUE(prompter_->last().text.contains(QStringLiteral("Etapa: construção do contexto principal")));
    EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(StartupTest, AReplacedDatabaseIsToldOnceTheWindowIsOpen) {
    seed_species("Canários");
    start();  // leaves a sound safety copy
    clock_.advance(std::chrono::minutes(5));
    make_damaged_db(paths().db_path());
    for (const char* side : {"-wal", "-shm"}) fs::remove(paths().db_path().string() + side);

    start([&](StartupSequence& s) {
        ASSERT_TRUE(s.preflight_result().restored);
        ASSERT_FALSE(prompter_->calls().empty());
        EXPECT_EQ(prompter_->last().title, QStringLiteral("⚠️ Atenção — Base de dados reposta"));
        EXPECT_EQ(prompter_->last().text,
                  QString::fromStdString(restored_from_safety_copy_notice(s.preflight_result().safety_copy_date)));
        // The window being the parent shows that the notice was raised after the window existed,
        // though the copy was restored back in the preflight step.
        EXPECT_EQ(prompter_->last().parent, s.window());
        EXPECT_EQ(s.window()->tab_bar()->tabText(1), QStringLiteral("Canários"));
    });
    EXPECT_EQ(prompter_->calls().size(), 1u);
}

TEST_F(StartupTest, WithoutSpeciesTheWindowOpensOnTheFirstRunScreen) {
    start([](StartupSequence& s) {
        EXPECT_NE(s.window()->initial_setup_screen(), nullptr);
        EXPECT_FALSE(s.window()->modules_loaded());
    });
    EXPECT_EQ(startup_backups(), 2u);
}

TEST_F(StartupTest, TheWindowOpensWhileTheStartUpBackupIsWrittenAndTheCloseWaitsForIt) {
    seed_species("Canários");
    WriteGate gate;
    std::thread releaser;
    start(
        [&](StartupSequence& s) {
            // Returns once the backup's writer is held at the gate, so the checks below run while
            // the ZIP is certainly unfinished.
            gate.wait_until_writing();
            EXPECT_NE(s.window()->current_module_key(), std::nullopt);
            EXPECT_EQ(startup_backups(), 0u);  // nothing under a backup's name while it is written
            // Another thread has to open the gate, because this one will be inside close(),
            // waiting for the backup; a release placed after the close would not be reached.
            releaser = std::thread([&] {
                // Time enough for a close that does not wait to start its own backup.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                gate.release();
            });
        },
        [&](StartupSequence& s) {
            // The backup service does not exist until the context step is done, and the daily
            // backup comes a few steps later, so this is the moment to attach the gate.
            s.set_step_observer([&s, &gate](const std::string& name, auto) {
                if (name == StartupSequence::CONTEXT) s.context()->backup_service->set_write_observer(gate.observer());
            });
        });
    releaser.join();

    const auto events = gate.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "began tavrelin_startup_20260315_103000.zip");
    // The first ZIP has to end before the second begins, which shows that the close waited. The
    // two names differ by the 1 second that start() adds before closing, 103000 against 103001.
    EXPECT_EQ(events[1], "ended tavrelin_startup_20260315_103000.zip");
    EXPECT_EQ(events[2], "began tavrelin_startup_20260315_103001.zip");  // the close backup
    EXPECT_EQ(startup_backups(), 2u);
}

TEST_F(StartupTest, TheDaysBackupBeginsFromTheSafetyCopyAndIsKeptOnlyWhenTheFileStayedAsItWas) {
    struct Case {
        const char* what;
        const char* script;  // run on the file before the start; the clean-ups may repair it
        bool provisional_kept;
        const char* ring;  // the bird's ring in the day's ZIP
    };
    const std::vector<Case> cases = {
        {"an unchanged file", "INSERT INTO birds (collection_id, name, ring_number, sync_id) VALUES (1, 'Ave', 'PT-1', 's-1')", true,
         "PT-1"},
        // The clean-ups repair a ring of blanks: the copy no longer holds the file.
        {"a file the clean-ups change", "INSERT INTO birds (collection_id, name, ring_number, sync_id) VALUES (1, 'Ave', '  ', 's-1')",
         false, "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins from an empty folder. Both scripts insert under collection_id 1, the id
        // the seeded species gets in a new database.
        fs::remove_all(paths().data_dir());
        seed_species("Canários");
        exec(DatabaseManager(paths().db_path()), c.script);
        // Last written an hour ago, as at a close: the start can vouch for it later.
        fs::last_write_time(paths().db_path(), fs::file_time_type::clock::now() - std::chrono::hours(1));

        std::promise<void> zip_began;
        // The observer may be called many times, but a promise can be set just once; exchange lets
        // the first caller through and turns away the rest.
        std::atomic<bool> told{false};
        std::mutex zips_mutex;
        std::vector<std::pair<std::string, double>> progress;
        // Counts the first report plus each fall in the reported progress: 0, 0.5, 1 is one
        // writing, and 0, 0.5, 1, 0, 1 is two.
        std::size_t writings_before_window = 0;
        std::optional<bool> began_before_context;
        std::set<std::string> zips;
        start({}, [&](StartupSequence& s) {
            s.set_zip_observer([&](const fs::path& zip, double done) {
                if (!told.exchange(true)) zip_began.set_value();
                std::lock_guard lock(zips_mutex);
                progress.emplace_back(zip.filename().string(), done);
            });
            s.set_step_observer([&](const std::string& name, auto) {
                // Nothing but the provisional ZIP can be on its way before the context is built.
                if (name == StartupSequence::CLEAN_UPS)
                    began_before_context =
                        zip_began.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
                if (name == StartupSequence::MAIN_WINDOW) {
                    // The wait comes before the lock: the worker needs zips_mutex to report its
                    // progress and could not finish while this thread held it.
                    s.context()->backup_service->wait_for_background_backup();
                    std::lock_guard lock(zips_mutex);
                    // A writing's reports climb from 0 to 1; a new one starts lower again.
                    for (std::size_t i = 0; i < progress.size(); ++i)
                        if (i == 0 || progress[i].second < progress[i - 1].second) ++writings_before_window;
                    // Listed before the close adds its own ZIP. A name with .zip anywhere is taken
                    // as well, so a leftover unfinished file would make the set larger than 1.
                    for (const auto& e : fs::directory_iterator(paths().backup_dir())) {
                        const std::string n = e.path().filename().string();
                        if (n.rfind("tavrelin_startup_", 0) == 0 || n.find(".zip") != std::string::npos) zips.insert(n);
                    }
                }
            });
        });
        EXPECT_EQ(began_before_context, std::optional<bool>(true));
        // One ZIP, under its name, whichever way it was made.
        ASSERT_EQ(zips.size(), 1u) << c.what;
        const auto members = zip_members(paths().backup_dir() / *zips.begin());
        ASSERT_EQ(members.size(), 1u);
        const fs::path extracted = paths().data_dir() / "extracted.db";
        write_file(extracted, members.at(0).content);
        // COALESCE turns an SQL NULL into the text NULL, so a ring the clean-ups emptied can be
        // compared as a string; the two blanks of an unrepaired bird would not match.
        EXPECT_EQ(scalar(DatabaseManager(extracted), "SELECT COALESCE(ring_number, 'NULL') FROM birds"), c.ring);
        // Kept, it is the only ZIP written before the window; dropped, the day's ZIP is written anew.
        if (c.provisional_kept) {
            EXPECT_EQ(writings_before_window, 1u);
        }
        EXPECT_NE(read_file(paths().log_dir() / "tavrelin.log").find("Backup automático criado no arranque"),
                  std::string::npos);
        logging::close_logs();
        // The observers hold references to this round's locals, so the sequence and its workers
        // have to go before those locals end.
        sequence_.reset();
    }
}

}  // namespace
}  // namespace tavrelin::testing
