/*
 * Follows a global search from the entry in the window's top row to the record it leads to,
 * checking both the page shown and the event emitted. The first half types into the entry and
 * presses Return in the search window; the second hands results straight to route_search_result.
 * Every answer to a modal dialog is registered before the action that opens it, because an open
 * modal dialog would hold the test until something closed it.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "core/events.h"
#include "modules/aves/bird_record_window.h"
#include "modules/casais/pair_record_window.h"
#include "modules/nascimentos/clutch_form_dialog.h"
#include "shared/ui/global_search_dialog.h"
#include "support/ui/modal_driver.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

class GlobalSearchRouteTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        open_window_on_species();
    }
};

TEST_F(GlobalSearchRouteTest, TheTopRowOpensTheSearchAndEachResultItsPageAndRecord) {
    add_first_pair();
    const std::int64_t clutch_id = data().clutch(pair_id_);
    std::vector<std::string> opened;
    // The name is captured by value because the loop variable is gone by the time an event
    // arrives, while opened is shared by the three handlers so that it records their order too.
    for (const char* name : {events::OPEN_BIRD_DETAILS, events::OPEN_PAIR_DETAILS, events::OPEN_CLUTCH_DETAILS})
        context_->event_bus->subscribe(name, [&opened, name](const EventArg& arg) {
            opened.push_back(std::string(name) + ":" + std::to_string(std::get<std::int64_t>(arg)));
        });

    // Return in the top row's entry opens the window with its text; Return there opens the first result.
    auto* entry = window_->findChild<QLineEdit*>("GlobalSearchEntry");
    // The blanks around the text are deliberate: the search window must receive "M-1", not " M-1
    // ".
    entry->setText(QStringLiteral(" M-1 "));
    dialogs().answer<ui::GlobalSearchDialog>([](ui::GlobalSearchDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>("search_query")->text(), QStringLiteral("M-1"));
        // Registered from inside the search window's own answer, since the Return on the next line
        // opens the record while the search is still being handled.
        dialogs().answer<modules::BirdDetailsDialog>([](modules::BirdDetailsDialog& record) { record.reject(); });
        QTest::keyClick(&d, Qt::Key_Return);
    });
    QTest::keyClick(entry, Qt::Key_Return);
    settle();
    EXPECT_EQ(window_->current_module_key(), "birds");
    // Comparing the whole list also proves that nothing else was opened and that the event came
    // once.
    EXPECT_EQ(opened, std::vector<std::string>{"open_bird_details:" + std::to_string(male_)});

    struct Case {
        const char* type;
        std::int64_t id;
        const char* page;
        std::string event;
    };
    const Case cases[] = {
        {"Casal", pair_id_, "pairs", "open_pair_details:" + std::to_string(pair_id_)},
        {"Postura", clutch_id, "births", "open_clutch_details:" + std::to_string(clutch_id)},
    };
    for (const Case& c : cases) {
        // Drops the previous case's event, so each case compares against a list of exactly one.
        opened.clear();
        if (std::string(c.type) == "Casal")
            dialogs().answer<modules::PairDetailsDialog>([](modules::PairDetailsDialog& d) { d.reject(); });
        else
            dialogs().answer<modules::ClutchFormDialog>([](modules::ClutchFormDialog& d) { d.reject(); });
        window_->route_search_result({QString::fromLatin1(c.type), c.id});
        settle();
        EXPECT_EQ(window_->current_module_key(), c.page) << c.type;
        EXPECT_EQ(opened, std::vector<std::string>{c.event}) << c.type;
    }
}

}  // namespace
}  // namespace tavrelin::testing
