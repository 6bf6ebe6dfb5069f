/*
 * Runs the birds page inside the real main window and checks that bus events alone bring it to the
 * front, select a bird, open its record or filter its rows. The fixture opens the window on a
 * species tab, and the test then compares the page in front, the selection and the status
 * sentence.
 */
#include <QApplication>
#include <QTabBar>
#include <QTest>

#include "core/events.h"
#include "modules/aves/bird_record_window.h"
#include "modules/aves/birds_view.h"
#include "modules/page_catalog.h"
#include "shell/main_window.h"
#include "shared/ui/status_bar.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

// The birds page as the program builds it, reached through the shell and the bus.
class BirdsShellTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        add_two_species();
    }
    ui::MainWindow* open() {
        open_window();
        window_->tab_bar()->setCurrentIndex(1);  // "Canários"
        settle();
        return window_.get();
    }
    // The cast is unchecked, so the key "birds" must stay bound to this view type.
    modules::BirdsView& page(ui::MainWindow& w) { return *static_cast<modules::BirdsView*>(w.page_view("birds")); }
};

TEST_F(BirdsShellTest, TheShellOpensARecordOverTheBirdsPageAndTheDashboardFiltersIt) {
    const Bird sol = data().full_bird("PT-1", "M");
    data().full_bird("", "F");
    auto window = open();

    // Stays empty if no record window opens, so the comparison below fails instead of passing by
    // chance.
    std::optional<std::int64_t> shown;
    dialogs().answer<modules::BirdDetailsDialog>([&](modules::BirdDetailsDialog& record) {
        shown = record.bird_id();
        record.reject();
    });
    context_->event_bus->emit(events::OPEN_BIRD_DETAILS, *sol.id);
    EXPECT_EQ(shown, sol.id);
    EXPECT_EQ(window->current_module_key(), "birds");
    EXPECT_EQ(page(*window).get_selected_id(), sol.id);

    // As the dashboard asks: the page first, then its filter.
    window->show_module("dashboard");
    context_->event_bus->emit(events::SHOW_MODULE_REQUESTED, std::string("birds"));
    context_->event_bus->emit(events::BIRDS_ALERT_FILTER_REQUESTED, std::string("missing_ring"));
    EXPECT_EQ(window->current_module_key(), "birds");
    // Of the two birds stored, only the one without a ring is left.
    EXPECT_EQ(page(*window).model("active").rowCount(), 1);
    EXPECT_EQ(window->statusbar()->text(), "1 ave(s) sem anilha nesta lista");
}

}  // namespace
}  // namespace tavrelin::testing
