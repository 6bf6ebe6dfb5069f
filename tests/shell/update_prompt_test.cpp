/*
 * Checks the update prompt from the version check to the installer's start, using a local server,
 * a test key pair and a small zip as the package. Hooks replace the settings, the installer's
 * start and the program's end, so each test can see what would have happened and in which order. A
 * check runs in the background: the tests wait for a box, a request or a journal entry before
 * comparing. The update flags outlive a single prompt, so they are reset before each test.
 */
#include "shell/update_prompt.h"

#include "core/app_context.h"
#include "launcher/composition_root.h"
#include "shell/main_window.h"

#include <QTest>
#include <QThread>
#include <QWidget>

#include "support/fake_update_server.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedPrompter;

// The whole way from the manifest to the installer's start, over loopback.
class UpdatePromptTest : public testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        update::reset_flags_for_tests();
    }
    // Leaves the offer marked as made instead of clearing it, so that code running later in this
    // process does not start as if no offer had been made.
    void TearDown() override { update::mark_offered(); }

    // A manifest offering 1.9.0 with notes, and its package signed as `signature` says.
    void publish(const std::string& signature) {
        // The signature is spliced into the JSON as it is, which works for base64 text and for an
        // empty one since neither needs escaping.
        server.serve("/raw/version.json", 200,
                     R"({"version": "1.9.0", "notes": "Pesquisa global", "download_url": ")" + server.url("/pkg") +
                         R"(", "signature": ")" + signature + R"("})");
        server.serve("/pkg", 200, package, "application/zip");
    }

    std::unique_ptr<ui::UpdatePrompt> make_prompt() { return std::make_unique<ui::UpdatePrompt>(hooks()); }
    // The callbacks capture the fixture, so a prompt that uses them must not call them after the
    // test has ended.
    ui::UpdatePrompt::Hooks hooks() {
        ui::UpdatePrompt::Hooks hooks;
        hooks.settings = [this] {
            update::UpdateSettings s;
            s.check_url = server.url("/raw/version.json");
            s.publisher_key = publisher.public_key_hex;
            // Downloads go into the test's own directory, where attempt_folders can count what is
            // left.
            s.temp_root = dir_.path();
            s.check_timeout = s.download_timeout = std::chrono::milliseconds(5000);
            return s;
        };
        hooks.local_version = "1.8.14";
        // The path is recorded before the result is returned, so an attempt that fails is counted
        // as well.
        hooks.start_installer = [this](const fs::path& p) {
            started.push_back(p);
            started_on_ui_thread = QThread::currentThread() == qApp->thread();
            return installer_starts;
        };
        hooks.end_program = [this] {
            // An end of the program that came before the installer's start would leave a different
            // entry, so the journal alone proves the order.
            journal.push_back(started.empty() ? "ended before the installer" : "ended");
            ended_on_ui_thread = QThread::currentThread() == qApp->thread();
        };
        return hooks;
    }

    bool requested(const std::string& path) const {
        for (const auto& r : server.requests())
            if (r.path == path) return true;
        return false;
    }
    // The download folders left under the temporary root.
    std::size_t attempt_folders() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            if (e.path().filename().string().rfind("tavrelin_update_", 0) == 0) ++n;
        return n;
    }
    // Waits until the prompter has been shown `n` boxes.
    bool boxes(std::size_t n) {
        // Counts all boxes since the test began, not new ones, so a test with several rounds adds
        // what was shown before.
        return QTest::qWaitFor([&] { return prompter->calls().size() >= n; }, 8000);
    }

    testing::FakeUpdateServer server;
    testing::Publisher publisher;
    const std::string package = testing::make_zip({{"setup/Tavrelin_Installer.exe", "installer"}});
    testing::ScopedPrompter prompter;
    QWidget window;
    std::vector<fs::path> started;
    std::vector<std::string> journal;
    // What the installer hook reports back; false plays an installer that could not be started.
    bool installer_starts = true;
    bool started_on_ui_thread = false;
    bool ended_on_ui_thread = false;
};

TEST_F(UpdatePromptTest, GoodSignatureAskedYesStartsTheInstallerThenEndsTheProgramOnTheUiThread) {
    publish(publisher.sign_base64(package));
    prompter->set_next_answer(true);
    auto prompt = make_prompt();
    prompt->check_for_updates(&window);
    ASSERT_TRUE(boxes(1));
    EXPECT_EQ(prompter->last().kind, ScriptedPrompter::Kind::Confirm);
    EXPECT_EQ(prompter->last().title, QStringLiteral("Nova versão disponível"));
    EXPECT_EQ(prompter->last().text,
              QStringLiteral("Existe uma nova versão do Tavrelin disponível.\n\nVersão atual: 1.8.14\nNova versão: "
                             "1.9.0\n\nNovidades:\nPesquisa global\n\nPretende transferir e instalar agora?"));
    EXPECT_EQ(prompter->last().parent, &window);

    // Ending the program is the last step, so once the journal has an entry the installer's start
    // is already recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !journal.empty(); }, 8000));
    EXPECT_EQ(journal, std::vector<std::string>{"ended"});
    ASSERT_EQ(started.size(), 1U);
    EXPECT_EQ(started[0].filename(), "Tavrelin_Installer.exe");
    // The zip keeps the installer under "setup", so the steps up are that folder, the download
    // folder and then the temporary root.
    EXPECT_EQ(started[0].parent_path().parent_path().parent_path(), dir_.path());
    EXPECT_TRUE(started_on_ui_thread);
    EXPECT_TRUE(ended_on_ui_thread);
    EXPECT_EQ(prompter->calls().size(), 1U) << "no error box";
    EXPECT_TRUE(fs::exists(started[0])) << "the running installer's package is kept";
}

TEST_F(UpdatePromptTest, TheMainWindowAsksOnlyAfterItHasBeenOpenAWhile) {
    publish(publisher.sign_base64(package));
    launcher::ensure_directories(dir_.paths(), false, {});
    auto context = launcher::build_context(dir_.paths());
    ui::MainWindow main(*context);
    // Has to happen before the window's delayed check fires, or the check would use the window's
    // own hooks and not the local server.
    main.update_prompt()->set_hooks(hooks());
    // Stops 400 ms short of the delay, which leaves room for a slow timer while still covering
    // most of the quiet period.
    QTest::qWait(ui::MainWindow::UPDATE_CHECK_DELAY_MS - 400);
    EXPECT_TRUE(server.requests().empty()) << "nothing is asked while the window opens";
    ASSERT_TRUE(boxes(1));
    EXPECT_EQ(prompter->last().title, QStringLiteral("Nova versão disponível"));
    EXPECT_EQ(prompter->last().parent, &main);
}

TEST_F(UpdatePromptTest, BadOrMissingSignatureShowsTheFailureAndStartsNothing) {
    // A second key pair: its signature is well formed and matches the package, but the settings
    // name the other publisher's key.
    testing::Publisher stranger;
    struct Case {
        std::string signature;
        QString sentence;
    };
    const Case cases[] = {
        {stranger.sign_base64(package),
         QStringLiteral("A assinatura do pacote da atualização não é válida; o instalador descarregado não foi "
                        "iniciado.")},
        {"", QStringLiteral("A atualização não traz assinatura; o instalador descarregado não foi iniciado.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        // The first case already made its offer, and without a reset the second would not be
        // asked.
        update::reset_flags_for_tests();
        publish(c.signature);
        prompter->set_next_answer(true);
        const auto shown = prompter->calls().size();
        auto prompt = make_prompt();
        prompt->check_for_updates(&window);
        // Two boxes per case: the offer, answered yes, and then the failure.
        ASSERT_TRUE(boxes(shown + 2));
        EXPECT_EQ(prompter->last().kind, ScriptedPrompter::Kind::Message);
        EXPECT_EQ(prompter->last().icon, QMessageBox::Critical);
        EXPECT_EQ(prompter->last().title, QStringLiteral("Atualização"));
        EXPECT_EQ(prompter->last().text, QStringLiteral("Falha ao descarregar/instalar a atualização.\n\n") + c.sentence);
    }
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(attempt_folders(), 0U);
}

TEST_F(UpdatePromptTest, AnInstallerThatDoesNotStartLeavesTheProgramRunning) {
    publish(publisher.sign_base64(package));
    installer_starts = false;
    prompter->set_next_answer(true);
    auto prompt = make_prompt();
    prompt->check_for_updates(&window);
    // The offer and the failure; the signature is good, so only the start itself fails.
    ASSERT_TRUE(boxes(2));
    EXPECT_EQ(prompter->last().text,
              QStringLiteral("Falha ao descarregar/instalar a atualização.\n\nNão foi possível iniciar o instalador."));
    EXPECT_TRUE(journal.empty());
    ASSERT_EQ(started.size(), 1U);
    EXPECT_EQ(attempt_folders(), 0U) << "a package whose installer did not start is not kept";
}

TEST_F(UpdatePromptTest, ADownloadTheClosedWindowNeverGotIsNotKept) {
    publish(publisher.sign_base64(package));
    prompter->set_next_answer(true);
    auto prompt = make_prompt();
    prompt->check_for_updates(&window);
    ASSERT_TRUE(boxes(1));
    prompt.reset();  // the window closes while the package downloads
    // Waiting for the request first matters: before the download begins there is no folder either,
    // and the next check would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requested("/pkg"); }, 8000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return attempt_folders() == 0; }, 8000));
    EXPECT_TRUE(started.empty());
}

TEST_F(UpdatePromptTest, RefusedOfferDownloadsNothingAndIsNotAskedAgain) {
    publish(publisher.sign_base64(package));
    prompter->set_next_answer(false);
    auto prompt = make_prompt();
    prompt->check_for_updates(&window);
    ASSERT_TRUE(boxes(1));
    prompt->check_for_updates(&window);
    // Nothing signals that a check did not happen, so time is given for an unwanted request or box
    // to turn up.
    QTest::qWait(300);
    EXPECT_EQ(prompter->calls().size(), 1U);
    EXPECT_FALSE(requested("/pkg"));
    EXPECT_EQ(server.requests().size(), 1U) << "the second check never asked the manifest";
}

TEST_F(UpdatePromptTest, SameVersionOrNoParentAsksNothing) {
    server.serve("/raw/version.json", 200, R"({"version": "1.8.14"})");
    auto prompt = make_prompt();
    // Without a parent the check ends before any request, and it does not use up the check: the
    // next call still goes out.
    prompt->check_for_updates(nullptr);
    EXPECT_TRUE(server.requests().empty());
    prompt->check_for_updates(&window);
    // The && keeps begin_check from being called until the request has been seen; its success then
    // serves as the sign that the check has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requested("/raw/version.json") && update::begin_check(); }, 8000));
    QTest::qWait(100);
    EXPECT_TRUE(prompter->calls().empty());
}

}  // namespace
}  // namespace tavrelin
