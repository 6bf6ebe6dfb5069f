/*
 * Runs the real main window against a test context and checks what the user would see: pages,
 * tabs, sidebar, status text and message boxes. Most tests create species first, open the window,
 * act through clicks, tab changes or bus events, let the event loop settle and then compare the
 * state. Tests that start without a species get the first-run screen instead of pages. Those about
 * build order and event order swap the page catalog for one that writes to a PageJournal, so the
 * sequence itself can be compared. Prompts are scripted: the answer is set first, then the click
 * that asks for it.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <memory>

#include "core/app_context.h"
#include "core/events.h"
#include "launcher/composition_root.h"
#include "services/backup_service.h"
#include "services/collection_service.h"
#include "shell/first_run_screen.h"
#include "shell/main_window.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"
#include "support/safety_support.h"
#include "support/ui/page_test.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

using ui::FirstRunScreen;
using ui::MainWindow;
using Kind = ScriptedPrompter::Kind;
using Keys = std::vector<std::string>;

// Counts the context's announcements beside the window under test. The counts include whatever
// start-up and earlier steps caused, so a test resets them just before the step it measures.
class MainWindowTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        context_->event_bus->subscribe(events::COLLECTION_CHANGED, [this](const EventArg&) { ++collection_changed_; });
        context_->event_bus->subscribe(events::HEALTH_SCOPE_CHANGED, [this](const EventArg& arg) {
            // The event carries an optional id: a species, or nullopt when the health page covers
            // all of them.
            health_scopes_.push_back(std::get<std::optional<std::int64_t>>(arg));
        });
    }

    // The window as start-up leaves it: its first page (or the first-run screen) showing.
    std::unique_ptr<MainWindow> open(ui::PageCatalog pages = modules::default_page_catalog()) {
        auto window = std::make_unique<MainWindow>(*context_, std::move(pages));
        // Either outcome ends the wait: a current page when species exist, the first-run screen
        // when none do. EXPECT is used because the ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return window->current_module_key().has_value() || window->initial_setup_screen() != nullptr;
        }));
        QTest::qWait(100);  // past the first page's own timer
        settle();
        return window;
    }

    void select_tab(MainWindow& window, int index) {
        window.tab_bar()->setCurrentIndex(index);  // as a click does: the change is handled afterwards
        settle();
    }

    QString status(const MainWindow& window) const { return window.statusbar()->text(); }
    // The views and controllers built so far, in order.
    static Keys built(const PageJournal& journal) {
        // Keeps only the entries about building, in journal order; rfind with position 0 matches
        // at the start of the text and nowhere else, so an event entry that merely contains
        // "view:" is left out.
        Keys keys;
        for (const auto& e : journal.entries)
            if (e.rfind("view:", 0) == 0 || e.rfind("controller:", 0) == 0) keys.push_back(e);
        return keys;
    }
    // Texts from left to right, so comparing the result checks order and number as well as names.
    std::vector<QString> tab_texts(const MainWindow& window) const {
        std::vector<QString> texts;
        for (int i = 0; i < window.tab_bar()->count(); ++i) texts.push_back(window.tab_bar()->tabText(i));
        return texts;
    }

    // Number of COLLECTION_CHANGED events since the last reset; tests use it to show that one
    // action announces the change once, not twice.
    int collection_changed_ = 0;
    // Every announced health scope in order; the last one is what the health page was told most
    // recently.
    std::vector<std::optional<std::int64_t>> health_scopes_;
};

// Pins two orders that depend on each other: pages are built in a fixed sequence, and because they
// subscribe as they are built, events reach them in that same sequence. The shell has to hear a
// change of species before them and the open requests after them.
TEST_F(MainWindowTest, BuildsEveryPageOnceInOrderWithTheShellSubscribedAroundThem) {
    data().species("Canários");
    const std::int64_t budgies = data().species("Periquitos");
    auto journal = std::make_shared<PageJournal>();
    auto window = open(recording_pages(journal));

    // Nine pages give eighteen entries. Reproduction is built inside settings: its view and
    // controller both come after the settings view and before the settings controller, which is
    // why settings is split here.
    const Keys in_order{"view:geral",         "controller:geral",       "view:dashboard",  "controller:dashboard",
                     "view:birds",         "controller:birds",       "view:pairs",      "controller:pairs",
                     "view:births",        "controller:births",      "view:expenses",   "controller:expenses",
                     "view:health",        "controller:health",      "view:settings",   "view:reproduction",
                     "controller:reproduction", "controller:settings"};
    EXPECT_EQ(built(*journal), in_order);
    EXPECT_EQ(window->current_module_key(), "geral");
    // On "Geral" no species is current, so the last name handed to the pages is none, even though
    // two species exist.
    EXPECT_EQ(journal->starting_with("species_name:").back(), "species_name:none");

    // collection_changed reaches the shell before any page, then the pages in the order built.
    select_tab(*window, 1);
    // Selecting the tab announced a change of its own; without clearing, those entries would
    // precede the ones compared below.
    journal->entries.clear();
    context_->set_current_collection(budgies);
    // The text after each page's key is the window title at the moment that page was told. The tab
    // was on Canários, so a shell that updated after the pages would leave "Tavrelin • Canários"
    // in these entries. Reproduction comes before settings because its controller was built first.
    const Keys changed{"collection_changed:geral:Tavrelin • Periquitos",
                       "collection_changed:dashboard:Tavrelin • Periquitos",
                       "collection_changed:birds:Tavrelin • Periquitos",
                       "collection_changed:pairs:Tavrelin • Periquitos",
                       "collection_changed:births:Tavrelin • Periquitos",
                       "collection_changed:expenses:Tavrelin • Periquitos",
                       "collection_changed:health:Tavrelin • Periquitos",
                       "collection_changed:reproduction:Tavrelin • Periquitos",
                       "collection_changed:settings:Tavrelin • Periquitos"};
    EXPECT_EQ(journal->starting_with("collection_changed:"), changed);
    // One entry only: the change hands the new name over once, not once per page.
    EXPECT_EQ(journal->starting_with("species_name:"), Keys{"species_name:Periquitos"});

    // The open requests reach the pages first, then the shell, which asks the page and shows it.
    journal->entries.clear();
    // The last field of an entry is the page that was current when it was written. Both the page's
    // own handler and the shell's call still see "dashboard", so for a pair's births the page is
    // asked first and shown afterwards.
    context_->event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, std::int64_t{7});
    EXPECT_EQ(journal->starting_with("event:births:"), Keys{"event:births:open_births_for_pair:dashboard"});
    EXPECT_EQ(journal->starting_with("open_"), Keys{"open_for_pair:7:dashboard"});
    EXPECT_EQ(window->current_module_key(), "births");

    journal->entries.clear();
    // Starts from a page that belongs to neither request, so that the switch is visible in the
    // entries.
    window->show_module("pairs");
    context_->event_bus->emit(events::OPEN_CLUTCH_DETAILS, std::int64_t{3});
    context_->event_bus->emit(events::OPEN_BIRD_DETAILS, std::int64_t{5});
    // Here the order is the reverse of the pair request: the last field already reads "births" and
    // "birds", so the page is shown before its record is opened. A record dialog therefore appears
    // over the page it belongs to.
    EXPECT_EQ(journal->starting_with("open_"), (Keys{"open_clutch_by_id:3:births", "open_details_by_id:5:birds"}));
}

// The window is on screen before the hidden pages cost anything; whoever needs one sooner gets
// them all, in the same order and with the same handlers as a start that waited.
TEST_F(MainWindowTest, BuildsTheHiddenPagesAfterTheOverviewsFirstPaintOrAtOnceWhenOneIsNeeded) {
    data().species("Canários");
    const Keys overview_only{"view:geral", "controller:geral"};

    {  // left to itself: the others follow the overview's first paint, a group an event-loop turn
        auto journal = std::make_shared<PageJournal>();
        // Constructed directly instead of through open(), which waits and would let the hidden
        // pages be built before the first check.
        MainWindow window(*context_, recording_pages(journal));
        // No event has been processed since the constructor, so this is exactly what start-up
        // itself costs: one page.
        EXPECT_EQ(built(*journal), overview_only);
        // Eighteen is the full build, a view and a controller for each of nine pages; the ones
        // missing here arrive only because qWaitFor runs the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return built(*journal).size() == 18; }));
        EXPECT_EQ(built(*journal).back(), "controller:settings");
        EXPECT_EQ(window.current_module_key(), "geral");
    }
    {  // a page asked for before the paint
        auto journal = std::make_shared<PageJournal>();
        MainWindow window(*context_, recording_pages(journal));
        // Asking for a single controller builds everything at once. Settings finishes last in the
        // order, so a build that stopped at the page asked for could not be told apart here; the
        // overview's events in the next block cover an earlier page.
        ASSERT_NE(window.page_controller("settings"), nullptr);
        EXPECT_EQ(built(*journal).size(), 18u);
        // Pages built late must still learn the current species state, as they would have in a
        // start that waited.
        EXPECT_EQ(journal->starting_with("species_name:").back(), "species_name:none");
    }
    {  // an open request before the paint reaches the pages first, then the shell
        auto journal = std::make_shared<PageJournal>();
        MainWindow window(*context_, recording_pages(journal));
        // The pages have no subscriptions until they are built, so the shell has to build them
        // before this event can reach them.
        context_->event_bus->emit(events::OPEN_BIRD_DETAILS, std::int64_t{5});
        EXPECT_EQ(built(*journal).size(), 18u);
        // The page stays "geral" because that tab has no birds page to show, yet the record is
        // still opened.
        EXPECT_EQ(journal->starting_with("open_"), Keys{"open_details_by_id:5:geral"});
        journal->entries.clear();
        context_->event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, std::int64_t{7});
        EXPECT_EQ(journal->starting_with("event:births:"), Keys{"event:births:open_births_for_pair:geral"});
        EXPECT_EQ(journal->starting_with("open_"), Keys{"open_for_pair:7:geral"});
        // The earlier request built all pages, so a second one must not build any of them again.
        EXPECT_TRUE(built(*journal).empty());
    }
}

TEST_F(MainWindowTest, ShowModuleMapsEachRequestToWhatTheTabAllows) {
    data().species("Canários");
    auto window = open();
    // The key asked for, the key that ends up current and the full status text; the cases of a
    // table run on one window, each starting from the page the one before it left.
    struct Case {
        const char* requested;
        const char* shown;
        const char* status;
    };
    // On "Geral" the pages that need a species fall back to the overview, while health and
    // settings work without one. For example "birds" ends on "geral", but "health" stays "health".
    const Case on_geral[] = {
        {"dashboard", "geral", "Módulo ativo: Geral | Aba: Geral"},
        {"birds", "geral", "Módulo ativo: Geral | Aba: Geral"},
        {"reproduction", "geral", "Módulo ativo: Geral | Aba: Geral"},
        {"health", "health", "Módulo ativo: Saúde & Tratamentos | Aba: Geral"},
        {"settings", "settings", "Módulo ativo: Definições | Aba: Geral"},
    };
    for (const auto& c : on_geral) {
        window->show_module(c.requested);
        EXPECT_EQ(window->current_module_key(), c.shown) << c.requested;
        EXPECT_EQ(status(*window), QString::fromUtf8(c.status)) << c.requested;
    }
    EXPECT_EQ(visible_sidebar_keys(*window), (Keys{"dashboard", "health", "settings"}));
    // There is no species to delete on this tab, so the button is hidden and not just disabled.
    EXPECT_FALSE(window->findChild<QPushButton*>("DeleteSpeciesButton")->isVisible());
    // The overview has no sidebar entry under its own key; it lights the dashboard's entry
    // instead.
    window->show_module("geral");
    EXPECT_EQ(window->highlighted_key(), "dashboard");
    EXPECT_EQ(window->title_text(), QStringLiteral("Geral"));

    select_tab(*window, 1);
    // The mapping turns round on a species tab: "geral" now ends on that species' dashboard, and
    // the other keys open as asked.
    const Case on_species[] = {
        {"geral", "dashboard", "Módulo ativo: Dashboard | Aba: Canários"},
        {"birds", "birds", "Módulo ativo: Aves | Aba: Canários"},
        {"births", "births", "Módulo ativo: Posturas / Filhos | Aba: Canários"},
        {"reproduction", "reproduction", "Módulo ativo: Reprodução | Aba: Canários"},
    };
    for (const auto& c : on_species) {
        window->show_module(c.requested);
        EXPECT_EQ(window->current_module_key(), c.shown) << c.requested;
        EXPECT_EQ(status(*window), QString::fromUtf8(c.status)) << c.requested;
    }
    EXPECT_EQ(visible_sidebar_keys(*window),
              (Keys{"dashboard", "birds", "pairs", "births", "reproduction", "expenses", "health", "settings"}));
    EXPECT_TRUE(window->findChild<QPushButton*>("DeleteSpeciesButton")->isVisible());
    EXPECT_EQ(window->title_text(), QStringLiteral("Tavrelin • Canários"));

    // A page's request goes through the same mapping; a key no page has changes nothing.
    context_->event_bus->emit(events::SHOW_MODULE_REQUESTED, std::string("pairs"));
    EXPECT_EQ(window->current_module_key(), "pairs");
    // An unknown key arrives through the bus like any other request, so it must neither throw into
    // the page that emitted it nor move the window off "pairs".
    EXPECT_NO_THROW(context_->event_bus->emit(events::SHOW_MODULE_REQUESTED, std::string("nenhuma")));
    EXPECT_EQ(window->current_module_key(), "pairs");
}

TEST_F(MainWindowTest, TheReproductionEntryOpensItsPageOnASpeciesTab) {
    data().species("Canários");
    auto window = open();
    select_tab(*window, 1);
    QPushButton* entry = sidebar_button(*window, "reproduction");
    // A missing button ends the test here, before the pointer is used.
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->text(), QStringLiteral("🧬 Reprodução"));
    QPushButton* births = sidebar_button(*window, "births");
    EXPECT_EQ(entry->width(), births->width());  // in the sidebar's style: full width like the others

    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_EQ(window->current_module_key(), "reproduction");
    EXPECT_TRUE(window->findChild<QWidget*>("ReproductionView")->isVisible());
    // This is the colour of the highlighted entry; a sidebar entry that is not current shows a
    // different one.
    EXPECT_EQ(button_colour(entry), QStringLiteral("#b88a44"));
    EXPECT_EQ(status(*window), QStringLiteral("Módulo ativo: Reprodução | Aba: Canários"));

    // "Geral" has no entry of its own for it.
    select_tab(*window, 0);
    // The pointer taken on the species tab is still used after the change: tabs hide and show the
    // same buttons.
    EXPECT_FALSE(entry->isVisible());
}

TEST_F(MainWindowTest, TheHighlightedButtonKeepsItsColoursUnderThePointer) {
    data().species("Canários");
    auto window = open();
    QPushButton* dashboard = sidebar_button(*window, "dashboard");
    QPushButton* health = sidebar_button(*window, "health");
    ASSERT_EQ(button_colour(dashboard), QStringLiteral("#b88a44"));

    // Events sent directly are handled before sendEvent returns and do not depend on where the
    // real pointer is. They live on the stack because sendEvent, unlike postEvent, does not take
    // ownership, so one object can serve two buttons.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(dashboard, &enter);
    // The current entry ignores the pointer; hover colours on it would make it look like an entry
    // that is not selected.
    EXPECT_EQ(button_colour(dashboard), QStringLiteral("#b88a44"));
    QCoreApplication::sendEvent(health, &enter);
    // Any other entry takes the hover colour and goes back to its resting colour once the pointer
    // leaves.
    EXPECT_EQ(button_colour(health), QStringLiteral("#e3d4bc"));
    QCoreApplication::sendEvent(health, &leave);
    EXPECT_EQ(button_colour(health), QStringLiteral("#efe4d2"));

    QTest::mouseClick(health, Qt::LeftButton);
    EXPECT_EQ(window->current_module_key(), "health");
    EXPECT_EQ(button_colour(health), QStringLiteral("#b88a44"));
    // The highlight moves: the old entry must return to the resting colour, or two entries would
    // look current.
    EXPECT_EQ(button_colour(dashboard), QStringLiteral("#efe4d2"));
}

TEST_F(MainWindowTest, ChangingTabsFollowsThePageRules) {
    const std::int64_t canaries = data().species("Canários");
    const std::int64_t budgies = data().species("Periquitos");
    auto window = open();
    // Fixes what the indexes below mean: 0 is "Geral" and has no id, 1 is Canários, 2 is
    // Periquitos.
    ASSERT_EQ(window->collection_tab_ids(),
              (std::vector<std::optional<std::int64_t>>{std::nullopt, canaries, budgies}));

    // From the overview to a species: that species' dashboard, announced once.
    collection_changed_ = 0;
    select_tab(*window, 2);
    EXPECT_EQ(context_->current_collection_id, budgies);
    EXPECT_EQ(collection_changed_, 1);
    EXPECT_EQ(window->current_module_key(), "dashboard");
    // The health scope follows the species tab even though the health page is not the one showing.
    EXPECT_EQ(context_->health_scope_collection_id, budgies);

    // Another species keeps the page; "Geral" brings back the overview.
    window->show_module("birds");
    select_tab(*window, 1);
    EXPECT_EQ(window->current_module_key(), "birds");
    EXPECT_EQ(context_->current_collection_id, canaries);
    select_tab(*window, 0);
    EXPECT_EQ(window->current_module_key(), "geral");

    // The health page stays when going to "Geral", now for every species.
    select_tab(*window, 1);
    window->show_module("health");
    // The tab changes above announced scopes too; only what this last change sends matters.
    health_scopes_.clear();
    select_tab(*window, 0);
    EXPECT_EQ(window->current_module_key(), "health");
    // Guards the next line, since back() on an empty vector is undefined.
    ASSERT_FALSE(health_scopes_.empty());
    EXPECT_EQ(health_scopes_.back(), std::nullopt);
    // The context has to agree with the event, because a page may read either.
    EXPECT_EQ(context_->health_scope_collection_id, std::nullopt);
    EXPECT_EQ(status(*window), QStringLiteral("Módulo ativo: Saúde & Tratamentos | Aba: Geral"));
}

TEST_F(MainWindowTest, NovaEspecieCreatesTheTabOrShowsTheServicesRefusal) {
    data().species("Canários");
    auto window = open();
    QPushButton* create = window->findChild<QPushButton*>("NewSpeciesButton");

    struct Refusal {
        std::optional<QString> typed;
        const char* error;  // nullptr: the prompt was cancelled, nothing is shown
    };
    // A name of blanks counts as missing, "canários" collides with "Canários" because letter case
    // is ignored, and a cancelled prompt is not an error at all.
    const Refusal refusals[] = {
        {QStringLiteral("   "), "O nome da espécie é obrigatório."},
        {QStringLiteral("canários"), "Já existe uma aba com esse nome."},
        {std::nullopt, nullptr},
    };
    for (const auto& r : refusals) {
        // Becomes the index of the name prompt this click causes, so calls()[before] is the prompt
        // and last() is the error that follows it. The ASSERT_GT below makes that index valid.
        const std::size_t before = prompter_->calls().size();
        prompter_->set_next_text(r.typed);
        QTest::mouseClick(create, Qt::LeftButton);
        settle();
        ASSERT_GT(prompter_->calls().size(), before);
        EXPECT_EQ(prompter_->calls()[before].title, QStringLiteral("Nova espécie"));
        EXPECT_EQ(prompter_->calls()[before].text, QStringLiteral("Nome da nova aba/espécie:"));
        if (r.error) {
            EXPECT_EQ(prompter_->last().kind, Kind::Message);
            EXPECT_EQ(prompter_->last().title, QStringLiteral("❌ Erro — Erro"));
            EXPECT_EQ(prompter_->last().text, QString::fromUtf8(r.error));
        } else {
            // A single new call: the name prompt and nothing after it.
            EXPECT_EQ(prompter_->calls().size(), before + 1);
        }
        // None of the refusals may leave a tab behind.
        EXPECT_EQ(tab_texts(*window), (std::vector<QString>{"Geral", "Canários"}));
    }

    collection_changed_ = 0;
    // The blanks are trimmed before the species is stored, so both the tab and the status text
    // read "Periquitos".
    prompter_->set_next_text(QStringLiteral("  Periquitos "));
    QTest::mouseClick(create, Qt::LeftButton);
    settle();
    EXPECT_EQ(tab_texts(*window), (std::vector<QString>{"Geral", "Canários", "Periquitos"}));
    EXPECT_EQ(window->tab_bar()->currentIndex(), 2);
    EXPECT_EQ(context_->current_collection_id, window->collection_tab_ids()[2]);
    // Creating the species also selects its tab; the two steps together must still announce one
    // change.
    EXPECT_EQ(collection_changed_, 1);
    EXPECT_EQ(window->current_module_key(), "dashboard");
    EXPECT_EQ(status(*window), QStringLiteral("Espécie criada: Periquitos"));
}

TEST_F(MainWindowTest, ApagarEspecieAsksFirstThenLeavesNoCurrentSpecies) {
    const std::int64_t canaries = data().species("Canários");
    data().species("Periquitos");
    auto window = open();
    // Counts deletions as the rest of the program hears of them; it has to stay 0 while the
    // question is refused.
    int deleted = 0;
    context_->event_bus->subscribe(events::COLLECTION_DELETED, [&](const EventArg&) { ++deleted; });
    select_tab(*window, 1);
    window->show_module("birds");
    QPushButton* remove = window->findChild<QPushButton*>("DeleteSpeciesButton");

    const QString question = QStringLiteral(
        "⚠️ Tens a certeza que queres apagar a espécie 'Canários'?\n\nIsto vai remover PERMANENTEMENTE:\n• aves\n"
        "• casais\n• posturas\n• finanças\n\nEsta ação não pode ser desfeita.");
    // Refusing comes first, so the same window then shows that nothing was removed and the second
    // click can still delete.
    prompter_->set_next_answer(false);
    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    EXPECT_EQ(prompter_->last().kind, Kind::Confirm);
    EXPECT_EQ(prompter_->last().icon, QMessageBox::Warning);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Confirmar ação — Apagar espécie"));
    EXPECT_EQ(prompter_->last().text, question);
    EXPECT_EQ(tab_texts(*window).size(), 3u);
    EXPECT_EQ(deleted, 0);

    prompter_->set_next_answer(true);
    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(context_->collection_service->get_collection(canaries));
    EXPECT_EQ(tab_texts(*window), (std::vector<QString>{"Geral", "Periquitos"}));
    // The window goes to "Geral" and not to the remaining species' tab, so no other species
    // becomes current without being chosen.
    EXPECT_TRUE(window->on_geral_tab());
    EXPECT_EQ(context_->current_collection_id, std::nullopt);
    EXPECT_EQ(window->current_module_key(), "geral");
    EXPECT_FALSE(remove->isVisible());
    EXPECT_EQ(status(*window), QStringLiteral("Espécie apagada: Canários"));

    // Without a current species the search only warns.
    QTest::mouseClick(window->findChild<QPushButton*>("GlobalSearchButton"), Qt::LeftButton);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("⚠️ Atenção — Pesquisa global"));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Seleciona primeiro uma espécie para pesquisar aves, casais e posturas."));
}

TEST_F(MainWindowTest, FirstRunBlankStartNeedsANameThenOpensTheSpeciesDashboard) {
    // No species has been created, so open() returns with the first-run screen and no current
    // page.
    auto window = open();
    FirstRunScreen* screen = window->initial_setup_screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(window->modules_loaded());
    // The sidebar is already there, but without loaded pages a click on it must do nothing.
    QTest::mouseClick(sidebar_button(*window, "health"), Qt::LeftButton);
    EXPECT_EQ(window->current_module_key(), std::nullopt);

    prompter_->set_next_text(QStringLiteral("   "));
    QTest::mouseClick(screen->findChild<QPushButton*>("FirstRunBlankButton"), Qt::LeftButton);
    // The first call is the name prompt and the last is the warning about the blank name; both
    // belong to the same click.
    EXPECT_EQ(prompter_->calls().front().title, QStringLiteral("Começar do zero"));
    EXPECT_EQ(prompter_->calls().front().text, QStringLiteral("Nome da primeira espécie:"));
    EXPECT_EQ(prompter_->last().title, QStringLiteral("⚠️ Atenção — Começar do zero"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Indica o nome da primeira espécie."));
    EXPECT_TRUE(context_->collection_service->list_collections().empty());

    prompter_->set_next_text(QStringLiteral("Canários"));
    // The screen is still usable after the refusal, so the same button is pressed again.
    QTest::mouseClick(screen->findChild<QPushButton*>("FirstRunBlankButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->initial_setup_screen(), nullptr);
    EXPECT_EQ(tab_texts(*window), (std::vector<QString>{"Geral", "Canários"}));
    // The new species' tab is selected straight away, not the overview that precedes it.
    EXPECT_EQ(window->tab_bar()->currentIndex(), 1);
    EXPECT_EQ(window->current_module_key(), "dashboard");
    EXPECT_EQ(status(*window), QStringLiteral("Espécie criada: Canários"));
    EXPECT_EQ(context_->health_scope_collection_id, window->collection_tab_ids()[1]);
}

TEST_F(MainWindowTest, FirstRunRestoreOpensTheRestoredSpeciesOrKeepsTheScreen) {
    // Backups made by another installation: one with a species, one without.
    TempDir other;
    launcher::ensure_directories(other.paths(), false, {});
    auto other_context = launcher::build_context(other.paths());
    // Taken before the species exists, which is what makes this a valid backup with nothing to
    // open.
    const auto empty_backup = other_context->backup_service->create_backup();
    clock_.advance(std::chrono::seconds(2));
    other_context->collection_service->create_collection("Agapornis");
    const auto backup = other_context->backup_service->create_backup();
    const std::filesystem::path not_a_backup = other.path() / "notas.zip";
    write_file(not_a_backup, "isto não é um zip");

    auto window = open();
    FirstRunScreen* screen = window->initial_setup_screen();
    ASSERT_NE(screen, nullptr);
    QPushButton* restore = screen->findChild<QPushButton*>("FirstRunRestoreButton");

    prompter_->set_next_file(QString::fromStdString(not_a_backup.string()));
    QTest::mouseClick(restore, Qt::LeftButton);
    // Choosing the file is the first prompt; a file that is not a backup ends in an error.
    EXPECT_EQ(prompter_->calls().front().title, QStringLiteral("Selecionar backup Tavrelin"));
    EXPECT_EQ(prompter_->last().title, QStringLiteral("❌ Erro — Backup inválido"));

    prompter_->set_next_file(QString::fromStdString(empty_backup.string()));
    prompter_->set_next_answer(true);
    QTest::mouseClick(restore, Qt::LeftButton);
    settle();
    EXPECT_EQ(prompter_->last().title, QStringLiteral("⚠️ Atenção — Configuração inicial"));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Ainda não existem espécies/dados para abrir. Escolhe uma das opções iniciais."));
    // The restore went through but brought no species, so the very same screen stays and the user
    // can choose again.
    EXPECT_EQ(window->initial_setup_screen(), screen);

    prompter_->set_next_file(QString::fromStdString(backup.string()));
    prompter_->set_next_answer(true);
    QTest::mouseClick(restore, Qt::LeftButton);
    settle();
    // The question is the last call recorded, which also shows that a successful restore adds no
    // further box.
    const auto& confirm = prompter_->calls()[prompter_->calls().size() - 1];
    EXPECT_EQ(confirm.title, QStringLiteral("Confirmar ação — Repor Backup"));
    // Only the beginning and the end are compared; the version details between them change with
    // the program. The zeros are right because the backup holds a species but no records.
    EXPECT_TRUE(confirm.text.startsWith(QStringLiteral("O backup foi validado com sucesso.\n\nApp version: ")));
    EXPECT_TRUE(confirm.text.endsWith(QStringLiteral(
        "\nAves: 0\nCasais: 0\nPosturas: 0\nTratamentos: 0\n\nQueres repor este backup agora?")));
    EXPECT_EQ(window->initial_setup_screen(), nullptr);
    EXPECT_EQ(tab_texts(*window), (std::vector<QString>{"Geral", "Agapornis"}));
    EXPECT_EQ(window->current_module_key(), "dashboard");
    EXPECT_EQ(status(*window), QStringLiteral("Backup reposto com sucesso."));
}

TEST_F(MainWindowTest, NovaEspecieWhileTheFirstRunScreenShowsClosesIt) {
    auto window = open();
    ASSERT_NE(window->initial_setup_screen(), nullptr);
    prompter_->set_next_text(QStringLiteral("Canários"));
    // This button belongs to the window, not to the first-run screen, so the window itself has to
    // notice the new species, close the screen and load the pages.
    QTest::mouseClick(window->findChild<QPushButton*>("NewSpeciesButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->initial_setup_screen(), nullptr);
    EXPECT_EQ(window->current_module_key(), "dashboard");
    EXPECT_EQ(status(*window), QStringLiteral("Espécie criada: Canários"));
}

}  // namespace
}  // namespace tavrelin::testing
