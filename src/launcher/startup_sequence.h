#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_config.h"
#include "config/config.h"
#include "core/app_context.h"
#include "modules/page_catalog.h"
#include "services/app_lock.h"
#include "services/crash_recovery.h"
#include "services/sqlite_guard.h"
#include "shell/main_window.h"

namespace tavrelin::ui {
class CloudController;
}

namespace tavrelin::launcher {

// The whole run, from the folders to the end of the event loop, and the close sequence behind
// the window's close button. Each step is a named body that tests may replace.
class StartupSequence {
public:
    using Step = std::function<void()>;
    // Told the name and the duration of each step once it has run (the start-up benchmark).
    using StepObserver = std::function<void(const std::string& name, std::chrono::steady_clock::duration took)>;

    struct Options {
        std::filesystem::path install_dir = config::get_install_dir();
        bool installed = config::IS_INSTALLED;
        ui::PageCatalog pages = modules::default_page_catalog();
        // The cloud's folders and time-outs; by default those of `paths`.
        std::optional<cloud::CloudEnv> cloud_env;
    };

    // Step names, in the order they run.
    static constexpr const char* DIRECTORIES = "directories";
    static constexpr const char* LOGGING = "logging";
    static constexpr const char* EXCEPTION_HOOKS = "exception_hooks";
    static constexpr const char* LOCK = "lock";
    static constexpr const char* CRASH_MARKER = "crash_marker";
    static constexpr const char* PREFLIGHT = "preflight";
    static constexpr const char* CLEAN_UPS = "clean_ups";
    static constexpr const char* CONTEXT = "context";
    static constexpr const char* CLOUD_AT_START = "cloud_at_start";
    static constexpr const char* CRASH_BACKUP = "crash_backup";
    static constexpr const char* DAILY_BACKUP = "daily_backup";
    static constexpr const char* SPECIES_FIX = "species_fix";
    static constexpr const char* MAIN_WINDOW = "main_window";
    static constexpr const char* THEME = "theme";
    static constexpr const char* CALLBACK_ERRORS = "callback_errors";
    static constexpr const char* CLOSE_HANDLER = "close_handler";
    static constexpr const char* SAFETY_COPY_NOTICE = "safety_copy_notice";
    static constexpr const char* EVENT_LOOP = "event_loop";

    explicit StartupSequence(config::Paths paths);
    StartupSequence(config::Paths paths, Options options);
    ~StartupSequence();
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;

    // Runs every step in order; returns the program's exit code.
    int run();

    // Replaces a step's body (a best-effort step keeps its failure logged and skipped).
    void replace_step(const std::string& name, Step body);
    void set_step_observer(StepObserver observer) { observer_ = std::move(observer); }
    // Given to the backup service as soon as it exists, before any ZIP (the start-up benchmark).
    void set_zip_observer(std::function<void(const std::filesystem::path& zip, double done)> observer) {
        zip_observer_ = std::move(observer);
    }
    // A step ends the start after itself (the refused lock).
    void stop(int exit_code) { stop_code_ = exit_code; }

    // The close button: forced backup, clean-ups, marker closed, lock released, event loop left.
    // A second call while or after one runs does nothing.
    void close_sequence();
    // A started update installer: the marker closed and the lock released, then the process ends
    // at once (no close sequence, no exit handlers). Runs on the user-interface thread.
    void end_after_installer_started();
    // How that end leaves the process (std::_Exit unless a test records it).
    void set_quick_exit(std::function<void(int)> quick_exit) { quick_exit_ = std::move(quick_exit); }
    // After a restore: marker closed, lock released, window hidden and event loop left, with no
    // backup, clean-ups or cloud export. The window is destroyed when the run returns.
    void exit_after_restore();

    std::vector<std::string> step_names() const;
    const std::vector<std::string>& steps_run() const { return steps_run_; }
    const config::Paths& paths() const { return paths_; }
    AppContext* context() const { return context_.get(); }
    ui::MainWindow* window() const { return window_.get(); }
    bool previous_crash() const { return previous_crash_; }
    const PreflightResult& preflight_result() const { return preflight_; }
    const std::filesystem::path& main_log_path() const { return main_log_path_; }
    bool close_in_progress() const { return close_in_progress_; }
    cloud::CloudEnv cloud_env() const;

private:
    struct NamedStep {
        std::string name;
        Step body;
        // Before the guard: a failure ends the program on the console.
        bool before_guard = false;
        // Logged under this sentence and skipped when it fails; empty for a step the start needs.
        std::string failure_sentence;
        // The step as the user reads it in the box "Erro ao iniciar".
        std::string label;
    };

    void define_steps();
    void fail(const NamedStep& step, std::exception_ptr error);
    void take_lock();
    void make_crash_backup();
    void make_daily_backup(BackupService& backup);
    // Before the preflight: the day's ZIP may begin from its safety copy as soon as the copy is
    // whole, while the check still runs.
    void prepare_provisional_daily_backup(SQLiteGuard& guard);
    // After it: that ZIP stays open for the context to settle only if the preflight vouched for
    // its copy.
    void settle_provisional_daily_backup_after_preflight();
    void start_daily_backup_early(BackupService& backup, bool quick_check_skipped);
    void drop_provisional_daily_backup() noexcept;
    void fix_current_species();
    void open_main_window();
    void install_callback_error_handler();
    void schedule_safety_copy_notice();
    // The context's cloud controller, on this run's cloud files.
    ui::CloudController& cloud() const;
    void cloud_at_start();
    bool cloud_export_at_close();

    config::Paths paths_;
    Options options_;
    std::vector<NamedStep> steps_;
    std::vector<std::string> steps_run_;
    StepObserver observer_;
    std::function<void(const std::filesystem::path& zip, double done)> zip_observer_;
    std::optional<int> stop_code_;
    int exit_code_ = 0;

    std::filesystem::path main_log_path_;
    std::unique_ptr<AppLock> lock_;
    std::unique_ptr<CrashRecovery> marker_;
    bool previous_crash_ = false;
    bool daily_backup_started_ = false;
    PreflightResult preflight_;
    // Made before the preflight when the day's ZIP can begin from its safety copy; becomes the
    // context's backup service.
    std::shared_ptr<BackupService> early_backup_;
    bool provisional_zip_ = false;
    // Written on the copy's worker, read once the preflight has joined it.
    bool provisional_began_with_copy_ = false;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<ui::MainWindow> window_;
    bool close_in_progress_ = false;
    std::function<void(int)> quick_exit_ = [](int code) { std::_Exit(code); };
};

}  // namespace tavrelin::launcher
