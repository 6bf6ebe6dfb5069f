/*
 * Links the background update check to the user's window. check_for_updates starts a detached
 * worker that fetches the manifest; a newer version is posted back to the event loop as offer,
 * whose "yes" leads to start_download. A second worker fetches the installer and posts
 * download_finished, which starts it and ends the program, or removes the download and shows an
 * error. Workers hold copies of settings and version plus a QPointer that is tested only inside
 * the posted job, on the user-interface thread.
 */
#include "shell/update_prompt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>
#include <thread>

#include "config/version.h"
#include "core/logger.h"
#include "platform/platform.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/ui_prompter.h"

namespace tavrelin::ui {

namespace {

auto log() { return logging::get("shell.update_prompt"); }

// Runs `job` on the user-interface thread once the event loop gets to it, if `self` still lives.
template <typename F>
bool post_to_ui(QPointer<UpdatePrompt> self, F job) {
    // Without an application object there is no event loop to queue on, so the caller gets false.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    // The application is the receiver, so the job can be queued even when the prompt is gone. A
    // true result means queued, not run: if `self` has died by then, the job is dropped silently.
    return QMetaObject::invokeMethod(
        app, [self, job = std::move(job)]() mutable {
            if (self) run_guarded([&] { job(*self); });
        },
        Qt::QueuedConnection);
}

}  // namespace

UpdatePrompt::Hooks UpdatePrompt::default_hooks() {
    Hooks h;
    h.settings = [] { return update::load_update_settings(update::default_settings_file()); };
    h.local_version = version::get_app_version();
    h.start_installer = [](const std::filesystem::path& p) { return platform::start_installer(p); };
    return h;
}

UpdatePrompt::UpdatePrompt(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

void UpdatePrompt::check_for_updates(QWidget* parent) {
    if (parent == nullptr) {
        log()->warn("check_for_updates chamado sem parent; verificação ignorada");
        return;
    }
    // Claims the process-wide running flag, which the worker gives back through end_check.
    // Returning before parent_ is set leaves the window of a running check in place.
    if (!update::begin_check()) return;
    parent_ = parent;
    const auto settings = hooks_.settings ? hooks_.settings() : update::UpdateSettings{};
    const std::string local = hooks_.local_version;
    QPointer<UpdatePrompt> self(this);
    std::thread([self, settings, local] {
        const auto info = update::fetch_update_info(settings, local);
        // Three outcomes: an empty `info` was already logged by fetch_update_info and shows
        // nothing; an equal or older version is only logged, as with remote "1.4" against local
        // "1.4.0"; a newer one is offered.
        if (info && !update::_is_newer(info->version, local)) {
            log()->info("Sem nova versão. Atual={} Remota={}", local, info->version);
        } else if (info && !post_to_ui(self, [info = *info](UpdatePrompt& p) { p.offer(info); })) {
            log()->error("Falha ao agendar popup de atualização");
        }
        update::end_check();
    }).detach();
}

void UpdatePrompt::offer(const update::UpdateInfo& info) {
    // Set before the question is asked, so begin_check refuses later checks in this process even
    // after a "no" or a dialog that failed to show.
    update::mark_offered();
    QString text = QStringLiteral("Existe uma nova versão do Tavrelin disponível.\n\nVersão atual: ") +
                   QString::fromStdString(hooks_.local_version) + QStringLiteral("\nNova versão: ") +
                   QString::fromStdString(info.version);
    if (!info.notes.empty()) text += QStringLiteral("\n\nNovidades:\n") + QString::fromStdString(info.notes);
    text += QStringLiteral("\n\nPretende transferir e instalar agora?");
    bool yes = false;
    try {
        yes = prompter().confirm(QMessageBox::Question, QStringLiteral("Nova versão disponível"), text, parent_);
    } catch (const std::exception& e) {
        log()->error("Falha ao mostrar aviso de atualização: {}", e.what());
        return;
    }
    if (yes) start_download(info);
}

void UpdatePrompt::start_download(const update::UpdateInfo& info) {
    // The settings are read again here, so the publisher key, limits and temporary root come from
    // the file as it is now, while the address and signature come from the `info` already offered.
    const auto settings = hooks_.settings ? hooks_.settings() : update::UpdateSettings{};
    QPointer<UpdatePrompt> self(this);
    std::thread([self, settings, info] {
        std::filesystem::path installer;
        QString failure;
        try {
            installer = update::_download_installer(settings, info);
        } catch (const std::exception& e) {
            log()->error("Falha ao descarregar/instalar a atualização: {}", e.what());
            failure = QString::fromStdString(e.what());
        }
        // A package no prompt gets to start (the window closed meanwhile) is not kept.
        QCoreApplication* app = QCoreApplication::instance();
        // post_to_ui does not fit here: it drops the job when the prompt is gone, and the package
        // would stay on disk. Once posted, the queued job decides what happens to the package;
        // otherwise this thread removes it.
        const bool posted =
            app != nullptr && QMetaObject::invokeMethod(
                                  app,
                                  [self, installer, failure, root = settings.temp_root] {
                                      if (self)
                                          run_guarded([&] { self->download_finished(installer, failure, root); });
                                      else if (!installer.empty())
                                          update::discard_download(installer, root);
                                  },
                                  Qt::QueuedConnection);
        if (!posted && !installer.empty()) update::discard_download(installer, settings.temp_root);
    }).detach();
}

void UpdatePrompt::download_finished(const std::filesystem::path& installer, const QString& failure,
                                     const std::filesystem::path& temp_root) {
    if (!failure.isEmpty()) {
        show_failure(failure);
        return;
    }
    bool started = false;
    try {
        // An empty hook, a false result and an exception all leave `started` false and share the
        // clean-up below.
        started = hooks_.start_installer && hooks_.start_installer(installer);
    } catch (const std::exception& e) {
        log()->error("Falha ao iniciar o instalador: {}", e.what());
    }
    if (!started) {
        log()->error("Falha ao descarregar/instalar a atualização: o instalador não arrancou ({})", installer.string());
        update::discard_download(installer, temp_root);
        show_failure(QStringLiteral("Não foi possível iniciar o instalador."));
        return;
    }
    log()->info("Instalador de atualização iniciado; o programa termina.");
    // The download folder stays, because the installer now runs from it. default_hooks leaves this
    // hook empty, so it has to be set for the program to end here.
    if (hooks_.end_program) hooks_.end_program();
}

void UpdatePrompt::show_failure(const QString& text) {
    prompter().message(QMessageBox::Critical, QStringLiteral("Atualização"),
                       QStringLiteral("Falha ao descarregar/instalar a atualização.\n\n") + text, parent_);
}

}  // namespace tavrelin::ui
