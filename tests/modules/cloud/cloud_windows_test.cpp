/*
 * Tests two windows that wait for work done in the background: one shows progress around a task on
 * another thread, the other signs in against a fake service. Events must keep running while the
 * work goes on, so the tests wait with QTest::qWaitFor or inside a modal run rather than by
 * blocking. In the login tests one AuthService is shared by the windows opened in turn, which is
 * how a remembered login or a stored session passes from one to the next.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "modules/cloud/login_window.h"
#include "modules/cloud/sync_progress_window.h"
#include "support/cloud_support.h"
#include "support/ui/accessibility.h"
#include "support/ui/modal_driver.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {
namespace {

using ui::LoginDialog;
using ui::SyncProgressDialog;

class ProgressWindowTest : public UiTest {};

TEST_F(ProgressWindowTest, RunsTheTaskOffTheWindowThreadAndReturnsItsValue) {
    const auto ui_thread = std::this_thread::get_id();
    std::thread::id worker;
    const int value = ui::run_sync_progress<int>(nullptr, QString(), QString(), [&] {
        // Written on the task's thread and read only after the call has returned with its value.
        worker = std::this_thread::get_id();
        // Longer than the window's first moments: it stays until the task ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_NE(worker, ui_thread);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ProgressWindowTest, ATaskFailureReachesTheCallerAfterTheWindowIsGone) {
    // Atomic because the watcher sets it on the window's thread while the task polls it on
    // another.
    std::atomic<bool> window_seen{false};
    OnNextModal<SyncProgressDialog> watch([&](SyncProgressDialog*) { window_seen = true; });
    try {
        // An exception thrown on the worker is raised again in the caller with type and text
        // intact, after the modal window has closed.
        ui::run_sync_progress<int>(nullptr, QString(), QString(), [&]() -> int {
            // The failure comes after the window was seen standing.
            while (!window_seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            throw std::runtime_error("rede em baixo");
        });
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "rede em baixo");
    }
    EXPECT_TRUE(window_seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ProgressWindowTest, CannotBeClosedWhileTheTaskRuns) {
    // Declared before the dialog so that it is destroyed after it: the task reads it by reference
    // until it ends.
    std::atomic<bool> release{false};
    SyncProgressDialog dialog(nullptr, QString(), QString());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tavrelin Cloud"));
    dialog.start([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::any(1);
    });
    dialog.show();
    // Both the close request and Escape are turned down while the task runs, and the detail text
    // tells the user to wait.
    dialog.close();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.detail_label()->text(),
              QStringLiteral("A sincronização ainda está em curso. Aguarda pelo fim do envio."));
    release = true;
    // Waiting here processes events, which the window needs to learn of the task's end and close
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 3000));
    EXPECT_TRUE(dialog.finished());
    // The cast must name the exact type put into std::any by the task, an int.
    EXPECT_EQ(std::any_cast<int>(*dialog.result()), 1);
}

class LoginWindowTest : public UiTest {
protected:
    // world comes before auth, which is built from its env; members are initialised in declaration
    // order.
    CloudWorld world;
    cloud::AuthService auth{world.env};
    ScopedPrompter prompter_;

    std::unique_ptr<LoginDialog> open() {
        auto dialog = std::make_unique<LoginDialog>(nullptr, auth);
        dialog->show();
        return dialog;
    }
    static void fill(LoginDialog& d, const QString& email, const QString& password) {
        d.email_edit()->setText(email);
        d.password_edit()->setText(password);
    }
    // A failed ASSERT in a helper leaves only the helper, so the callers check the outcome
    // themselves.
    static void wait_answer(LoginDialog& d) { ASSERT_TRUE(QTest::qWaitFor([&] { return !d.busy(); }, 5000)); }
};

TEST_F(LoginWindowTest, TheFieldsAreNamedByTheirLabels) {
    auto d = open();
    EXPECT_EQ(accessible_name(d->email_edit()), "Email");
    EXPECT_EQ(accessible_name(d->password_edit()), "Password");
}

TEST_F(LoginWindowTest, SignsInWithTrimmedFieldsAndRemembersTheLogin) {
    const std::string id = world.fake.add_user("ana@example.pt", "segredo123");
    auto d = open();
    EXPECT_FALSE(d->remember_box()->isChecked());
    d->remember_box()->setChecked(true);
    // Spaces are cut from both the email and the password; the login saved below holds the trimmed
    // values.
    fill(*d, QStringLiteral("  ana@example.pt "), QStringLiteral(" segredo123  "));
    QTest::keyClick(d->password_edit(), Qt::Key_Return);
    // Read before any wait, while the request is still pending.
    EXPECT_EQ(d->message_label()->text(), QStringLiteral("A entrar..."));
    EXPECT_TRUE(d->busy());
    wait_answer(*d);
    ASSERT_TRUE(d->session());
    EXPECT_EQ(d->session()->user_id, id);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(auth.load_saved_login().email, "ana@example.pt");
    EXPECT_EQ(auth.load_saved_login().password, "segredo123");

    // The next window opens with the remembered login, ticked.
    auto again = open();
    EXPECT_EQ(again->email_edit()->text(), QStringLiteral("ana@example.pt"));
    EXPECT_EQ(again->password_edit()->text(), QStringLiteral("segredo123"));
    EXPECT_TRUE(again->remember_box()->isChecked());
}

TEST_F(LoginWindowTest, AWrongPasswordShowsTheServiceSentenceAndForgetsNothing) {
    world.fake.add_user("ana@example.pt", "segredo123");
    auth.save_saved_login("ana@example.pt", "antiga1");
    auto d = open();
    // Unticking alone removes nothing: the remembered login is dropped only after a successful
    // sign-in, so antiga1 survives the wrong password.
    d->remember_box()->setChecked(false);
    fill(*d, QStringLiteral("ana@example.pt"), QStringLiteral("errada"));
    d->sign_in_button()->click();
    wait_answer(*d);
    EXPECT_EQ(d->message_label()->text(), QStringLiteral("Email ou password inválidos."));
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->session());
    EXPECT_EQ(auth.load_saved_login().password, "antiga1");

    // Unticked and a success: the remembered login goes.
    fill(*d, QStringLiteral("ana@example.pt"), QStringLiteral("segredo123"));
    d->sign_in_button()->click();
    wait_answer(*d);
    ASSERT_TRUE(d->session());
    EXPECT_FALSE(std::filesystem::exists(auth.saved_login_path()));
}

TEST_F(LoginWindowTest, RefusesIncompleteFieldsAndShortNewPasswordsBeforeAnyRequest) {
    auto d = open();
    struct Case {
        QString email, password;
        bool create;
        QString sentence;
    };
    // Blanks alone count as empty. 12345 between spaces is measured after trimming, 5 characters
    // against a minimum of 6, and that minimum applies to new accounts only.
    for (const Case& c : {Case{QStringLiteral("  "), QStringLiteral("segredo"), false,
                               QStringLiteral("Preenche email e password.")},
                          Case{QStringLiteral("a@b.pt"), QStringLiteral("   "), true,
                               QStringLiteral("Preenche email e password.")},
                          Case{QStringLiteral("a@b.pt"), QStringLiteral(" 12345 "), true,
                               QStringLiteral("A password deve ter pelo menos 6 caracteres.")}}) {
        fill(*d, c.email, c.password);
        (c.create ? d->create_button() : d->sign_in_button())->click();
        EXPECT_EQ(d->message_label()->text(), c.sentence);
        EXPECT_FALSE(d->busy());
    }
    // An empty journal proves that the refusals came before anything was sent.
    EXPECT_TRUE(world.fake.journal().empty());
    // Five characters are sent as they are for a sign-in.
    fill(*d, QStringLiteral("a@b.pt"), QStringLiteral("12345"));
    d->sign_in_button()->click();
    wait_answer(*d);
    ASSERT_EQ(world.fake.journal().size(), 1u);
    EXPECT_EQ(world.fake.journal()[0].body["password"], "12345");
}

TEST_F(LoginWindowTest, AnAccountWaitingForConfirmationSaysSoAndTheWindowStays) {
    // Without automatic confirmation, creating an account gives no session; the user gets one
    // message and the window stays for the later sign-in.
    world.fake.set_autoconfirm(false);
    auto d = open();
    fill(*d, QStringLiteral("novo@example.pt"), QStringLiteral("segredo123"));
    d->create_button()->click();
    EXPECT_EQ(d->message_label()->text(), QStringLiteral("A criar conta..."));
    wait_answer(*d);
    ASSERT_EQ(prompter_->calls().size(), 1u);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Conta criada"));
    EXPECT_EQ(d->message_label()->text(), QStringLiteral("Agora faz login."));
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->session());
}

TEST_F(LoginWindowTest, RequireLoginReturnsAStillValidStoredSessionWithoutTheWindow) {
    const AuthSession ana = world.user_session();
    auth.save_session(ana);
    // Armed before the first call and left waiting: acted() being false proves no window opened,
    // and the same watcher then rejects the one opened by the second call.
    OnNextModal<LoginDialog> give_up([](LoginDialog* d) { d->reject(); });
    EXPECT_EQ(ui::require_login(nullptr, auth), ana);
    EXPECT_FALSE(give_up.acted());

    // Without a stored session the window opens; giving up gives nothing.
    auth.clear_session();
    EXPECT_EQ(ui::require_login(nullptr, auth), std::nullopt);
    EXPECT_TRUE(give_up.acted());
}

}  // namespace
}  // namespace tavrelin::testing
