/*
 * Runs the program's whole start and close against a fake cloud, and checks what is imported,
 * sent, asked and left on disk. A test prepares the account in world.fake and, where needed, a
 * saved session or a fault, then calls start(), whose callback acts on the open window before the
 * close. Results are read from the fake's rows and request journal, the scripted prompter's calls,
 * and the lock and marker files. The journal keeps growing until it is cleared, so tests clear it
 * just before the stretch of traffic they want to judge.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "cloud/auth_service.h"
#include "cloud/cloud_sync_service.h"
#include "core/app_context.h"
#include "core/clock.h"
#include "launcher/composition_root.h"
#include "launcher/startup_sequence.h"
#include "modules/cloud/login_window.h"
#include "modules/cloud/sync_progress_window.h"
#include "services/bird_service.h"
#include "services/logging_service.h"
#include "shared/ui/status_bar.h"
#include "shell/main_window.h"
#include "support/cloud_demo.h"
#include "support/cloud_support.h"
#include "support/safety_support.h"
#include "support/ui/modal_driver.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/shell_support.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {
namespace {

namespace fs = std::filesystem;
using launcher::StartupSequence;
using Kind = ScriptedPrompter::Kind;

// GoogleTest builds a new instance for each test, so rows, sessions and faults set in one test do
// not reach the next. Two start() calls inside one test do share them, which the rebuild test
// relies on.
class StartupCloudTest : public UiTest {
protected:
    ~StartupCloudTest() override { logging::close_logs(); }

    config::Paths paths() const { return world.data.paths(); }
    // Counts the yes/no questions; each comparison adds 0 or 1. Calls of another kind are left
    // out, so 0 does not mean that nothing was shown; tests that need that look at calls() itself.
    std::size_t count_questions() const {
        std::size_t n = 0;
        for (const auto& c : prompter_->calls()) n += c.kind == Kind::Confirm;
        return n;
    }
    fs::path lock_file() const { return paths().data_dir() / "tavrelin.lock"; }
    bool marker_running() const {
        return nlohmann::json::parse(read_file(paths().data_dir() / "runtime_state.json"))["running"].get<bool>();
    }
    // Keeps the paths of requests with this method under /rest/v1/, in journal order. The test
    // rfind(x, 0) == 0 matches only at position 0, so a token call under /auth/v1/ is left out
    // even when it is a POST.
    std::vector<std::string> rest_requests(const std::string& method) const {
        std::vector<std::string> out;
        for (const auto& r : world.fake.journal())
            if (r.method == method && r.path.rfind("/rest/v1/", 0) == 0) out.push_back(r.path);
        return out;
    }

    // A bird written in the window, left pending for the close export.
    static void add_local_bird(StartupSequence& s, const std::string& ring) {
        BirdData local;
        local.name = "Nova";
        local.ring_number = ring;
        local.status = "Ativa";
        s.context()->bird_service->create_bird(local);
    }

    // Runs the whole start against the fake; `while_open` runs in place of the event loop (it
    // closes the window itself when it wants to), then the close button once more.
    int start(std::function<void(StartupSequence&)> while_open = {}) {
        // The sequence of an earlier start, if there is one, is destroyed by this assignment,
        // before run() below. cloud_env is the same world.env that auth and the tests write to, so
        // a session saved beforehand is the one the start finds.
        sequence_ = std::make_unique<StartupSequence>(paths(), StartupSequence::Options{
                                                                   .install_dir = {},
                                                                   .installed = false,
                                                                   .pages = modules::default_page_catalog(),
                                                                   .cloud_env = world.env,
                                                               });
        StartupSequence& s = *sequence_;
        s.replace_step(StartupSequence::EXCEPTION_HOOKS, [] {});
        s.replace_step(StartupSequence::EVENT_LOOP, [this, &s, while_open] {
            // A failed assertion leaves just this lambda, so the callback and the close are
            // skipped and run() goes on. Either a loaded module or the first-run screen counts as
            // ready, because which one appears depends on whether species exist.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return s.window()->current_module_key() || s.window()->initial_setup_screen(); }));
            settle();
            if (while_open) while_open(s);
            clock_.advance(std::chrono::seconds(1));
            if (!s.close_in_progress()) s.window()->close();
        });
        return s.run();
    }

    CloudWorld world;
    cloud::AuthService auth{world.env};
    ScopedPrompter prompter_;
    FrozenClock clock_;
    // Declared last, so it is destroyed first, while the clock, the prompter and the fake cloud it
    // ran against still exist.
    std::unique_ptr<StartupSequence> sequence_;
};

TEST_F(StartupCloudTest, ImportsTheAccountBeforeTheWindowAndSendsLocalChangesAtClose) {
    const DemoAccount demo = seed_demo_account(world.fake);
    auth.save_session(world.fake.session_for(demo.user_id));
    std::size_t birds_seen = 0;
    const int rc = start([&](StartupSequence& s) {
        ASSERT_TRUE(s.context()->auth_session);
        EXPECT_EQ(s.context()->auth_session->user_id, demo.user_id);
        // The species arrived before the window: its tabs and the first species as current.
        auto* tabs = s.window()->tab_bar();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(1), QStringLiteral("Canários"));
        EXPECT_EQ(s.context()->current_collection_id, s.window()->collection_tab_ids()[1]);
        birds_seen = s.context()->bird_service->list_birds().size();
        EXPECT_TRUE(prompter_->calls().empty());

        add_local_bird(s, "PT-CL-900");
        // From here on the journal holds what the close sends; without this the import's requests
        // would be mixed in.
        world.fake.clear_journal();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(birds_seen, 3u);
    // The close export reached the fake with the new bird, and the close went on.
    bool arrived = false;
    for (const auto& row : world.fake.rows("birds")) arrived |= row["ring_number"] == "PT-CL-900";
    EXPECT_TRUE(arrived);
    EXPECT_FALSE(rest_requests("POST").empty());
    EXPECT_EQ(count_questions(), 0u);
    EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(StartupCloudTest, WithTheCloudSwitchedOffNothingIsAttachedImportedOrSent) {
    const DemoAccount demo = seed_demo_account(world.fake);
    auth.save_session(world.fake.session_for(demo.user_id));
    cloud::set_enabled(world.env, false);
    // Seeding and saving the session come before this, so a request found later can come only from
    // the start or the close.
    world.fake.clear_journal();
    start([&](StartupSequence& s) {
        EXPECT_FALSE(s.context()->auth_session);
        EXPECT_NE(s.window()->initial_setup_screen(), nullptr);
    });
    EXPECT_TRUE(world.fake.journal().empty());
    EXPECT_FALSE(fs::exists(lock_file()));
}

TEST_F(StartupCloudTest, AnImportWithErrorsWarnsAndKeepsTheSessionForTheClose) {
    const DemoAccount demo = seed_demo_account(world.fake);
    auth.save_session(world.fake.session_for(demo.user_id));
    FakeSupabase::Fault fault;
    fault.method = "GET";
    fault.path = "/rest/v1/birds";
    fault.status = 500;
    // A count far above one keeps the birds request failing if it is repeated, so the import
    // cannot end clean by a later attempt.
    fault.times = 100;
    world.fake.add_fault(fault);
    start([&](StartupSequence& s) {
        ASSERT_EQ(prompter_->calls().size(), 1u);
        EXPECT_EQ(prompter_->last().icon, QMessageBox::Warning);
        EXPECT_EQ(prompter_->last().title, QStringLiteral("Tavrelin Cloud"));
        EXPECT_EQ(prompter_->last().text,
                  QStringLiteral("O Tavrelin abriu em modo offline porque não conseguiu importar todas as alterações "
                                 "da cloud.\n\nPode continuar a trabalhar; será tentado novamente depois."));
        // The session has to outlive the failed import: without it the close would have no account
        // to send to, and the journal check below would fail.
        EXPECT_TRUE(s.context()->auth_session);
        world.fake.clear_journal();
    });
    EXPECT_FALSE(world.fake.journal().empty());  // the close export still ran
}

TEST_F(StartupCloudTest, AFailedCloseExportAsksOnceAndNoKeepsTheProgramAsItWas) {
    const DemoAccount demo = seed_demo_account(world.fake);
    auth.save_session(world.fake.session_for(demo.user_id));
    start([&](StartupSequence& s) {
        add_local_bird(s, "PT-CL-901");
        FakeSupabase::Fault fault;
        fault.method = "POST";
        fault.path = "/rest/v1/birds";
        fault.status = 500;
        fault.times = 1000;
        world.fake.add_fault(fault);

        // While the export runs, a second press of the close button changes nothing.
        OnNextModal<ui::SyncProgressDialog> press_again([&](ui::SyncProgressDialog*) { s.window()->close(); });
        // The answer has to be queued before close(), because the close returns only after the
        // question has been answered.
        prompter_->set_next_answer(false);
        s.window()->close();
        EXPECT_TRUE(press_again.acted());
        ASSERT_EQ(count_questions(), 1u);
        EXPECT_EQ(prompter_->last().title, QStringLiteral("Tavrelin Cloud"));
        EXPECT_EQ(prompter_->last().text,
                  QStringLiteral("O Tavrelin não conseguiu enviar todas as alterações para a Cloud.\n\nAs alterações "
                                 "ficaram guardadas localmente e serão reenviadas depois.\n\nQueres fechar mesmo "
                                 "assim?"));
        // "Não": still running, with its lock, its marker and its session.
        EXPECT_FALSE(s.close_in_progress());
        EXPECT_TRUE(s.window()->isVisible());
        EXPECT_TRUE(fs::exists(lock_file()));
        EXPECT_TRUE(marker_running());
        EXPECT_TRUE(s.context()->auth_session);

        // The next close runs the whole sequence again and asks again; "Sim" closes.
        clock_.advance(std::chrono::seconds(1));
        prompter_->set_next_answer(true);
        s.window()->close();
        EXPECT_EQ(count_questions(), 2u);
        EXPECT_FALSE(fs::exists(lock_file()));
        EXPECT_FALSE(marker_running());
    });
}

TEST_F(StartupCloudTest, TheCloseExportRenewsTheAttachedSessionAndSendsWithTheRenewedOne) {
    const DemoAccount demo = seed_demo_account(world.fake);
    start([&](StartupSequence& s) {
        AuthSession ending = world.fake.session_for(demo.user_id);
        // Twenty seconds from the frozen clock: with the clock at T the session ends at T + 20 and
        // is still valid when the close begins, as no time passes in between. The renewal is
        // therefore made ahead of the end, not after a refusal.
        ending.expires_at = static_cast<double>(
            std::chrono::duration_cast<std::chrono::seconds>(tavrelin::clock().now().time_since_epoch()).count() + 20);
        auth.save_session(ending);
        s.context()->attach_session(ending);
        add_local_bird(s, "PT-CL-902");
        world.fake.clear_journal();
        s.window()->close();
        ASSERT_TRUE(s.context()->auth_session);
        EXPECT_NE(s.context()->auth_session->access_token, ending.access_token);
        const auto journal = world.fake.journal();
        ASSERT_FALSE(journal.empty());
        EXPECT_NE(journal.front().path.find("/auth/v1/token"), std::string::npos);
        for (const auto& r : journal) {
            // Requests outside /rest/v1/, the renewal among them, are passed over: the renewed
            // token does not exist yet when that one is made.
            if (r.path.rfind("/rest/v1/", 0) != 0) continue;
            EXPECT_EQ(r.header("Authorization"), "Bearer " + s.context()->auth_session->access_token) << r.path;
        }
    });
    EXPECT_EQ(count_questions(), 0u);
}

TEST_F(StartupCloudTest, APendingRebuildRunsOnceBeforeTheImport) {
    const DemoAccount demo = seed_demo_account(world.fake);
    auth.save_session(world.fake.session_for(demo.user_id));
    launcher::ensure_directories(paths(), false, {});
    {
        // The inner scope destroys this manager before the start opens the same file. The mark is
        // stored for this user's account, the one whose session was saved above.
        DatabaseManager db(paths().db_path());
        db.initialize();
        cloud::mark_cloud_rebuild_after_restore(db, demo.user_id);
    }
    start();
    // The restored (empty) database became the account's: the cloud's records went, none came back.
    EXPECT_FALSE(rest_requests("DELETE").empty());
    EXPECT_TRUE(world.fake.rows("birds").empty());
    world.fake.clear_journal();
    // A second start on the same data: a mark left in place would delete again, and a rebuild that
    // did not hold would bring birds back.
    start([](StartupSequence& s) { EXPECT_TRUE(s.context()->bird_service->list_birds().empty()); });
    EXPECT_TRUE(rest_requests("DELETE").empty());
}

TEST_F(StartupCloudTest, AFirstRunThroughTheCloudAccountEndsOnItsSpeciesWithTheirRecords) {
    const DemoAccount demo = seed_demo_account(world.fake);
    cloud::set_enabled(world.env, false);  // as a new installation has it
    start([&](StartupSequence& s) {
        ui::MainWindow& w = *s.window();
        ASSERT_NE(w.initial_setup_screen(), nullptr);
        // Armed before the click, since the click opens a modal dialog that has to be filled in
        // from inside while it is open.
        OnNextModal<ui::LoginDialog> login([](ui::LoginDialog* d) {
            d->email_edit()->setText(QString::fromLatin1(DEMO_EMAIL));
            d->password_edit()->setText(QString::fromLatin1(DEMO_PASSWORD));
            QTest::keyClick(d->password_edit(), Qt::Key_Return);
        });
        QTest::mouseClick(w.initial_setup_screen()->findChild<QPushButton*>("FirstRunCloudButton"), Qt::LeftButton);
        settle();
        EXPECT_TRUE(login.acted());
        EXPECT_EQ(w.initial_setup_screen(), nullptr);
        EXPECT_EQ(w.tab_bar()->tabText(w.tab_bar()->currentIndex()), QStringLiteral("Canários"));
        EXPECT_EQ(w.current_module_key(), "dashboard");
        EXPECT_EQ(s.context()->bird_service->list_birds().size(), 3u);
        EXPECT_EQ(w.statusbar()->text(), QStringLiteral("Tavrelin Cloud importada: ") + QString::number(demo.records));
        world.fake.clear_journal();
    });
    // Signed in, the close sends (nothing new here) and the program ends.
    EXPECT_FALSE(world.fake.journal().empty());
    EXPECT_FALSE(fs::exists(lock_file()));
    EXPECT_TRUE(prompter_->calls().empty());
}

}  // namespace
}  // namespace tavrelin::testing
