/*
 * Drives the settings page: button presses on the view become calls to the species, backup, export
 * and cloud services, and the outcomes come back as labels, status bar text and message boxes.
 * Species events and the cloud controller's change signal redraw the species label and the cloud
 * card between presses. The cloud session and its on/off switch live in a controller looked up
 * from the context, so the card, the sync actions and the restore work on the same state. The
 * restore is the most order-bound path: choose, validate, confirm, deal with the cloud, replace
 * the base, then leave the program.
 */
#include "modules/settings/settings_controller.h"

#include <QMessageBox>
#include <QScopedValueRollback>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "config/config.h"
#include "core/app_context.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/logger.h"
#include "models/collection.h"
#include "services/backup_service.h"
#include "services/collection_service.h"
#include "services/export_service.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/error_text.h"
#include "modules/cloud_controller.h"
#include "shared/ui/message_box.h"
#include "shared/ui/program_exit.h"
#include "shared/ui/status_bar.h"
#include "shared/ui/ui_prompter.h"

namespace fs = std::filesystem;

namespace tavrelin::modules {

namespace {

// Shared by log() and error_text(), so a failure written directly and one turned into a user
// sentence carry the same logger name.
constexpr const char* LOGGER = "ui.settings";

auto log() { return logging::get(LOGGER); }

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString path_text(const fs::path& p) { return QString::fromStdString(p.string()); }
// Gives the sentence meant for a message box. The log lines in this file use
// ui::describe_error(...).log_text() for the same exception instead, so the two wordings stay
// apart.
QString error_text(std::exception_ptr e) { return ui::user_error_text(e, LOGGER); }

// Keeps a label in the restore question from standing with nothing after it: a backup without an
// app version arrives here as "" and is shown as "-".
QString dash_if_empty(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }

// Maps the three buttons to an answer by comparing pointers after the dialog has run. The buttons
// belong to the box, which lives until the function returns, so the pointers remain valid for the
// comparison. Whatever is neither "Sim" nor "Não" ends as Cancel.
SettingsController::RestoreAnswer ask_restore_with_cloud(const QString& title, const QString& text, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // "Sim" wipes the account's cloud records at the next start: Return must not choose it.
    box.setDefaultButton(cancel);
    // Escape and the window's close button then count as "Cancelar", so dismissing the question
    // leaves the base and the cloud alone.
    box.setEscapeButton(cancel);
    ui::run_dialog(box);
    if (box.clickedButton() == yes) return SettingsController::RestoreAnswer::Yes;
    if (box.clickedButton() == no) return SettingsController::RestoreAnswer::No;
    return SettingsController::RestoreAnswer::Cancel;
}

}  // namespace

SettingsController::SettingsController(SettingsView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view) {
    // The callbacks capture `this`, so the view must not fire them once the controller is gone.
    view.set_actions({
        .backup = [this] { create_backup(); },
        .restore_backup = [this] { restore_backup(); },
        .rename_collection = [this] { rename_collection(); },
        .export_birds = [this] { export_birds(); },
        .export_clutches = [this] { export_clutches(); },
        .export_finances = [this] { export_finances(); },
        .refresh_logs = [this] { refresh_logs(); },
        .open_logs_folder = [this] { open_logs_folder(); },
        .cloud_connect = [this] { connect_cloud(); },
        .cloud_sync_now = [this] { sync_now(); },
        .cloud_disconnect = [this] { disconnect_cloud(); },
    });

    // The label is one read by id: cheap enough to keep current while hidden, and the shell's own
    // header update writes it as well.
    subscribe(events::COLLECTION_CHANGED, [this](const EventArg&) { refresh_current_collection(); });
    // Both events lead to the same reread: one covers a switch to another species, the other a
    // change in the list, where the current id may stay the same while its name differs.
    subscribe(events::COLLECTIONS_CHANGED, [this](const EventArg&) { refresh_current_collection(); });
    // The card follows the session whoever attaches or detaches it (the badge's reconnection).
    QObject::connect(&cloud(), &ui::CloudController::changed, &view_, [this] {
        // Attaching a session from show_cloud_card can raise this signal again; the flag drops
        // that echo, which would otherwise redraw the card from inside its own refresh. Passing
        // false means a change made elsewhere redraws the card without attaching anything.
        if (!refreshing_card_) show_cloud_card(false);
    });

    // The first fill comes after the subscriptions, so a change raised from here on is already
    // heard. refresh_cloud_info also attaches a stored session when the cloud is switched on.
    refresh_current_collection();
    refresh_logs();
    refresh_cloud_info();
}

// Looked up from the context on each call rather than kept as a member, so this page holds no
// cloud controller of its own.
ui::CloudController& SettingsController::cloud() const { return ui::CloudController::of(context()); }

cloud::CloudEnv SettingsController::cloud_env() const { return cloud().env(); }

void SettingsController::set_cloud_env(cloud::CloudEnv env) { cloud().set_env(std::move(env)); }

void SettingsController::set_cloud_switch(CloudSwitch cloud_switch) { cloud().set_switch(std::move(cloud_switch)); }

// A marker function set on this controller takes precedence and receives the database; without one
// the cloud controller places the mark. False tells restore_backup that the rebuild could not be
// requested.
bool SettingsController::mark_rebuild(const std::string& user_id) const {
    return rebuild_marker_ ? rebuild_marker_(*context().db, user_id) : cloud().mark_rebuild_after_restore(user_id);
}

// ---- species --------------------------------------------------------------------------------

void SettingsController::refresh_current_collection() {
    // Empty optional and empty text mean different things to the view: no species chosen, an id
    // that is not found or a failed read gives nullopt, while a species stored without a name
    // gives "".
    std::optional<QString> name;
    try {
        if (const auto id = context().current_collection_id)
            if (const auto species = context().collection_service->get_collection(*id))
                name = qs(species->name.value_or(""));
    } catch (...) {
        log()->error("Falha ao ler a espécie atual: {}", ui::describe_error(std::current_exception()).log_text());
    }
    // Reached after a failed read too, so the label is cleared instead of going on showing the
    // previous species.
    settings_view().set_current_collection_name(name);
}

void SettingsController::rename_collection() {
    const auto id = context().current_collection_id;
    std::optional<Collection> species;
    // Read afresh so the prompt starts from the stored name. A current id whose record no longer
    // exists ends in the same message as no id at all, and past that check `id` is known to hold a
    // value.
    if (id) species = context().collection_service->get_collection(*id);
    if (!species) {
        ui::show_info(QStringLiteral("Renomear espécie"), QStringLiteral("Seleciona uma espécie primeiro."), &view_);
        return;
    }
    const auto answer = ui::prompter().ask_text(QStringLiteral("Mudar nome da aba"),
                                                QStringLiteral("Novo nome da espécie:"),
                                                qs(species->name.value_or("")), &view_);
    // No answer means the prompt was cancelled. An empty name is still an answer and goes on to
    // the service, whose refusal would be shown by the catch below.
    if (!answer) return;
    try {
        const Collection renamed = context().collection_service->rename_collection(*id, answer->toStdString());
        // Taken from the record the service returns, not from the typed text, so the messages show
        // the name as stored.
        const QString name = qs(renamed.name.value_or(""));
        statusbar().set_text(QStringLiteral("Espécie renomeada: ") + name);
        ui::show_info(QStringLiteral("Espécie"), QStringLiteral("Nome atualizado para: ") + name, &view_);
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), error_text(std::current_exception()), &view_);
    }
}

// ---- logs -----------------------------------------------------------------------------------

void SettingsController::refresh_logs() {
    try {
        const auto logs = context().backup_service->list_logs();
        // Having no logs is a normal state: the view gets an empty title and an empty body, which
        // also clears a log shown earlier. A failed read goes to the catch and leaves the view's
        // content as it was.
        if (logs.empty()) {
            settings_view().set_log_content(QString(), QString());
            return;
        }
        // Shows the end of the first log in the list, so the order list_logs returns decides which
        // file the user sees.
        const std::string tail = context().backup_service->read_log_tail(logs.front(), 300);
        settings_view().set_log_content(path_text(logs.front().filename()), QString::fromUtf8(tail));
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), error_text(std::current_exception()), &view_);
    }
}

void SettingsController::open_logs_folder() {
    try {
        context().backup_service->open_logs_folder();
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), error_text(std::current_exception()), &view_);
    }
}

// ---- backups --------------------------------------------------------------------------------

void SettingsController::create_backup() {
    try {
        const fs::path zip = context().backup_service->create_backup();
        // The status bar gets the bare file name to stay short; the box gives the full path so the
        // user can find the file.
        statusbar().set_text(QStringLiteral("Backup criado: ") + path_text(zip.filename()));
        ui::show_info(QStringLiteral("Backup"), QStringLiteral("Backup criado com sucesso:\n") + path_text(zip), &view_);
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), error_text(std::current_exception()), &view_);
    }
}

// A session that cannot be read counts as none: the reason is logged and restore_backup goes on
// with the plain confirmation instead of the three-way cloud question.
std::optional<AuthSession> SettingsController::restore_cloud_session() const {
    try {
        return cloud().active_session();
    } catch (...) {
        log()->warn("Estado da Cloud indisponível antes do restauro: {}",
                    ui::describe_error(std::current_exception()).log_text());
        return std::nullopt;
    }
}

// Returns true once the switch reads off; `reason` is written only on failure, and restore_backup
// relies on that to tell its outcomes apart. The switch goes first because it decides whether the
// next start imports. Clearing the stored session and detaching the live one follow, so a failure
// at the switch leaves both in place.
bool SettingsController::switch_cloud_off(QString& reason) {
    try {
        cloud().set_enabled(false);
        // Reads the setting back, since a write that silently did not hold would defeat the
        // purpose. The throw lands in the catch just below and takes the same path as a failed
        // write.
        if (cloud().enabled()) throw std::runtime_error("the cloud switch still reads on");
    } catch (...) {
        log()->error("Falha ao desligar a Tavrelin Cloud antes do restauro: {}",
                     ui::describe_error(std::current_exception()).log_text());
        reason = error_text(std::current_exception());
        return false;
    }
    // With the switch off nothing is imported at the next start, so these may fail (they log).
    try {
        cloud().forget_stored_session();
    } catch (...) {
        log()->warn("Falha ao apagar a sessão Tavrelin Cloud: {}", ui::describe_error(std::current_exception()).log_text());
    }
    cloud().detach();
    return true;
}

// Up to the confirmation nothing is changed, so the early returns leave the base and the cloud as
// they were. After it, the order depends on the chosen way: Disconnect turns the cloud off before
// the restore, Rebuild places its mark after it, and Local touches only the base.
void SettingsController::restore_backup() {
    BackupService& backups = *context().backup_service;
    QString start_dir;
    try {
        const auto zips = backups.list_backups();
        // Opens the file dialog in the folder of the first listed backup. This is a convenience:
        // with no backups, or when listing fails, start_dir stays empty and the dialog opens all
        // the same.
        if (!zips.empty()) start_dir = path_text(zips.front().parent_path());
    } catch (...) {
    }
    const QString file = ui::prompter().choose_open_file(
        QStringLiteral("Selecionar backup"), start_dir, QStringLiteral("Backup ZIP (*.zip);;Todos os ficheiros (*.*)"),
        &view_);
    if (file.isEmpty()) return;
    const fs::path path(file.toStdString());

    BackupInfo info;
    try {
        // Validation comes before any question, so the user is not asked to confirm a file that
        // would be refused. The counts it returns are shown in the confirmation used when no cloud
        // session is active.
        info = backups.validate_backup(path);
    } catch (...) {
        ui::show_error(QStringLiteral("Backup inválido"), error_text(std::current_exception()), &view_);
        return;
    }

    // Local applies when no active session was found. With one, "Sim" gives Rebuild and "Não"
    // gives Disconnect, so in both of those `session` holds a value and may be dereferenced.
    enum class Way { Local, Rebuild, Disconnect };
    Way way = Way::Local;
    const std::optional<AuthSession> session = restore_cloud_session();
    if (session) {
        const RestoreAnswer answer = ask_restore_with_cloud(
            QStringLiteral("Repor Backup com Cloud ligada"),
            QStringLiteral("Este PC está ligado à Tavrelin Cloud.\n\n"
                           "Se repuseres uma base diferente sem tratar a Cloud, podem aparecer anilhas duplicadas, "
                           "casais sem aves e dados misturados.\n\n"
                           "Sim = repor backup e reconstruir a Cloud a partir deste PC.\n"
                           "Não = repor backup só local e desligar a Cloud neste PC.\n"
                           "Cancelar = não repor backup."),
            &view_);
        if (answer == RestoreAnswer::Cancel) return;
        way = answer == RestoreAnswer::Yes ? Way::Rebuild : Way::Disconnect;
    } else {
        const QString question =
            QStringLiteral("O backup foi validado com sucesso.\n\nApp version: ") +
            dash_if_empty(qs(info.app_version.value_or(""))) + QStringLiteral("\nSchema: ") +
            (info.db_schema_version ? QString::number(*info.db_schema_version) : QStringLiteral("-")) +
            QStringLiteral("\nAves: ") + QString::number(info.birds) + QStringLiteral("\nCasais: ") +
            QString::number(info.pairs) + QStringLiteral("\nPosturas: ") + QString::number(info.clutches) +
            QStringLiteral("\nTratamentos: ") + QString::number(info.health_treatments) +
            QStringLiteral("\n\nA base de dados atual será guardada automaticamente antes do restauro.\n\n"
                           "Queres continuar?");
        if (!ui::ask_confirm(QStringLiteral("Repor Backup"), question, &view_)) return;
    }

    try {
        // Must be filled before switch_cloud_off, which forgets the stored session; afterwards
        // there would be nothing to put back if the restore fails. If this read itself throws, the
        // outer catch reports it with the base and the cloud still unchanged.
        std::optional<AuthSession> stored_before;
        if (way == Way::Disconnect) {
            // The cloud goes off before the file is replaced: a restored base that kept the cloud
            // on would mix with the account at the next start.
            stored_before = cloud().stored_session();
            QString reason;
            if (!switch_cloud_off(reason)) {
                ui::show_error(QStringLiteral("Erro"),
                               QStringLiteral("O backup não foi reposto: não foi possível desligar a Tavrelin Cloud "
                                              "neste PC.\n\nDetalhe: ") +
                                   reason,
                               &view_);
                return;
            }
        }
        // This inner try exists for the undo: a failed restore has to bring the cloud back before
        // the error reaches the outer catch and is shown.
        try {
            backups.restore_backup(path);
        } catch (...) {
            if (way == Way::Disconnect) {
                // Nothing was restored: the cloud stays as the user had it.
                try {
                    // Reverses switch_cloud_off in the same order: the switch, then the stored
                    // session, then the live one. A failure here is only logged, so it does not
                    // take the place of the restore error the user needs to see.
                    cloud().set_enabled(true);
                    if (stored_before) cloud().store_session(*stored_before);
                    if (session)
                        cloud().attach(*session);
                    else
                        cloud().detach();
                } catch (...) {
                    log()->error("Falha ao religar a Tavrelin Cloud após restauro falhado: {}",
                                 ui::describe_error(std::current_exception()).log_text());
                }
            }
            // Rethrows the restore's own exception. The handler nested above has finished by now,
            // so that one is current again even if the undo also threw.
            throw;
        }

        QString message;
        QString reason;
        // The short circuit sets the outcome. If the mark succeeds, the cloud is not switched off
        // and `reason` stays empty, giving the rebuild message further down. If the mark fails and
        // the switch goes off, this branch runs. If both fail, `reason` is filled and the next
        // branch tells the user to switch off by hand. Marking waits for the restore, so a failed
        // restore leaves no rebuild request behind.
        if (way == Way::Rebuild && !mark_rebuild(session->user_id) && switch_cloud_off(reason)) {
            // Without the mark the next start would import the account into the restored base.
            message = QStringLiteral(
                "Backup reposto com sucesso.\n\n"
                "Não foi possível pedir a reconstrução da Cloud, por isso a Tavrelin Cloud foi desligada neste PC "
                "para evitar mistura de dados.\n"
                "Podes voltar a ligar quando quiseres. O programa vai fechar.");
        } else if (way == Way::Rebuild && !reason.isEmpty()) {
            message = QStringLiteral(
                "Backup reposto, mas não foi possível pedir a reconstrução da Cloud nem desligá-la neste PC.\n\n"
                "Desliga a Tavrelin Cloud nas Definições antes de voltar a sincronizar.\n\nDetalhe: ") +
                      reason;
        } else if (way == Way::Rebuild) {
            message = QStringLiteral(
                "Backup reposto com sucesso.\n\n"
                "No próximo arranque o Tavrelin vai reconstruir a Cloud a partir deste backup local.\n"
                "O programa vai fechar para reabrir com os dados repostos.");
        } else if (way == Way::Disconnect) {
            message = QStringLiteral(
                "Backup reposto com sucesso.\n\n"
                "A Tavrelin Cloud foi desligada neste PC para evitar mistura de dados.\n"
                "Podes voltar a ligar quando quiseres. O programa vai fechar.");
        } else {
            message = QStringLiteral("Backup reposto com sucesso. O programa vai fechar para reabrir com os dados repostos.");
        }
        log()->info("Backup reposto a partir de {}", path.string());
        ui::show_info(QStringLiteral("Backup"), message, &view_);
        // Comes after the box so the user reads the outcome before the program ends. The running
        // program still works from what it loaded before the restore, which is why it leaves here
        // instead of refreshing the page.
        ui::exit_without_close_sequence();
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), error_text(std::current_exception()), &view_);
    }
}

// ---- CSV exports ----------------------------------------------------------------------------

void SettingsController::export_csv(const QString& proposed_name,
                                    const std::function<fs::path(const fs::path&)>& export_call,
                                    const QString& status_prefix, const QString& sentence) {
    // Shared path of the three exports: ask where, run the call, report. Cancelling gives an empty
    // name and returns before `export_call` runs, so no file is written.
    const QString chosen = ui::prompter().choose_save_file(QStringLiteral("Guardar exportação CSV"), proposed_name,
                                                           QStringLiteral("CSV (*.csv);;Todos os ficheiros (*.*)"),
                                                           &view_);
    if (chosen.isEmpty()) return;
    try {
        // The messages use the path the export returns rather than the chosen one, so they name
        // the file the service reports having written.
        const fs::path written = export_call(fs::path(chosen.toStdString()));
        statusbar().set_text(status_prefix + path_text(written.filename()));
        ui::show_info(QStringLiteral("Exportação"), sentence + QStringLiteral("\n") + path_text(written), &view_);
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), error_text(std::current_exception()), &view_);
    }
}

void SettingsController::export_birds() {
    export_csv(QStringLiteral("aves_") + qs(clock().today_local()) + QStringLiteral(".csv"),
               [this](const fs::path& p) { return context().export_service->export_birds_csv(p); },
               QStringLiteral("CSV de aves exportado: "), QStringLiteral("Aves exportadas com sucesso:"));
}

void SettingsController::export_clutches() {
    export_csv(QStringLiteral("posturas_") + qs(clock().today_local()) + QStringLiteral(".csv"),
               [this](const fs::path& p) { return context().export_service->export_clutches_csv(p); },
               QStringLiteral("CSV de posturas exportado: "), QStringLiteral("Posturas exportadas com sucesso:"));
}

void SettingsController::export_finances() {
    // Read once and captured by value, so the proposed name and the exported data refer to the
    // same year even if the save dialog stays open past midnight on 31 December. For 2025 the
    // proposal is "financas_2025.csv".
    const int year = static_cast<int>(clock().today_ymd().year());
    export_csv(QStringLiteral("financas_") + QString::number(year) + QStringLiteral(".csv"),
               [this, year](const fs::path& p) { return context().export_service->export_finances_csv(p, year); },
               QStringLiteral("CSV de finanças exportado: "), QStringLiteral("Finanças exportadas com sucesso:"));
}

// ---- cloud card -----------------------------------------------------------------------------

QString SettingsController::sync_summary() const { return cloud().sync_summary(); }

// The variant that also attaches the stored session; the change signal uses the one that just
// redraws.
void SettingsController::refresh_cloud_info() { show_cloud_card(true); }

void SettingsController::show_cloud_card(bool attach) {
    // Restores the previous value on every way out, including through the catch, so a failed
    // refresh cannot leave later change signals ignored.
    const QScopedValueRollback refreshing(refreshing_card_, true);
    try {
        const std::optional<AuthSession> session = cloud().stored_session();
        // Needs a stored session, a user id in it and the switch on. A session kept while the
        // switch is off therefore shows the local card and is not attached.
        const bool connected = session && !session->user_id.empty() && cloud().enabled();
        if (connected) {
            if (attach) cloud().attach(*session);
            // An account without an e-mail is shown by its user id, so the line is not left blank.
            const QString account = qs(session->email.empty() ? session->user_id : session->email);
            settings_view().set_cloud_info(
                true, QStringLiteral("Tavrelin Cloud ligada"),
                QStringLiteral("Conta: ") + account + QStringLiteral("\n") + sync_summary() +
                    QStringLiteral("\nO sync fica ativo para esta instalação. O Tavrelin continua a funcionar "
                                   "offline se a internet falhar."));
        } else {
            settings_view().set_cloud_info(
                false, QStringLiteral("Modo local/offline"),
                QStringLiteral("O programa abre e funciona sem conta cloud. Liga a Tavrelin Cloud apenas se quiseres "
                               "sincronização e acesso web.\n") +
                    sync_summary());
        }
    } catch (...) {
        // Also reached when attaching fails: the card then says local mode and gives the detail in
        // place, without a message box, because this runs while the page is being built and on
        // change signals.
        settings_view().set_cloud_info(false, QStringLiteral("Modo local/offline"),
                                       QStringLiteral("Cloud não ligada. Detalhe: ") +
                                           error_text(std::current_exception()));
    }
}

// ---- cloud actions --------------------------------------------------------------------------

void SettingsController::announce_species_after_import() {
    // An import can replace the species list, leaving the current id pointing at nothing. With
    // current 3 and a list of 1 and 2, species 1 becomes current; with no current id the first is
    // taken too. An empty list leaves the current id alone. A failure is only logged, as the sync
    // itself has already succeeded.
    try {
        const auto species = context().collection_service->list_collections();
        const auto current = context().current_collection_id;
        // Testing `current` first matters: two empty optionals compare equal, so a record without
        // an id would otherwise pass for the current species.
        const bool present = std::any_of(species.begin(), species.end(),
                                         [&](const Collection& c) { return current && c.id == current; });
        if (!species.empty() && !present) context().set_current_collection(species.front().id.value());
        // Sent after the current id has been corrected, so listeners that reread do so with a
        // species from the new list. It goes out even when the id did not change, because names or
        // entries may have.
        context().event_bus->emit(events::COLLECTIONS_CHANGED);
    } catch (...) {
        log()->warn("Falha ao atualizar as espécies após o sync: {}",
                    ui::describe_error(std::current_exception()).log_text());
    }
}

void SettingsController::connect_cloud() {
    QWidget* parent = view_.window();
    try {
        const std::optional<AuthSession> session = cloud().sign_in(parent);
        // No session means the sign-in ended without one. That is not an error, so the card is
        // redrawn and no box appears.
        if (!session) {
            refresh_cloud_info();
            return;
        }
        const ui::CloudController::Connected out = cloud().connect(parent, *session);
        // Species are settled before the card and the final box, so the page behind the message
        // already shows the imported data.
        announce_species_after_import();
        refresh_cloud_info();
        const auto& c = out.prepared.counters;
        statusbar().set_text(QStringLiteral("Tavrelin Cloud ligada e sync inicial concluído."));
        ui::show_info(QStringLiteral("Tavrelin Cloud ligada"),
                      QStringLiteral("Conta ligada com sucesso.\n\nPreparação automática da BD: %1\n"
                                     "Registos importados da cloud: %2\nErros: %3")
                          .arg(c.updated + c.sync_ids + c.marked_pending)
                          .arg(out.pulled.pulled)
                          .arg(c.errors + out.pulled.errors),
                      &view_);
    } catch (...) {
        const QString text = error_text(std::current_exception());
        // Connecting may have stopped halfway, so the card is redrawn from what is actually stored
        // before the box appears over it.
        refresh_cloud_info();
        ui::show_error(QStringLiteral("Tavrelin Cloud"), text, &view_);
    }
}

void SettingsController::sync_now() {
    try {
        const std::optional<AuthSession> session = cloud().known_session();
        // Both are needed: a known session with the switch off is treated as not connected. The
        // card is redrawn because the user pressed a sync button that the current state does not
        // support.
        if (!session || !cloud().enabled()) {
            ui::show_info(QStringLiteral("Tavrelin Cloud"),
                          QStringLiteral("A Tavrelin Cloud ainda não está ligada neste PC."), &view_);
            refresh_cloud_info();
            return;
        }
        const ui::CloudController::Synced out = cloud().sync_now(view_.window(), *session);
        announce_species_after_import();
        refresh_cloud_info();
        statusbar().set_text(QStringLiteral("Sincronização manual concluída."));
        ui::show_info(QStringLiteral("Sync concluído"),
                      QStringLiteral("Importados da cloud: %1\nEnviados para a cloud: %2\nErros: %3")
                          .arg(out.pulled.pulled)
                          .arg(out.pushed.pushed)
                          .arg(out.pulled.errors + out.pushed.errors),
                      &view_);
    } catch (...) {
        ui::show_error(QStringLiteral("Tavrelin Cloud"), error_text(std::current_exception()), &view_);
    }
}

void SettingsController::disconnect_cloud() {
    // Asked before anything changes, so declining leaves the session and the switch untouched.
    if (!ui::ask_confirm(QStringLiteral("Desligar Tavrelin Cloud"),
                         QStringLiteral("Queres desligar a Tavrelin Cloud neste PC?\n\nOs dados locais continuam no "
                                        "programa. Só deixa de sincronizar até voltares a ligar."),
                         &view_))
        return;
    try {
        cloud().disconnect();
        // Runs after the disconnect so the card is built from the new state; if disconnecting
        // throws, the card keeps what it showed and the error box explains why.
        refresh_cloud_info();
        statusbar().set_text(QStringLiteral("Cloud desligada neste PC. O Tavrelin fica em modo local/offline."));
    } catch (...) {
        ui::show_error(QStringLiteral("Tavrelin Cloud"), error_text(std::current_exception()), &view_);
    }
}

}  // namespace tavrelin::modules
