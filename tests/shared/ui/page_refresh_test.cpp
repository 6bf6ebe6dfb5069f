/*
 * Checks when a page controller reloads its data and when it stops listening. Two controllers
 * share one host, status bar and event bus, but just one of their pages is on view. A request on
 * the visible page refreshes at once, one on the hidden page marks it stale until the host shows
 * it, and destroying a controller ends its subscriptions.
 */
#include <QApplication>
#include <gtest/gtest.h>
#include <stdexcept>

#include "core/app_context.h"
#include "core/event_bus.h"
#include "shared/ui/module_host.h"
#include "shared/ui/page.h"
#include "shared/ui/status_bar.h"
#include "support/test_support.h"

namespace tavrelin::ui {
namespace {

class CountingController : public PageController {
public:
    using PageController::PageController;
    // Counts before it can fail, so a failed attempt is counted too. The throw comes ahead of
    // set_text, so a failure does not leave "contados" on the status line.
    void refresh() override {
        ++refreshes;
        if (fail) throw std::runtime_error("no such table: birds");
        statusbar().set_text("contados");
    }
    int refreshes = 0;
    bool fail = false;
};

// The order of the members matters: they are destroyed from the last to the first, so the
// controllers go while their pages, the status bar and the event bus still exist.
struct PageRefreshTest : ::testing::Test {
    testing::TestDb t;
    AppContext context{std::make_shared<DatabaseManager>(t.db), std::make_shared<EventBus>()};
    QWidget window;
    ModuleHost* host = new ModuleHost(&window);
    StatusBar* status = new StatusBar(&window);
    PageView* shown = new PageView(host, context);
    PageView* hidden = new PageView(host, context);
    CountingController on_show{*shown, context, *status};
    CountingController off_show{*hidden, context, *status};

    void SetUp() override {
        // The window has to be on show as well, since a page inside a hidden window does not count
        // as visible.
        window.show();
        host->show(shown);
    }
};

TEST_F(PageRefreshTest, HiddenPageWaitsUntilShownAndWritesNothingMeanwhile) {
    // A text set beforehand reveals whether the waiting page writes to the status bar they share.
    status->set_text("Ave criada com sucesso.");
    off_show.refresh_when_visible();
    // Two requests while hidden must end in a single refresh once the page is shown.
    off_show.refresh_when_visible();
    EXPECT_EQ(off_show.refreshes, 0);
    EXPECT_TRUE(off_show.is_stale());
    EXPECT_EQ(status->text(), "Ave criada com sucesso.");

    host->show(hidden);
    EXPECT_EQ(off_show.refreshes, 1);
    EXPECT_FALSE(off_show.is_stale());
    // Shown again without a new event: nothing to do.
    host->show(shown);
    host->show(hidden);
    EXPECT_EQ(off_show.refreshes, 1);
}

TEST_F(PageRefreshTest, VisiblePageRefreshesAtOnceAndAFailureStaysOnTheStatusLine) {
    on_show.refresh_when_visible();
    EXPECT_EQ(on_show.refreshes, 1);
    on_show.fail = true;
    // The exception is caught inside refresh_when_visible, and the user sees a fixed text instead
    // of the database's message.
    EXPECT_NO_THROW(on_show.refresh_when_visible());
    EXPECT_EQ(status->text(), QString::fromUtf8(REFRESH_FAILED_TEXT));
}

TEST_F(PageRefreshTest, HandlersStopWithTheirController) {
    int calls = 0;
    // Held by pointer so that the test can end its life before that of the bus. It sits on the
    // visible page, so the event refreshes it immediately rather than marking it stale.
    auto page = std::make_unique<CountingController>(*shown, context, *status);
    page->subscribe("bird_changed", [&](const EventArg&) { ++calls; });
    page->subscribe_refresh("bird_changed");
    context.event_bus->emit("bird_changed");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(page->refreshes, 1);
    page.reset();
    // The bus outlives the page: a later event must reach nothing of it.
    context.event_bus->emit("bird_changed");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tavrelin::ui
