/*
 * Drives the program from its folders to its exit code through a table of named steps. run() walks
 * the table, and steps leave results in members that later ones read: the lock, the crash flag,
 * the preflight result, the context, the window. A failing step ends the program on the console,
 * is logged and skipped, or goes through fail(), depending on its row. The day's backup can begin
 * beside the preflight, while the context opens, or in its own step; daily_backup_started_ tells
 * the last whether it is still needed. Closing, a restore and a started installer leave by
 * separate paths.
 */
#include "launcher/startup_sequence.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "assets/styles/theme.h"
#include "core/database.h"
#include "core/domain_error.h"
#include "core/file_state.h"
#include "launcher/composition_root.h"
#include "launcher/exception_hooks.h"
#include "modules/cloud_controller.h"
#include "core/logger.h"
#include "services/backup_service.h"
#include "services/collection_service.h"
#include "services/logging_service.h"
#include "services/silent_validation.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/program_exit.h"
#include "shared/ui/ui_prompter.h"
#include "shared/ui/window_state_store.h"
#include "shell/update_prompt.h"

namespace tavrelin::launcher {

namespace {
auto log() { return logging::get("launcher.main"); }

// False when there is no application object or only a QCoreApplication, neither of which can carry
// widgets.
bool can_show_boxes() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

StartupSequence::StartupSequence(config::Paths paths) : StartupSequence(std::move(paths), Options{}) {}

StartupSequence::StartupSequence(config::Paths paths, Options options)
    : paths_(std::move(paths)), options_(std::move(options)) {
    define_steps();
}

// The window is destroyed while both callbacks are still installed. They are cleared afterwards
// because the exit callback captures this object and would outlive it.
StartupSequence::~StartupSequence() {
    drop_provisional_daily_backup();
    window_.reset();
    ui::set_callback_error_handler({});
    ui::set_exit_without_close_sequence({});
    logging::flush();
}

void StartupSequence::define_steps() {
    // Each row holds the name, the body, the before-guard flag, the failure sentence and the
    // label. The order is a dependency order: the log must exist before the first step past the
    // guard, the lock is taken before the database is examined, and everything from the cloud step
    // on may use the context. Only rows with a failure sentence may fail without ending the start.
    steps_ = {
        {DIRECTORIES, [this] { ensure_directories(paths_, options_.installed, options_.install_dir); }, true, "",
         "pastas de dados"},
        {LOGGING, [this] { main_log_path_ = logging::setup_logging(paths_); }, true, "", "registo"},
        {EXCEPTION_HOOKS,
         [] {
             install_exception_hooks();
             install_toolkit_log_handler();
         },
         true, "", "tratamento de erros"},
        {LOCK, [this] { take_lock(); }, false, "", "bloqueio de instância única"},
        {CRASH_MARKER,
         [this] {
             marker_ = std::make_unique<CrashRecovery>(paths_);
             // Known before the preflight, because a previous crash rules out a provisional ZIP
             // and calls for a recovery backup later.
             previous_crash_ = marker_->startup().previous_crash;
         },
         false, "", "marcador de execução"},
        {PREFLIGHT,
         [this] {
             SQLiteGuard guard(paths_);
             // Must come before preflight(), which writes the safety copy that the callback
             // registered here waits for. Settling comes after it, once the result can tell
             // whether that copy is good enough to keep.
             prepare_provisional_daily_backup(guard);
             preflight_ = guard.preflight();
             settle_provisional_daily_backup_after_preflight();
         },
         false, "", "verificação da base de dados"},
        {CLEAN_UPS, [this] { SilentValidation(paths_).run(preflight_.checked); }, false, "",
         "validações da base de dados"},
        {CONTEXT,
         [this] {
             log()->info("A construir contexto principal...");
             context_ = build_context(
                 paths_, preflight_.checked,
                 [this](BackupService& backup, bool quick_check_skipped) {
                     // A service made before the preflight was given the observer when it was
                     // created, so only a new one needs it here.
                     if (zip_observer_ && !early_backup_) backup.set_write_observer(zip_observer_);
                     if (provisional_zip_) {
                         provisional_zip_ = false;
                         // Kept only when nothing has written the file since the check its copy
                         // was made after: the clean-ups and the upgrade left it as it was.
                         const bool same = quick_check_skipped && unchanged_since(preflight_.checked, paths_.db_path());
                         // True means the provisional ZIP stands as the day's backup, so no other
                         // is started. On false, control falls through and the early start may
                         // make one from the opened file.
                         if (backup.settle_provisional_startup_backup(same)) {
                             daily_backup_started_ = true;
                             return;
                         }
                     }
                     start_daily_backup_early(backup, quick_check_skipped);
                 },
                 early_backup_);
             log()->info("Contexto principal construído com sucesso.");
         },
         false, "", "construção do contexto principal"},
        {CLOUD_AT_START, [this] { cloud_at_start(); }, false, "Falha nos passos Cloud do arranque", "Cloud"},
        {CRASH_BACKUP, [this] { make_crash_backup(); }, false, "Falha no backup de recuperação pós-crash",
         "backup pós-crash"},
        {DAILY_BACKUP, [this] { if (!daily_backup_started_) make_daily_backup(*context_->backup_service); }, false, "Falha ao criar backup automático de arranque",
         "backup de arranque"},
        {SPECIES_FIX, [this] { fix_current_species(); }, false,
         "Falha ao confirmar espécie ativa antes de abrir a UI", "espécie ativa"},
        {THEME, [] { styles::apply_theme(nullptr); }, false, "", "tema"},
        {MAIN_WINDOW, [this] { open_main_window(); }, false, "", "janela principal"},
        {CALLBACK_ERRORS, [this] { install_callback_error_handler(); }, false, "", "tratamento de erros da janela"},
        {CLOSE_HANDLER,
         [this] {
             window_->set_close_handler([this] { close_sequence(); });
             ui::set_exit_without_close_sequence([this] { exit_after_restore(); });
         },
         false, "",
         "fecho da janela"},
        {SAFETY_COPY_NOTICE, [this] { schedule_safety_copy_notice(); }, false,
         "Falha ao avisar da reposição da base de dados", "aviso de reposição"},
        {EVENT_LOOP, [this] { exit_code_ = QApplication::exec(); }, false, "", "ciclo de eventos"},
    };
}

std::vector<std::string> StartupSequence::step_names() const {
    std::vector<std::string> names;
    for (const auto& s : steps_) names.push_back(s.name);
    return names;
}

// Only the body changes: the step keeps its place, its guard flag and its failure sentence. An
// unknown name throws, so a misspelt step cannot silently leave the real body in place.
void StartupSequence::replace_step(const std::string& name, Step body) {
    const auto it = std::find_if(steps_.begin(), steps_.end(), [&](const NamedStep& s) { return s.name == name; });
    if (it == steps_.end()) throw std::invalid_argument("unknown start-up step: " + name);
    it->body = std::move(body);
}

int StartupSequence::run() {
    steps_run_.clear();
    stop_code_.reset();
    bool logged_start = false;
    for (const auto& step : steps_) {
        // The first step past the guard triggers this line, since the logging step has run by
        // then.
        if (!step.before_guard && !logged_start) {
            log()->info("A iniciar Tavrelin");
            logged_start = true;
        }
        // Recorded before the body runs, so steps_run() also names a step that fails.
        steps_run_.push_back(step.name);
        const auto started = std::chrono::steady_clock::now();
        try {
            step.body();
            // Inside the try block, so an exception from the observer counts as a failure of the
            // step. A step that throws is not reported to it.
            if (observer_) observer_(step.name, std::chrono::steady_clock::now() - started);
        } catch (...) {
            if (step.before_guard) {
                std::cerr << "Tavrelin: " << ui::describe_error(std::current_exception()).log_text() << '\n';
                return 1;
            }
            if (!step.failure_sentence.empty()) {
                log()->error("{}: {}", step.failure_sentence,
                             ui::describe_error(std::current_exception()).log_text());
                continue;
            }
            fail(step, std::current_exception());
            return 1;
        }
        // A refused lock sets the code without throwing, and the loop ends before the crash marker
        // and the preflight.
        if (stop_code_) break;
    }
    window_.reset();
    logging::flush();
    return stop_code_.value_or(exit_code_);
}

// The reason is logged and flushed before the box, which may wait for the user. The cleanup
// follows, with the lock last, so that another instance cannot take it while this one is still
// closing its marker.
void StartupSequence::fail(const NamedStep& step, std::exception_ptr error) {
    const ui::ErrorDescription d = ui::describe_error(error);
    log()->critical("Falha crítica no arranque ({}): {}", step.name, d.log_text());
    logging::flush();

    QString details = QStringLiteral("Etapa: ") + QString::fromStdString(step.label);
    if (!main_log_path_.empty())
        details += QStringLiteral("\nRegisto: ") + QString::fromStdString(main_log_path_.string());
    const QString text = d.user_text + QStringLiteral("\n\n") + details;
    bool shown = false;
    if (can_show_boxes()) {
        try {
            ui::show_plain_message(QMessageBox::Critical, QStringLiteral("Erro ao iniciar"), text);
            shown = true;
        } catch (...) {
        }
    }
    // Without a QApplication, or when the box itself throws, the same text goes to the console.
    if (!shown) std::cerr << "Erro ao iniciar\n" << text.toStdString() << '\n';

    window_.reset();
    drop_provisional_daily_backup();
    // Either pointer may be null, because the failure can come from the very step that would have
    // created it.
    if (marker_) marker_->shutdown();
    if (lock_) lock_->release();
}

void StartupSequence::take_lock() {
    lock_ = std::make_unique<AppLock>(paths_);
    if (lock_->acquire()) return;
    // A folder that cannot be written stops the start with its own reason.
    if (lock_->write_failure()) throw DomainError(lock_->write_failure_sentence());
    if (can_show_boxes()) {
        try {
            ui::show_plain_message(QMessageBox::Warning, QStringLiteral("Tavrelin já está aberto"),
                                   QStringLiteral("O Tavrelin já está em execução.\n\nPara proteger os dados, não é "
                                                  "permitido abrir duas instâncias ao mesmo tempo."));
        } catch (...) {
        }
    }
    // A second instance is an ordinary outcome, so the exit code is 0 and the start ends without
    // going through fail().
    stop(0);
}

cloud::CloudEnv StartupSequence::cloud_env() const {
    return options_.cloud_env ? *options_.cloud_env : cloud::CloudEnv::for_paths(paths_);
}

// Needs the context step to have run. The environment is set on each call, so the start and the
// close both work on this run's cloud folders.
ui::CloudController& StartupSequence::cloud() const {
    ui::CloudController& controller = ui::CloudController::of(*context_);
    controller.set_env(cloud_env());
    return controller;
}

void StartupSequence::cloud_at_start() { cloud().at_start(); }

bool StartupSequence::cloud_export_at_close() {
    // With no context there is nothing to export, and true lets the close go on.
    if (!context_) return true;
    return cloud().export_at_close(window_.get());
}

// The start-up ZIPs take their snapshot here and are written on the backup service's worker
// while the window opens; their outcome is logged there, under the same sentences.
void StartupSequence::make_crash_backup() {
    if (!previous_crash_) return;
    context_->backup_service->start_startup_backup_if_needed(
        true, std::nullopt, [](const std::optional<std::filesystem::path>& path, std::exception_ptr failure) {
            if (failure)
                log()->error("Falha no backup de recuperação pós-crash: {}", ui::describe_error(failure).log_text());
            else if (path)
                log()->warn("Backup de recuperação pós-crash criado: {}", path->string());
        });
}

// The day's ZIP holds the file as the start leaves it before the window opens. When nothing can
// write to it after the upgrade (no crash backup first, no cloud import, a file the preflight
// found sound and that is provably unchanged since), it starts there, before the reference
// check and the window, whose reads go on beside its compression.
void StartupSequence::start_daily_backup_early(BackupService& backup, bool quick_check_skipped) {
    // Returning early leaves daily_backup_started_ false, so the daily backup step makes the ZIP
    // later, after the crash backup and the cloud step.
    if (!quick_check_skipped || previous_crash_) return;
    try {
        if (cloud::is_enabled(cloud_env())) return;
    } catch (...) {
        // A cloud setting that cannot be read is treated as enabled, because an import might still
        // write to the file.
        return;
    }
    try {
        make_daily_backup(backup);
    } catch (...) {
        // Best effort, as its own step: logged under the same sentence, and not tried again.
        log()->error("Falha ao criar backup automático de arranque: {}",
                     ui::describe_error(std::current_exception()).log_text());
    }
}

namespace {
BackupService::BackgroundDone daily_backup_done() {
    // The outcome has three forms: a failure, the path of a new ZIP, or neither, in which case
    // nothing is logged.
    return [](const std::optional<std::filesystem::path>& path, std::exception_ptr failure) {
        if (failure)
            log()->error("Falha ao criar backup automático de arranque: {}", ui::describe_error(failure).log_text());
        else if (path)
            log()->info("Backup automático criado no arranque: {}", path->string());
    };
}
}  // namespace

void StartupSequence::make_daily_backup(BackupService& backup) {
    // Set before the call, so a start that throws still counts as tried and the daily backup step
    // does not repeat it.
    daily_backup_started_ = true;
    backup.start_startup_backup_if_needed(false, BackupService::STARTUP_BACKUPS_KEPT, daily_backup_done());
}

// The preflight's safety copy holds the file as the check found it sound, so the day's ZIP can be
// compressed from it while the clean-ups and the opening run; the context keeps it once it knows
// the file still holds exactly that, and drops it otherwise (the ZIP is then made as before).
// Not after a crash (its forced backup comes first) nor with the cloud (its import may write).
void StartupSequence::prepare_provisional_daily_backup(SQLiteGuard& guard) {
    if (previous_crash_) return;
    try {
        if (cloud::is_enabled(cloud_env())) return;
        // The context and its database do not exist yet, so the service gets a DatabaseManager of
        // its own for the same file.
        auto backup = std::make_shared<BackupService>(DatabaseManager(paths_.db_path()), paths_);
        if (zip_observer_) backup->set_write_observer(zip_observer_);
        // Runs on the copy's worker. The raw service pointer stays valid because early_backup_
        // takes ownership below, before the preflight starts. Exceptions are caught inside so that
        // a ZIP that cannot begin does not disturb the safety copy or the check.
        guard.on_safety_copy_written([this, service = backup.get()](const std::filesystem::path& partial) {
            try {
                provisional_began_with_copy_ =
                    service->start_provisional_startup_backup(partial, BackupService::STARTUP_BACKUPS_KEPT,
                                                              daily_backup_done())
                        .has_value();
            } catch (...) {
                log()->warn("Backup de arranque não iniciado a partir da cópia de segurança: {}",
                            ui::describe_error(std::current_exception()).log_text());
            }
        });
        // Assigned last: if anything above throws, early_backup_ stays empty and build_context()
        // makes its own service.
        early_backup_ = std::move(backup);
    } catch (...) {
        // The day's ZIP is then made from the opened file.
    }
}

void StartupSequence::settle_provisional_daily_backup_after_preflight() {
    // Reads the flag and clears it in one step. False means no ZIP began from the copy, so there
    // is nothing to settle.
    if (!std::exchange(provisional_began_with_copy_, false)) return;
    const auto& checked = preflight_.checked;
    // A file written just before its check cannot be vouched for later (unchanged_since).
    const bool vouched = checked && !preflight_.made_safety_copy.empty() &&
                         checked->state.modified + FILE_TIME_MARGIN <= checked->checked_at;
    if (vouched) provisional_zip_ = true;
    else drop_provisional_daily_backup();
}

// Called after a preflight that could not vouch for the copy, from fail() and from the destructor,
// hence noexcept. The service may have settled its ZIP already or never begun one, so settling
// with false has to be acceptable in those states too.
void StartupSequence::drop_provisional_daily_backup() noexcept {
    try {
        if (early_backup_) early_backup_->settle_provisional_startup_backup(false);
    } catch (...) {
    }
    provisional_zip_ = false;
}

// Runs after the cloud step, whose import may have changed the species build_context() chose from.
// A current id still in the list is kept; otherwise the first species takes over, so id 3 with
// species 5 and 8 becomes 5. An empty list leaves the id as it is.
void StartupSequence::fix_current_species() {
    const auto species = context_->collection_service->list_collections();
    if (species.empty()) return;
    const auto current = context_->current_collection_id;
    const bool present = current && std::any_of(species.begin(), species.end(),
                                                 [&](const Collection& c) { return c.id == current; });
    if (present) return;
    context_->current_collection_id = species.front().id;
    log()->info("Espécie ativa corrigida antes de abrir a UI: {}", species.front().name.value_or(""));
}

void StartupSequence::open_main_window() {
    // Set before the window is constructed, so that window state read during construction comes
    // from this run's folder.
    ui::set_window_state_file(ui::WindowStateStore::path_for(paths_));
    window_ = std::make_unique<ui::MainWindow>(*context_, options_.pages);
    styles::apply_theme(window_.get());  // the theme is in place: only the window's background
    window_->set_cloud_env(cloud_env());
    ui::set_main_window(window_.get());
    window_->update_prompt()->set_end_program([this] { end_after_installer_started(); });
}

void StartupSequence::install_callback_error_handler() {
    const QString log_path = QString::fromStdString(main_log_path_.string());
    // Captures the path by value and not this object, so the global handler does not depend on the
    // sequence's members. The error is logged before the box is tried, and a box that throws does
    // not let a second exception out of the handler.
    ui::set_callback_error_handler([log_path](std::exception_ptr error) {
        log()->error("Erro numa ação da janela: {}", ui::describe_error(error).log_text());
        try {
            ui::show_plain_message(QMessageBox::Critical, QStringLiteral("Erro"),
                                   QStringLiteral("Ocorreu um erro interno.\n\nConsulta o ficheiro de log em:\n") +
                                       log_path);
        } catch (...) {
        }
    });
}

void StartupSequence::schedule_safety_copy_notice() {
    if (!preflight_.restored) return;
    const QString notice = QString::fromStdString(restored_from_safety_copy_notice(preflight_.safety_copy_date));
    // A zero delay holds the notice until the event loop runs, which is the next step. With the
    // window as context object, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, window_.get(), ui::guarded([notice] {
                           ui::show_warning(QStringLiteral("Base de dados reposta"), notice);
                       }));
}

// The default quick_exit_ is std::_Exit, which runs no destructors, so the marker, the lock and
// the log have to be settled here by hand.
void StartupSequence::end_after_installer_started() {
    if (marker_) marker_->shutdown();
    if (lock_) lock_->release();
    logging::flush();
    quick_exit_(0);
}

void StartupSequence::close_sequence() {
    // Ignores a second request while the backup or the export is still running. After a completed
    // close the flag stays set, so the sequence cannot run twice.
    if (close_in_progress_) return;
    close_in_progress_ = true;
    log()->info("Fecho pedido pelo utilizador.");
    try {
        if (const auto path = context_->backup_service->create_startup_backup_if_needed(true))
            log()->info("Backup de fecho criado: {}", path->string());
    } catch (...) {
        log()->error("Falha ao criar backup de fecho: {}", ui::describe_error(std::current_exception()).log_text());
    }
    try {
        // Passes no checked state, unlike the start, because the session may have written to the
        // database since the preflight.
        SilentValidation(paths_).run();
    } catch (...) {
        log()->error("Falha nas validações de fecho: {}", ui::describe_error(std::current_exception()).log_text());
    }
    // A refused export cancels the close. The flag is cleared so the button works again, and the
    // marker and the lock are still held, since they are given up only below this point.
    if (!cloud_export_at_close()) {
        close_in_progress_ = false;
        return;
    }
    if (marker_) marker_->shutdown();
    if (lock_) lock_->release();
    logging::flush();
    // Without a running loop exit() would make every later modal loop return at once.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void StartupSequence::exit_after_restore() {
    if (close_in_progress_) return;
    // Also keeps the close button from running the close sequence on the restored file.
    close_in_progress_ = true;
    log()->info("Programa a fechar após reposição de backup.");
    if (marker_) marker_->shutdown();
    if (lock_) lock_->release();
    logging::flush();
    // Only hidden here; run() destroys the window after the event loop has returned.
    if (window_) window_->hide();
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

}  // namespace tavrelin::launcher
