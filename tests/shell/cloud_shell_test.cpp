/*
 * Drives the real main window against a fake cloud server and checks that the cloud badge, the
 * session attached to the application context and the stored on/off switch agree. A test first
 * prepares the server, the stored logins and the local collections, then opens the window, which
 * shows a module or the first-run screen. Checks of the connection run while the event loop turns,
 * so their results are waited for. Login windows are modal: whatever acts inside one must be set
 * up before the click that opens it. The later tests cover timing: when checks are due, and which
 * answer counts when a check and a sign-in overlap.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <memory>

#include "cloud/auth_service.h"
#include "core/app_context.h"
#include "launcher/composition_root.h"
#include "modules/cloud/login_window.h"
#include "modules/settings/settings_controller.h"
#include "modules/settings/settings_view.h"
#include "services/bird_service.h"
#include "services/collection_service.h"
#include "shared/ui/status_bar.h"
#include "shell/first_run_screen.h"
#include "shell/main_window.h"
#include "support/cloud_demo.h"
#include "support/cloud_support.h"
#include "support/ui/modal_driver.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/shell_support.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {
namespace {

using ui::LoginDialog;
using ui::MainWindow;

class CloudShellTest : public UiTest {
protected:
    CloudWorld world;
    // Built from world.env, so it has to stay declared after world. Tests use it to store sessions
    // and remembered logins for the window to find.
    cloud::AuthService auth{world.env};
    ScopedPrompter prompter_;
    std::unique_ptr<AppContext> context_;

    void SetUp() override {
        UiTest::SetUp();
        // The directories must exist before the context is built on the same paths.
        launcher::ensure_directories(world.data.paths(), false, {});
        context_ = launcher::build_context(world.data.paths());
    }

    std::unique_ptr<MainWindow> open() {
        auto window = std::make_unique<MainWindow>(*context_);
        // Set before the wait below lets events run, so that no check starts with another
        // environment.
        window->set_cloud_env(world.env);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        // With a collection stored the window reaches a module; with none it stops at the
        // first-run screen.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return window->current_module_key().has_value() || window->initial_setup_screen() != nullptr;
        }));
        settle();
        return window;
    }
    // Starts a check at once instead of waiting for the timer, and returns when the check has
    // ended. A failed ASSERT here leaves just this helper, so the calling test goes on.
    static void check(MainWindow& w) {
        w._check_cloud_shortcut_status();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.cloud_check_running(); }, 5000));
    }
    static QString badge(const MainWindow& w) { return w.cloud_shortcut_button()->text(); }
    // The badge turns green well before the next round of checks, which is then a minute away.
    static void expect_green_at_once(const MainWindow& w) {
        // Three seconds is far below the 60000 ms between rounds, so a badge that turns green in
        // this time was not helped by the timer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return badge(w) == QStringLiteral("☁ Cloud ligada"); }, 3000))
            << badge(w).toStdString();
        // A check may still be on its way when the badge turns green. Its end is awaited and the
        // badge read again, so that a late answer turning it red would be caught.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.cloud_check_running(); }, 5000));
        EXPECT_EQ(badge(w), QStringLiteral("☁ Cloud ligada"));
        EXPECT_TRUE(w.cloud_shortcut_ok());
        EXPECT_TRUE(w.cloud_check_timer()->isActive());
        EXPECT_EQ(w.cloud_check_timer()->interval(), 60000);
    }
    // Signs in inside the next login window.
    static std::unique_ptr<OnNextModal<LoginDialog>> sign_in_when_asked(const std::string& email,
                                                                       const std::string& password) {
        // The lambda runs after this function has returned, so it holds its own copies of the
        // email and password. Callers keep the returned object in a variable across the click that
        // opens the window.
        return std::make_unique<OnNextModal<LoginDialog>>([email, password](LoginDialog* d) {
            d->email_edit()->setText(QString::fromStdString(email));
            d->password_edit()->setText(QString::fromStdString(password));
            d->sign_in_button()->click();
        });
    }
};

TEST_F(CloudShellTest, TheBadgeIsGreenOnlyWithTheCloudOnAndAValidSessionAndAttachesIt) {
    // One collection is enough for the window to open on a module instead of the first-run screen.
    context_->collection_service->create_collection("Canários");
    const AuthSession ana = world.user_session();
    auth.save_session(ana);
    world.fake.write_config(world.data.paths(), false);
    auto window = open();
    // No check has run yet: the first is due 2.5 seconds after opening.
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Cloud a verificar..."));

    // Switched off: red without a request, even with a valid stored session.
    world.fake.clear_journal();
    check(*window);
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Reconectar Cloud"));
    EXPECT_FALSE(window->cloud_shortcut_ok());
    EXPECT_TRUE(world.fake.journal().empty());
    EXPECT_FALSE(context_->auth_session);

    world.fake.write_config(world.data.paths(), true);
    check(*window);
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Cloud ligada"));
    EXPECT_TRUE(window->cloud_shortcut_ok());
    // The session was just in the store until now; the successful check is what attached it to the
    // context.
    EXPECT_EQ(context_->auth_session, ana);

    // A click on the green badge does nothing.
    world.fake.clear_journal();
    QTest::mouseClick(window->cloud_shortcut_button(), Qt::LeftButton);
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Cloud ligada"));
    EXPECT_TRUE(world.fake.journal().empty());
    EXPECT_TRUE(prompter_->calls().empty());
}

TEST_F(CloudShellTest, AnAttachedSessionWhoseRenewalFailsTurnsTheBadgeRedButStaysAttached) {
    AuthSession stale = world.user_session();
    // Ten seconds of life left is close enough to expiry for the check to try a renewal, and the
    // refresh token is one the server refuses.
    stale.expires_at = static_cast<double>(std::time(nullptr) + 10);
    stale.refresh_token = "revogado";
    context_->attach_session(stale);
    auto window = open();
    check(*window);
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Reconectar Cloud"));
    // Compared whole: the failed renewal neither clears the session nor changes its fields.
    EXPECT_EQ(context_->auth_session, stale);
    EXPECT_FALSE(world.fake.journal().empty());  // the renewal was tried
}

TEST_F(CloudShellTest, ARedBadgeReconnectsWithTheRememberedLoginOrTheLoginWindow) {
    const std::string id = world.fake.add_user("ana@example.pt", "segredo123");
    auth.save_saved_login("ana@example.pt", "antiga12");  // the password was changed since
    cloud::set_enabled(world.env, false);
    auto window = open();
    check(*window);

    // The remembered login is refused: the login window opens; giving up leaves the badge red.
    {
        // Must exist before the click, since the click does not return while the modal window is
        // open. The inner scope ends this handler before the next one is made.
        OnNextModal<LoginDialog> give_up([](LoginDialog* d) { d->reject(); });
        QTest::mouseClick(window->cloud_shortcut_button(), Qt::LeftButton);
        EXPECT_TRUE(give_up.acted());
    }
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Reconectar Cloud"));
    EXPECT_FALSE(context_->auth_session);
    // A failed reconnect must not switch the cloud on.
    EXPECT_FALSE(cloud::is_enabled(world.env));

    // The spaces around the address are deliberate: the remembered login has to work in spite of
    // them.
    auth.save_saved_login("  ana@example.pt ", "segredo123");
    // No login window is expected this time. If one did open, this would dismiss it, so the test
    // would fail below instead of hanging.
    OnNextModal<LoginDialog> login_window([](LoginDialog* d) { d->reject(); });
    QTest::mouseClick(window->cloud_shortcut_button(), Qt::LeftButton);
    EXPECT_FALSE(login_window.acted());
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Cloud ligada"));
    ASSERT_TRUE(context_->auth_session);
    EXPECT_EQ(context_->auth_session->user_id, id);
    // A successful reconnect also turns the stored switch back on, which was off since the start
    // of the test.
    EXPECT_TRUE(cloud::is_enabled(world.env));
    EXPECT_EQ(window->statusbar()->text(), QStringLiteral("Tavrelin Cloud ligada novamente."));
}

TEST_F(CloudShellTest, TheFirstRunCloudOptionSignsInAndOpensOnTheAccountsSpecies) {
    const DemoAccount demo = seed_demo_account(world.fake);
    // Starts with the cloud off, so the check further down proves that signing in turns it on.
    cloud::set_enabled(world.env, false);
    auto window = open();
    ui::FirstRunScreen* screen = window->initial_setup_screen();
    ASSERT_NE(screen, nullptr);
    auto* cloud_button = screen->findChild<QPushButton*>("FirstRunCloudButton");
    ASSERT_TRUE(cloud_button->isEnabled());

    // A slow answer: the login window waits for it.
    FakeSupabase::Fault slow;
    slow.path = "/auth/v1/token";
    slow.delay = std::chrono::milliseconds(900);
    world.fake.add_fault(slow);
    const auto login = sign_in_when_asked(DEMO_EMAIL, DEMO_PASSWORD);
    // The click returns after the login window has closed, so the 900 ms answer has been waited
    // for by then.
    QTest::mouseClick(cloud_button, Qt::LeftButton);
    settle();
    EXPECT_EQ(window->initial_setup_screen(), nullptr);
    EXPECT_TRUE(window->modules_loaded());
    EXPECT_TRUE(cloud::is_enabled(world.env));
    ASSERT_TRUE(context_->auth_session);
    EXPECT_EQ(context_->auth_session->user_id, demo.user_id);
    ASSERT_EQ(window->tab_bar()->count(), 3);
    EXPECT_EQ(window->tab_bar()->tabText(window->tab_bar()->currentIndex()), QStringLiteral("Canários"));
    EXPECT_EQ(window->current_module_key(), "dashboard");
    // The expected number comes from the seeding itself, so the message stays right if the demo
    // data changes.
    EXPECT_EQ(window->statusbar()->text(),
              QStringLiteral("Tavrelin Cloud importada: ") + QString::number(demo.records));
    EXPECT_EQ(context_->bird_service->list_birds().size(), 3u);
}

TEST_F(CloudShellTest, AnAccountWithoutSpeciesKeepsTheFirstRunScreenWithTheCloudOn) {
    world.fake.add_user("vazio@example.pt", "segredo123");
    auto window = open();
    const auto login = sign_in_when_asked("vazio@example.pt", "segredo123");
    QTest::mouseClick(window->initial_setup_screen()->findChild<QPushButton*>("FirstRunCloudButton"),
                      Qt::LeftButton);
    // Guards the reads of last() below, which need at least one recorded prompt.
    ASSERT_FALSE(prompter_->calls().empty());
    EXPECT_EQ(prompter_->last().title, QStringLiteral("⚠️ Atenção — Tavrelin Cloud"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("A conta Cloud não tem espécies/dados para importar."));
    // Finding nothing to import is not a failed sign-in: the screen stays, but so do the session
    // and the switch.
    EXPECT_NE(window->initial_setup_screen(), nullptr);
    EXPECT_TRUE(context_->auth_session);
    EXPECT_TRUE(cloud::is_enabled(world.env));
}

TEST_F(CloudShellTest, TheBadgeChecksTwoAndAHalfSecondsAfterTheWindowThenAMinuteAfterEachAnswer) {
    context_->collection_service->create_collection("Canários");
    auth.save_session(world.user_session());
    auto window = open();
    QTimer* timer = window->cloud_check_timer();
    ASSERT_NE(timer, nullptr);
    // A single-shot timer does not repeat by itself, so a further check has to be scheduled on
    // purpose.
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2500);
    EXPECT_FALSE(window->cloud_check_running());
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Cloud a verificar..."));

    // The timer's shot runs the check; the next one is counted from its answer, red or green.
    for (const bool cloud_on : {false, true}) {
        SCOPED_TRACE(cloud_on ? "green" : "red");
        cloud::set_enabled(world.env, cloud_on);
        // Fires at once instead of after 2.5 seconds. start(0) also sets the interval to 0, so the
        // 60000 read below must have been set again after this shot.
        timer->start(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->cloud_check_running(); }, 2000));
        // While a check is running no other is scheduled, which is why the minute counts from the
        // answer and not from the start of the check.
        EXPECT_FALSE(timer->isActive());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->cloud_check_running(); }, 5000));
        EXPECT_EQ(window->cloud_shortcut_ok(), cloud_on);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 60000);
    }
}

TEST_F(CloudShellTest, TheBadgeTurnsGreenAtOnceAfterTheFirstRunSignIn) {
    const DemoAccount demo = seed_demo_account(world.fake);
    cloud::set_enabled(world.env, false);
    auto window = open();
    // Makes the badge red first, so that green later can come only from the sign-in.
    check(*window);
    ASSERT_EQ(badge(*window), QStringLiteral("☁ Reconectar Cloud"));

    const auto login = sign_in_when_asked(DEMO_EMAIL, DEMO_PASSWORD);
    QTest::mouseClick(window->initial_setup_screen()->findChild<QPushButton*>("FirstRunCloudButton"),
                      Qt::LeftButton);
    ASSERT_EQ(window->initial_setup_screen(), nullptr);
    expect_green_at_once(*window);
    EXPECT_EQ(context_->auth_session->user_id, demo.user_id);
}

TEST_F(CloudShellTest, TheBadgeFollowsTheSettingsPagesConnectAndDisconnectAtOnce) {
    context_->collection_service->create_collection("Canários");
    const std::string id = world.fake.add_user("ana@example.pt", "segredo123");
    cloud::set_enabled(world.env, false);
    auto window = open();
    auto* settings = dynamic_cast<modules::SettingsController*>(window->page_controller("settings"));
    ASSERT_NE(settings, nullptr);
    // The settings page takes its cloud environment separately from the window; both must point at
    // the same world for one to follow the other.
    settings->set_cloud_env(world.env);
    window->show_module("settings");
    check(*window);
    ASSERT_EQ(badge(*window), QStringLiteral("☁ Reconectar Cloud"));
    const auto button = [&](const char* name) {
        return window->page_view("settings")->findChild<QPushButton*>(QString::fromLatin1(name));
    };

    const auto login = sign_in_when_asked("ana@example.pt", "segredo123");
    button("SettingsCloudConnect")->click();
    // Shows that the login window really opened and was filled in, before the session is looked
    // at.
    ASSERT_TRUE(login->acted());
    ASSERT_TRUE(context_->auth_session);
    EXPECT_EQ(context_->auth_session->user_id, id);
    expect_green_at_once(*window);

    // Set before the click, because the question about disconnecting is asked while the click is
    // being handled.
    prompter_->set_next_answer(true);
    button("SettingsCloudDisconnect")->click();
    ASSERT_FALSE(context_->auth_session);
    // Again well inside the minute between checks, so the change has to come from disconnecting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return badge(*window) == QStringLiteral("☁ Reconectar Cloud"); }, 3000))
        << badge(*window).toStdString();
}

TEST_F(CloudShellTest, TheSettingsCardFollowsTheBadgesReconnectAtOnce) {
    context_->collection_service->create_collection("Canários");
    world.fake.add_user("ana@example.pt", "segredo123");
    // With a remembered login that works, the click on the badge reconnects without a login
    // window.
    auth.save_saved_login("ana@example.pt", "segredo123");
    cloud::set_enabled(world.env, false);
    auto window = open();
    auto* card = dynamic_cast<modules::SettingsView*>(window->page_view("settings"));
    ASSERT_NE(card, nullptr);
    check(*window);
    ASSERT_FALSE(card->cloud_connected());

    QTest::mouseClick(window->cloud_shortcut_button(), Qt::LeftButton);
    ASSERT_EQ(badge(*window), QStringLiteral("☁ Cloud ligada"));
    // Read straight after the click with no wait: the settings card must already be up to date
    // when the click returns.
    EXPECT_TRUE(card->cloud_connected());
    auto* cloud_badge = card->findChild<QLabel*>(QStringLiteral("SettingsCloudBadge"));
    ASSERT_NE(cloud_badge, nullptr);
    EXPECT_EQ(cloud_badge->text(), QStringLiteral("Tavrelin Cloud ligada"));
}

TEST_F(CloudShellTest, AReconnectDuringACheckIsNotUndoneByThatChecksAnswer) {
    context_->collection_service->create_collection("Canários");
    const std::string id = world.fake.add_user("ana@example.pt", "segredo123");
    auth.save_saved_login("ana@example.pt", "segredo123");
    // The stored session belongs to another user than the remembered login, so the user id at the
    // end tells which of the two won.
    AuthSession stale = world.user_session("velha@example.pt");
    stale.expires_at = static_cast<double>(std::time(nullptr) + 10);
    stale.refresh_token = "revogado";
    auth.save_session(stale);
    auto window = open();
    // The first check has its renewal refused and leaves the badge red. That is needed because a
    // click on a green badge does nothing.
    check(*window);
    ASSERT_EQ(badge(*window), QStringLiteral("☁ Reconectar Cloud"));

    // A check whose renewal answers slowly (and refuses) is on its way when the reconnect signs in.
    FakeSupabase::Fault slow;
    slow.path = "/auth/v1/token";
    slow.delay = std::chrono::milliseconds(1500);
    world.fake.add_fault(slow);
    world.fake.clear_journal();
    // Called directly and not through check(), which would wait for the end of the check and
    // remove the overlap.
    window->_check_cloud_shortcut_status();
    // The journal was emptied just before, so an entry in it shows that the renewal request has
    // reached the server and that the click comes in the middle of the check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.fake.journal().empty(); }, 2000));
    QTest::mouseClick(window->cloud_shortcut_button(), Qt::LeftButton);
    ASSERT_TRUE(context_->auth_session);
    EXPECT_EQ(context_->auth_session->user_id, id);
    EXPECT_EQ(badge(*window), QStringLiteral("☁ Cloud ligada"));
    // This waits for the older check to end. Its refusal arrives after the sign-in and must turn
    // neither the badge red nor, as the last line checks, the session back.
    expect_green_at_once(*window);
    EXPECT_EQ(context_->auth_session->user_id, id);
}

}  // namespace
}  // namespace tavrelin::testing
