/*
 * Runs the settings page's connect, sync and disconnect buttons against a fake backend and checks
 * the cloud switch, the session, the imported species and the sentences shown. SetUp leaves the
 * page open with the cloud off. A session can be in two places, saved through AuthService or
 * attached to context_, and the tests prepare one or both before clicking. With a saved session
 * connect goes on to the import; without one it opens the login window.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "cloud/auth_service.h"
#include "cloud/cloud_config.h"
#include "core/events.h"
#include "modules/settings/settings_controller.h"
#include "modules/settings/settings_view.h"
#include "services/collection_service.h"
#include "modules/cloud/login_window.h"
#include "support/fake_supabase.h"
#include "support/ui/page_test.h"
#include "support/ui/modal_driver.h"

namespace tavrelin::testing {
namespace {

using modules::SettingsController;
using modules::SettingsView;

class SettingsCloudTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        open_frame();
        canaries_ = data().current_species("Canários");
        count_exits();
        // The configuration has to be written before the page opens, since open_page() reads the
        // cloud state at once.
        fake_.write_config(dir_.paths(), false);
        open_page();
    }
    void open_page() {
        std::tie(view_, controller_) = make_page<SettingsView, SettingsController>();
        // make_page builds the controller without this environment, so it is handed over first and
        // the cloud card is refreshed afterwards. In the other order the card would not show this
        // test's state.
        controller_->set_cloud_env(env_);
        controller_->refresh_cloud_info();
    }
    void click(const char* name) { PageTest::click(*view_, name); }

    // Creates the account in the fake backend and saves a session for it, as an earlier login
    // would. The session is not attached to context_; a test that needs that does it itself.
    AuthSession stored_user(const std::string& email = "ana@example.pt") {
        const AuthSession s = fake_.session_for(fake_.add_user(email, "segredo123"));
        cloud::AuthService(env_).save_session(s);
        return s;
    }

    // The row exists in the backend only and belongs to this user, so it reaches the local
    // database through an import.
    void seed_species(const AuthSession& who, const std::string& name) {
        fake_.seed_row("collections",
                       {{"name", name}, {"user_id", who.user_id}, {"updated_at", "2026-03-01T09:00:00Z"}});
    }

    FakeSupabase fake_;
    std::int64_t canaries_ = 0;
    // Borrowed: the test never deletes the view, whereas the controller is owned here.
    SettingsView* view_ = nullptr;
    std::unique_ptr<SettingsController> controller_;
};

TEST_F(SettingsCloudTest, ConnectImportsBehindTheProgressWindowAndAnnouncesTheSpecies) {
    const AuthSession ana = stored_user();
    seed_species(ana, "Periquitos");
    // A slow import: the window's loop must keep running meanwhile.
    fake_.add_fault({"GET", "/rest/v1/collections", 0, "", "application/json", std::chrono::milliseconds(400), false, 1});
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QStringList seen;  // the species list as a later subscriber finds it
    context_->event_bus->subscribe(events::COLLECTIONS_CHANGED, [&](const EventArg&) {
        for (const auto& c : context_->collection_service->list_collections())
            seen << QString::fromStdString(c.name.value_or(""));
    });

    click("SettingsCloudConnect");
    ticker.stop();

    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(cloud::is_enabled(env_));
    ASSERT_TRUE(context_->auth_session.has_value());
    EXPECT_EQ(context_->auth_session->user_id, ana.user_id);
    EXPECT_TRUE(seen.contains(QStringLiteral("Periquitos"))) << seen.join(',').toStdString();
    EXPECT_EQ(status(), QStringLiteral("Tavrelin Cloud ligada e sync inicial concluído."));
    EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Tavrelin Cloud ligada"));
    EXPECT_TRUE(prompter_->last().text.startsWith(
        QStringLiteral("Conta ligada com sucesso.\n\nPreparação automática da BD: ")));
    // The one seeded species is the one imported record.
    EXPECT_TRUE(prompter_->last().text.endsWith(QStringLiteral("\nRegistos importados da cloud: 1\nErros: 0")))
        << prompter_->last().text.toStdString();
    EXPECT_EQ(find<QLabel>(*view_, "SettingsCloudBadge")->text(), QStringLiteral("Tavrelin Cloud ligada"));

    // Once prepared, a second connect prepares nothing.
    click("SettingsCloudConnect");
    EXPECT_TRUE(prompter_->last().text.contains(QStringLiteral("Preparação automática da BD: 0\n")))
        << prompter_->last().text.toStdString();
}

TEST_F(SettingsCloudTest, ClosingTheLoginWindowLeavesTheSwitchAsItWas) {
    // Has to exist before the click, because the login window is modal and the click does not
    // return until it is closed. acted() then tells that the window really came up.
    OnNextModal<ui::LoginDialog> close([](ui::LoginDialog* d) { d->reject(); });
    click("SettingsCloudConnect");
    EXPECT_TRUE(close.acted());
    EXPECT_FALSE(cloud::is_enabled(env_));
    EXPECT_FALSE(context_->auth_session.has_value());
    EXPECT_EQ(find<QLabel>(*view_, "SettingsCloudBadge")->text(), QStringLiteral("Modo local/offline"));
}

TEST_F(SettingsCloudTest, SyncNowWithTheCloudOffRunsNothing) {
    stored_user();
    // Emptied after the account is prepared, so that whatever the journal holds later was caused
    // by the click.
    fake_.clear_journal();
    click("SettingsCloudSync");
    EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Tavrelin Cloud"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("A Tavrelin Cloud ainda não está ligada neste PC."));
    EXPECT_TRUE(fake_.journal().empty());
}

TEST_F(SettingsCloudTest, SyncNowRenewsAnExpiredSessionAndFixesTheCurrentSpecies) {
    AuthSession ana = stored_user();
    seed_species(ana, "Periquitos");
    cloud::set_enabled(env_, true);
    // The attached token has run out, by the program's clock and by the backend's.
    ana.expires_at = static_cast<double>(
        std::chrono::system_clock::to_time_t(local_time_point("2026-03-15 10:29:00")));
    context_->attach_session(ana);
    // Seven days, 604800 seconds, so the backend too refuses the old access token and the sync has
    // to renew it.
    fake_.advance_clock(std::chrono::seconds(7 * 24 * 3600));
    // The current species is gone meanwhile: the first remaining one becomes current.
    context_->current_collection_id = 999;

    click("SettingsCloudSync");

    EXPECT_EQ(prompter_->last().title, INFO + QStringLiteral("Sync concluído"));
    EXPECT_TRUE(prompter_->last().text.startsWith(QStringLiteral("Importados da cloud: 1\nEnviados para a cloud: ")))
        << prompter_->last().text.toStdString();
    EXPECT_TRUE(prompter_->last().text.endsWith(QStringLiteral("\nErros: 0"))) << prompter_->last().text.toStdString();
    ASSERT_TRUE(context_->auth_session.has_value());
    // A different token shows that the session was renewed and that the new one was attached in
    // place of the old.
    EXPECT_NE(context_->auth_session->access_token, ana.access_token);
    const auto species = context_->collection_service->list_collections();
    ASSERT_FALSE(species.empty());
    EXPECT_EQ(context_->current_collection_id, species.front().id);
    EXPECT_EQ(status(), QStringLiteral("Sincronização manual concluída."));
}

TEST_F(SettingsCloudTest, DisconnectAsksThenForgetsTheSessionAndSwitchesOff) {
    stored_user();
    cloud::set_enabled(env_, true);
    // The switch was changed behind the page's back, so the card has to be refreshed before it
    // counts as connected.
    controller_->refresh_cloud_info();
    ASSERT_TRUE(view_->cloud_connected());

    prompter_->set_next_answer(false);
    click("SettingsCloudDisconnect");
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Confirmar ação — Desligar Tavrelin Cloud"));
    EXPECT_TRUE(cloud::is_enabled(env_));

    prompter_->set_next_answer(true);
    click("SettingsCloudDisconnect");
    EXPECT_FALSE(cloud::is_enabled(env_));
    // Both places are checked: the saved session is gone and, next, the attached one.
    EXPECT_FALSE(cloud::AuthService(env_).load_session().has_value());
    EXPECT_FALSE(context_->auth_session.has_value());
    EXPECT_FALSE(view_->cloud_connected());
    EXPECT_EQ(status(), QStringLiteral("Cloud desligada neste PC. O Tavrelin fica em modo local/offline."));
}

}  // namespace
}  // namespace tavrelin::testing
