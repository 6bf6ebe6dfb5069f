/*
 * Exercises the settings page on a real database and data folder: species label and rename, log
 * viewer, backup, CSV exports, restore and cloud card. Tests call open_page() themselves, mostly
 * after arranging the state it should read. Prompts and file pickers are scripted through
 * prompter_ before a click, while the three-way restore question is a QMessageBox answered through
 * dialogs(). In the restore tests the backup holds one bird and the database two, so birds() tells
 * whether the data was replaced, and exits_ counts the requests to end the program.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <fstream>

#include "cloud/auth_service.h"
#include "cloud/cloud_prepare.h"
#include "cloud/cloud_sync_state.h"
#include "core/events.h"
#include "modules/settings/settings_controller.h"
#include "modules/settings/settings_view.h"
#include "services/backup_service.h"
#include "services/bird_service.h"
#include "services/collection_service.h"
#include "shared/ui/program_exit.h"
#include "support/test_support.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"

namespace tavrelin::testing {
namespace {

namespace fs = std::filesystem;
using modules::SettingsController;
using modules::SettingsView;
using Kind = ScriptedPrompter::Kind;
using Answer = SettingsController::RestoreAnswer;

class SettingsPageTest : public PageTest {
protected:
    // The page is left unopened, so a test can still change the species, logs or cloud state that
    // it shows from the start.
    void SetUp() override {
        PageTest::SetUp();
        open_frame();
        canaries_ = data().current_species("Canários");
        count_exits();
    }
    void open_page() {
        // The controller gets the test's cloud environment after it is built, so the card is
        // refreshed once more to read from there.
        std::tie(view_, controller_) = make_page<SettingsView, SettingsController>();
        controller_->set_cloud_env(env_);
        controller_->refresh_cloud_info();
    }
    void click(const char* name) { PageTest::click(*view_, name); }
    // Counts across species and leaves out rows marked as deleted, so it gives what the restore is
    // expected to bring back or keep.
    long long birds() const { return count(*context_->db, "SELECT COUNT(*) FROM birds WHERE deleted_at IS NULL"); }

    // The cloud switched on with a stored session of this user.
    AuthSession connect_cloud(const std::string& user_id = "user-1") {
        AuthSession s;
        s.access_token = "token";
        s.refresh_token = "refresh";
        s.user_id = user_id;
        s.email = "ana@example.pt";
        s.expires_at = 4102444800;
        // Saved, but not attached to context_. The attached session appears when
        // refresh_cloud_info() finds the cloud on, which is why open_page() follows in the restore
        // tests.
        cloud::AuthService(env_).save_session(s);
        cloud::set_enabled(env_, true);
        return s;
    }

    // A backup holding one bird, then a second bird written after it.
    fs::path backup_with_one_bird() {
        data().bird(BirdSpec().name("Sol").ring("PT-1").status("Ativa"));
        const fs::path zip = context_->backup_service->create_backup();
        data().bird(BirdSpec().name("Lua").ring("PT-2").status("Ativa"));
        return zip;
    }

    // Answers the cloud-on restore question with its button, recording its title and text.
    void answer_restore_with(Answer answer) {
        // Registered before the click, as the box blocks it. The button is found by its visible
        // label, so a changed wording leaves the box unanswered.
        dialogs().answer<QMessageBox>([this, answer](QMessageBox& box) {
            asked_ << box.windowTitle() + QStringLiteral("|") + box.text();
            const QString label = answer == Answer::Yes  ? QStringLiteral("Sim")
                                  : answer == Answer::No ? QStringLiteral("Não")
                                                         : QStringLiteral("Cancelar");
            for (QAbstractButton* button : box.buttons())
                if (button->text() == label) button->click();
        });
    }

    QStringList asked_;

    std::int64_t canaries_ = 0;
    SettingsView* view_ = nullptr;
    std::unique_ptr<SettingsController> controller_;
};

TEST_F(SettingsPageTest, SpeciesLabelFollowsTheCurrentSpeciesThroughItsEvents) {
    // Cleared before the page opens, so Geral comes from the first reading and not from an event.
    context_->current_collection_id.reset();
    open_page();
    EXPECT_EQ(find<QLabel>(*view_, "SettingsSpeciesName")->text(), QStringLiteral("Geral"));
    EXPECT_FALSE(find<QPushButton>(*view_, "SettingsRename")->isEnabled());

    // Read inside a later subscriber: the label is already the new name.
    QString seen;
    // Subscribed after open_page(), so the page's own handler has already run when the label is
    // read here.
    context_->event_bus->subscribe(events::COLLECTIONS_CHANGED,
                                   [&](const EventArg&) { seen = find<QLabel>(*view_, "SettingsSpeciesName")->text(); });
    // This call announces the change, unlike the plain assignment above, and the label follows
    // without a refresh by the test.
    context_->set_current_collection(canaries_);
    EXPECT_EQ(find<QLabel>(*view_, "SettingsSpeciesName")->text(), QStringLiteral("Canários"));
    EXPECT_TRUE(find<QPushButton>(*view_, "SettingsRename")->isEnabled());
    context_->collection_service->rename_collection(canaries_, "Canários de cor");
    EXPECT_EQ(seen, QStringLiteral("Canários de cor"));

    // Another species remains when the current one is deleted. The label must still fall back to
    // Geral and not move on to Periquitos.
    context_->collection_service->create_collection("Periquitos");
    context_->collection_service->delete_collection(canaries_);
    EXPECT_EQ(seen, QStringLiteral("Geral"));
    EXPECT_FALSE(find<QPushButton>(*view_, "SettingsRename")->isEnabled());
}

TEST_F(SettingsPageTest, RenameAsksForTheNameAndReportsTheOutcome) {
    open_page();
    // An empty answer means the user cancelled the text prompt: the name is asked for but nothing
    // is stored.
    prompter_->set_next_text(std::nullopt);
    click("SettingsRename");
    EXPECT_EQ(prompter_->last().kind, Kind::Text);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Mudar nome da aba"));
    EXPECT_EQ(context_->collection_service->get_collection(canaries_)->name, "Canários");

    prompter_->set_next_text(QStringLiteral("Canários de cor"));
    click("SettingsRename");
    EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Espécie"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Nome atualizado para: Canários de cor"));
    EXPECT_EQ(status(), QStringLiteral("Espécie renomeada: Canários de cor"));
    EXPECT_EQ(find<QLabel>(*view_, "SettingsSpeciesName")->text(), QStringLiteral("Canários de cor"));

    // A refusal shows the service's own sentence and keeps the name.
    context_->collection_service->create_collection("Periquitos");
    prompter_->set_next_text(QStringLiteral("Periquitos"));
    click("SettingsRename");
    EXPECT_EQ(prompter_->last().title, ERROR_BOX + QStringLiteral("Erro"));
    // The database's own constraint message must not reach the user.
    EXPECT_FALSE(prompter_->last().text.contains(QStringLiteral("UNIQUE")));
    EXPECT_EQ(context_->collection_service->get_collection(canaries_)->name, "Canários de cor");
}

TEST_F(SettingsPageTest, RenameWithoutSpeciesAsksToChooseOne) {
    context_->current_collection_id.reset();
    open_page();
    find<QPushButton>(*view_, "SettingsRename")->setEnabled(true);  // as a stale button would be
    click("SettingsRename");
    EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Renomear espécie"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Seleciona uma espécie primeiro."));
}

TEST_F(SettingsPageTest, LogViewerShowsTheNewestLogsLastLinesAtTheEnd) {
    // Removes the whole folder, not just its files, so the viewer also has to cope with a missing
    // directory.
    fs::remove_all(dir_.paths().log_dir());
    open_page();
    EXPECT_EQ(find<QLabel>(*view_, "SettingsLogName")->text(), QStringLiteral("(sem logs)"));
    EXPECT_EQ(find<QPlainTextEdit>(*view_, "SettingsLogText")->toPlainText(), QStringLiteral("Sem logs para mostrar."));

    fs::create_directories(dir_.paths().log_dir());
    {
        // The stream closes at the end of this block, which puts the last lines on disk before the
        // page reads the file.
        std::ofstream out(dir_.paths().log_dir() / "tavrelin.log");
        for (int i = 1; i <= 1000; ++i) out << "linha " << i << "\n";
    }
    click("SettingsRefreshLogs");
    EXPECT_EQ(find<QLabel>(*view_, "SettingsLogName")->text(), QStringLiteral("tavrelin.log"));
    // The text may end in a line break, and SkipEmptyParts keeps that from counting as an extra
    // line.
    const QStringList lines = find<QPlainTextEdit>(*view_, "SettingsLogText")->toPlainText().split('\n', Qt::SkipEmptyParts);
    // The viewer keeps 300 of the 1000 lines, so the first one shown is 1000 - 300 + 1 = 701.
    ASSERT_EQ(lines.size(), 300);
    EXPECT_EQ(lines.front(), QStringLiteral("linha 701"));
    EXPECT_EQ(lines.back(), QStringLiteral("linha 1000"));
    EXPECT_TRUE(find<QPlainTextEdit>(*view_, "SettingsLogText")->isReadOnly());
    QScrollBar* bar = find<QPlainTextEdit>(*view_, "SettingsLogText")->verticalScrollBar();
    // The bar at its maximum means the newest lines are in view without scrolling.
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(SettingsPageTest, ManualBackupNamesTheFileWritten) {
    open_page();
    click("SettingsBackup");
    const auto zips = context_->backup_service->list_backups();
    // Stops here unless there is exactly one backup, since front() would otherwise be undefined or
    // name a different file.
    ASSERT_EQ(zips.size(), 1u);
    EXPECT_EQ(status(), QStringLiteral("Backup criado: ") + QString::fromStdString(zips.front().filename().string()));
    EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Backup"));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Backup criado com sucesso:\n") + QString::fromStdString(zips.front().string()));
}

TEST_F(SettingsPageTest, EachExportProposesItsNameAndWritesTheChosenFile) {
    // One row per export button. The names for birds and clutches carry the whole day, the one for
    // finances just the year.
    struct Case {
        const char* button;
        QString proposed;
        QString status_prefix;
        QString sentence;
    };
    // The clock is frozen on 2026-03-15.
    const Case cases[] = {
        {"SettingsExportBirds", "aves_2026-03-15.csv", "CSV de aves exportado: ", "Aves exportadas com sucesso:"},
        {"SettingsExportClutches", "posturas_2026-03-15.csv", "CSV de posturas exportado: ",
         "Posturas exportadas com sucesso:"},
        {"SettingsExportFinances", "financas_2026.csv", "CSV de finanças exportado: ",
         "Finanças exportadas com sucesso:"},
    };
    data().bird(BirdSpec().name("Sol").ring("PT-1").status("Ativa"));
    open_page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Cancelling must leave the file picker as the one new call, with no message after it, so
        // the calls are counted from here.
        const auto before = prompter_->calls().size();
        click(c.button);  // cancelled: nothing written, nothing said
        ASSERT_EQ(prompter_->calls().size(), before + 1);
        EXPECT_EQ(prompter_->last().kind, Kind::SaveFile);
        EXPECT_EQ(prompter_->last().title, QStringLiteral("Guardar exportação CSV"));
        EXPECT_EQ(prompter_->last().text, c.proposed);
        EXPECT_EQ(prompter_->last().filters, QStringLiteral("CSV (*.csv);;Todos os ficheiros (*.*)"));

        // The name differs from the proposed one, so the file can only appear if the user's choice
        // is followed. The test does not create the out folder itself.
        const fs::path target = dir_.path() / "out" / ("chosen_" + c.proposed.toStdString());
        prompter_->set_next_file(QString::fromStdString(target.string()));
        click(c.button);
        EXPECT_TRUE(fs::exists(target));
        // The status line gives the bare file name, the message box the full path.
        EXPECT_EQ(status(), c.status_prefix + QString::fromStdString(target.filename().string()));
        EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Exportação"));
        EXPECT_EQ(prompter_->last().text, c.sentence + QStringLiteral("\n") + QString::fromStdString(target.string()));
    }

    // Without a current species the service's refusal is shown.
    context_->current_collection_id.reset();
    // A file is chosen all the same, so the check that it does not exist shows that the refusal
    // came before anything was written.
    prompter_->set_next_file(QString::fromStdString((dir_.path() / "none.csv").string()));
    click("SettingsExportBirds");
    EXPECT_EQ(prompter_->last().title, ERROR_BOX + QStringLiteral("Erro"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Nenhuma espécie ativa selecionada."));
    EXPECT_FALSE(fs::exists(dir_.path() / "none.csv"));
}

TEST_F(SettingsPageTest, RestoreWithTheCloudOffConfirmsTheBackupsContentsThenEnds) {
    const fs::path zip = backup_with_one_bird();
    open_page();

    prompter_->set_next_file(QString::fromStdString(zip.string()));
    prompter_->set_next_answer(false);
    click("SettingsRestore");
    // front() is the first prompt of the test, the file picker, which opens in the backup's own
    // folder; last() is the confirmation that followed it.
    EXPECT_EQ(prompter_->calls().front().kind, Kind::OpenFile);
    EXPECT_EQ(prompter_->calls().front().title, QStringLiteral("Selecionar backup"));
    EXPECT_EQ(prompter_->calls().front().text, QString::fromStdString(zip.parent_path().string()));
    EXPECT_EQ(prompter_->calls().front().filters, QStringLiteral("Backup ZIP (*.zip);;Todos os ficheiros (*.*)"));
    EXPECT_EQ(prompter_->last().kind, Kind::Confirm);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Confirmar ação — Repor Backup"));
    const QString question = prompter_->last().text;
    EXPECT_TRUE(question.startsWith(QStringLiteral("O backup foi validado com sucesso.\n\nApp version: "))) << question.toStdString();
    // The question describes the backup and not the open database: it says one bird while birds()
    // still gives 2.
    EXPECT_TRUE(question.contains(QStringLiteral("\nSchema: 6\nAves: 1\nCasais: 0\nPosturas: 0\nTratamentos: 0\n\n"
                                                 "A base de dados atual será guardada automaticamente antes do "
                                                 "restauro.\n\nQueres continuar?")))
        << question.toStdString();
    EXPECT_EQ(birds(), 2);
    EXPECT_EQ(exits_, 0);

    // File and answer are set again for the second round, as the first click has used up its own.
    prompter_->set_next_file(QString::fromStdString(zip.string()));
    prompter_->set_next_answer(true);
    click("SettingsRestore");
    EXPECT_EQ(birds(), 1);
    EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Backup"));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Backup reposto com sucesso. O programa vai fechar para reabrir com os dados repostos."));
    EXPECT_EQ(exits_, 1);
    // With the cloud off the plain confirmation is used and the three-way box never appears.
    EXPECT_TRUE(asked_.isEmpty());
}

TEST_F(SettingsPageTest, AnInvalidBackupIsRefusedWithItsReason) {
    open_page();
    const fs::path bad = dir_.path() / "nao_e_zip.zip";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the restore opens the file.
    std::ofstream(bad) << "isto não é um zip";
    prompter_->set_next_file(QString::fromStdString(bad.string()));
    click("SettingsRestore");
    EXPECT_EQ(prompter_->last().title, ERROR_BOX + QStringLiteral("Backup inválido"));
    EXPECT_FALSE(prompter_->last().text.isEmpty());
    EXPECT_EQ(exits_, 0);
}

TEST_F(SettingsPageTest, RestoreWithTheCloudOnFollowsTheThreeAnswers) {
    const fs::path zip = backup_with_one_bird();
    connect_cloud("user-1");
    open_page();
    // Taken while the session exists, to check later that the file itself is gone and not just the
    // attached session.
    const fs::path session_file = cloud::AuthService(env_).session_path();

    // Cancelar: nothing restored.
    answer_restore_with(Answer::Cancel);
    prompter_->set_next_file(QString::fromStdString(zip.string()));
    click("SettingsRestore");
    ASSERT_EQ(asked_.size(), 1);
    EXPECT_EQ(asked_.front(),
              QStringLiteral("Repor Backup com Cloud ligada|Este PC está ligado à Tavrelin Cloud.\n\nSe repuseres uma "
                             "base diferente sem tratar a Cloud, podem aparecer anilhas duplicadas, casais sem aves e "
                             "dados misturados.\n\nSim = repor backup e reconstruir a Cloud a partir deste PC.\nNão = "
                             "repor backup só local e desligar a Cloud neste PC.\nCancelar = não repor backup."));
    EXPECT_EQ(birds(), 2);
    EXPECT_EQ(exits_, 0);

    // Sim: restored, the rebuild request stored in the restored database, the cloud left on.
    answer_restore_with(Answer::Yes);
    prompter_->set_next_file(QString::fromStdString(zip.string()));
    click("SettingsRestore");
    EXPECT_EQ(birds(), 1);
    // Read after the restore, from the database that came out of the backup. Stored any earlier,
    // the request would have been overwritten. The key carries the user id, so it belongs to this
    // account.
    EXPECT_EQ(cloud::read_app_setting(*context_->db, cloud::rebuild_after_restore_key("user-1")), "1");
    EXPECT_TRUE(cloud::is_enabled(env_));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Backup reposto com sucesso.\n\nNo próximo arranque o Tavrelin vai reconstruir a Cloud a "
                             "partir deste backup local.\nO programa vai fechar para reabrir com os dados repostos."));
    EXPECT_EQ(exits_, 1);

    // Não: restored, the cloud switched off, the session deleted and detached.
    data().bird(BirdSpec().name("Lua").ring("PT-2").status("Ativa"));
    answer_restore_with(Answer::No);
    prompter_->set_next_file(QString::fromStdString(zip.string()));
    click("SettingsRestore");
    EXPECT_EQ(birds(), 1);
    EXPECT_FALSE(cloud::is_enabled(env_));
    EXPECT_FALSE(fs::exists(session_file));
    EXPECT_FALSE(context_->auth_session.has_value());
    EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Backup"));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Backup reposto com sucesso.\n\nA Tavrelin Cloud foi desligada neste PC para evitar "
                             "mistura de dados.\nPodes voltar a ligar quando quiseres. O programa vai fechar."));
    // Two exits in all, one for Sim and one for Não; Cancelar added none.
    EXPECT_EQ(exits_, 2);
}

TEST_F(SettingsPageTest, ARebuildRequestThatCannotBeStoredSwitchesTheCloudOff) {
    const fs::path zip = backup_with_one_bird();
    connect_cloud("user-1");
    open_page();
    // Stands in for the step that stores the rebuild request and reports failure by returning
    // false. The restore has gone through by then and is kept.
    controller_->set_rebuild_marker([](const DatabaseManager&, const std::string&) { return false; });
    answer_restore_with(Answer::Yes);
    prompter_->set_next_file(QString::fromStdString(zip.string()));
    click("SettingsRestore");
    // Restored, but the next start must not import the account into it.
    EXPECT_EQ(birds(), 1);
    // Sim was answered, yet the result for the cloud is the same as for Não: switched off and the
    // session detached.
    EXPECT_FALSE(cloud::is_enabled(env_));
    EXPECT_FALSE(context_->auth_session.has_value());
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Backup reposto com sucesso.\n\nNão foi possível pedir a reconstrução da Cloud, por isso a "
                             "Tavrelin Cloud foi desligada neste PC para evitar mistura de dados.\nPodes voltar a ligar "
                             "quando quiseres. O programa vai fechar."));
    EXPECT_EQ(exits_, 1);
}

TEST_F(SettingsPageTest, RestoreThatCannotSwitchTheCloudOffRestoresNothing) {
    const fs::path zip = backup_with_one_bird();
    const AuthSession session = connect_cloud("user-1");
    open_page();
    // Replaces the controller's switch only. connect_cloud() has already turned the cloud on by
    // calling set_enabled() directly, so the failure hits the restore and nothing before it.
    controller_->set_cloud_switch([](const cloud::CloudEnv&, bool) { throw std::runtime_error("disk full"); });
    answer_restore_with(Answer::No);
    prompter_->set_next_file(QString::fromStdString(zip.string()));
    click("SettingsRestore");

    // Still two birds: the switch is tried before the data is replaced, so its failure leaves the
    // database, the session and the cloud as they were.
    EXPECT_EQ(birds(), 2);
    EXPECT_EQ(exits_, 0);
    EXPECT_TRUE(cloud::is_enabled(env_));
    EXPECT_EQ(cloud::AuthService(env_).load_session()->user_id, session.user_id);
    EXPECT_EQ(prompter_->last().title, ERROR_BOX + QStringLiteral("Erro"));
    EXPECT_TRUE(prompter_->last().text.startsWith(QStringLiteral(
        "O backup não foi reposto: não foi possível desligar a Tavrelin Cloud neste PC.\n\nDetalhe: ")))
        << prompter_->last().text.toStdString();
    // The detail shown must not be the exception's raw text.
    EXPECT_FALSE(prompter_->last().text.contains(QStringLiteral("disk full")));
}

TEST_F(SettingsPageTest, CloudCardTellsTheAccountAndTheLastSynchronisation) {
    open_page();
    EXPECT_FALSE(view_->cloud_connected());
    EXPECT_EQ(find<QLabel>(*view_, "SettingsCloudBadge")->text(), QStringLiteral("Modo local/offline"));
    EXPECT_EQ(find<QLabel>(*view_, "SettingsCloudDetail")->text(),
              QStringLiteral("O programa abre e funciona sem conta cloud. Liga a Tavrelin Cloud apenas se quiseres "
                             "sincronização e acesso web.\nÚltimo sync: ainda sem registo."));

    connect_cloud("user-1");
    cloud::Json state;
    state["last_pull_at"] = "2026-03-15T09:00:00Z";
    state["last_pull_result"] = {{"pulled", 4}, {"errors", 1}};
    state["last_push_at"] = "2026-03-15T09:01:00Z";
    // This result has no errors entry, unlike the one for the pull. The card is expected to show
    // it as erros 0 and not to leave the part out.
    state["last_push_result"] = {{"pushed", 3}, {"purged", 2}};
    state["last_error"] = "Falha de rede";
    cloud::_write_sync_state(env_, state);
    // Writing the state file does not notify the page, so it is told to read again.
    controller_->refresh_cloud_info();
    EXPECT_TRUE(view_->cloud_connected());
    EXPECT_EQ(find<QLabel>(*view_, "SettingsCloudBadge")->text(), QStringLiteral("Tavrelin Cloud ligada"));
    EXPECT_EQ(find<QLabel>(*view_, "SettingsCloudDetail")->text(),
              QStringLiteral("Conta: ana@example.pt\n"
                             "Última importação: 2026-03-15T09:00:00Z · importados 4 · erros 1\n"
                             "Último envio: 2026-03-15T09:01:00Z · enviados 3 · apagados limpos 2 · erros 0\n"
                             "Último aviso: Falha de rede\n"
                             "O sync fica ativo para esta instalação. O Tavrelin continua a funcionar offline se a "
                             "internet falhar."));
    // The session was only saved by connect_cloud(), so finding it attached shows that the refresh
    // loaded it.
    ASSERT_TRUE(context_->auth_session.has_value());
    EXPECT_EQ(context_->auth_session->user_id, "user-1");

    // Switched off: local mode, the attached session left as it is.
    cloud::set_enabled(env_, false);
    controller_->refresh_cloud_info();
    EXPECT_FALSE(view_->cloud_connected());
    EXPECT_TRUE(context_->auth_session.has_value());
}

}  // namespace
}  // namespace tavrelin::testing
