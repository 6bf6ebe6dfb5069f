/*
 * Tests the dashboard page from both ends: the figures it reads from the database, and the events
 * its cards and lists emit when the user opens something. The fixture makes a species current and
 * records the navigation events as text in emitted_, so a test acts on a widget and compares the
 * list. Pages are built shown or hidden, because a hidden page only turns stale on a save and
 * reads when the host shows it. The last test uses the real main window instead, to check that the
 * target page is up before its filter event arrives.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTableView>
#include <QTabBar>
#include <QTest>

#include "core/events.h"
#include "modules/dashboard/dashboard_controller.h"
#include "modules/dashboard/dashboard_view.h"
#include "services/bird_service.h"
#include "support/test_support.h"
#include "shell/main_window.h"
#include "support/ui/page_test.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

using modules::DashboardController;
using modules::DashboardView;
using Events = std::vector<std::string>;

class DashboardPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        open_frame();
        species_ = data().current_species("Canários");
        // Only the events named here reach emitted_, each as "name:argument" in the order of
        // emission, such as "open_clutch_details:12". An event left out of this list would go
        // unnoticed by the tests.
        record_events({events::SHOW_MODULE_REQUESTED, events::OPEN_CLUTCH_DETAILS, events::OPEN_BIRD_DETAILS,
                       events::BIRDS_ALERT_FILTER_REQUESTED, events::BIRTHS_ALERT_FILTER_REQUESTED,
                       events::PAIRS_ALERT_FILTER_REQUESTED});
    }

    // An alert card of the page, by its key ("upcoming", "missing_sex", ...).
    static modules::AlertCard* alert_card(const QWidget& view, const QString& key) {
        return view.findChild<modules::AlertCard*>(QStringLiteral("DashboardAlertCard_") + key);
    }

    // A double click in the middle of a list's row (or of its empty area when the row is -1).
    static void double_click(QTableView* table, int row) {
        // A fatal assertion leaves only this helper, not the calling test, and needs a function
        // that returns void.
        ASSERT_NE(table, nullptr);
        // Row -1 aims five pixels above the bottom of the viewport, which is empty only while the
        // rows do not fill the list.
        const QPoint at = row >= 0 ? table->visualRect(table->model()->index(row, 1)).center()
                                   : QPoint(10, table->viewport()->height() - 5);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);  // the first click selects the row
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(DashboardPageTest, BuiltHiddenItReadsNothingUntilShownAndThenShowsWhatWasWrittenMeanwhile) {
    data().bird(BirdSpec().name("Sol").ring("PT-1").sex("M").status("Ativa"));
    // The first bird is saved before the page exists and the second while it is hidden, so neither
    // may show until the host shows the page.
    auto [view, controller] = make_page<DashboardView, DashboardController>(false);
    const QString unread = view->value_text("birds_total");
    EXPECT_NE(unread, "1");
    EXPECT_TRUE(controller->is_stale());
    // A save while hidden only marks the page.
    data().bird(BirdSpec().name("Lua").ring("PT-2").sex("F").status("Ativa"));
    // The text is compared with the one read earlier rather than with a fixed value: what matters
    // is that the save did not change it.
    EXPECT_EQ(view->value_text("birds_total"), unread);
    host_->show(view);
    EXPECT_FALSE(controller->is_stale());
    EXPECT_EQ(view->value_text("birds_total"), "2");
}

TEST_F(DashboardPageTest, EachAlertCardLeadsToItsPageAlreadyFiltered) {
    auto [view, controller] = make_page<DashboardView, DashboardController>();
    // The events are expected in this order: first the page to show, then the filter for it.
    struct Case {
        const char* card;
        Events expected;
    };
    const Case cases[] = {
        {"upcoming", {"show_module_requested:births", "births_alert_filter_requested:upcoming"}},
        {"overdue", {"show_module_requested:births", "births_alert_filter_requested:overdue"}},
        {"pending", {"show_module_requested:births", "births_alert_filter_requested:pending_creation"}},
        {"missing_sex", {"show_module_requested:birds", "birds_alert_filter_requested:missing_sex"}},
        {"missing_ring", {"show_module_requested:birds", "birds_alert_filter_requested:missing_ring"}},
        {"inactive_pairs", {"show_module_requested:pairs", "pairs_alert_filter_requested:inactive_pairs"}},
        {"low_success_pairs", {"show_module_requested:pairs", "pairs_alert_filter_requested:low_success_pairs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        modules::AlertCard* card = alert_card(*view, QString::fromLatin1(c.card));
        ASSERT_NE(card, nullptr);
        // The card itself, and each of its parts, emits the same two events.
        for (const char* part : {"", "DashboardAlertTitle_", "DashboardAlertCount_", "DashboardAlertOpen_"}) {
            // Cleared for each part, so that the comparison below sees the events of one click
            // only.
            emitted_.clear();
            QWidget* target = card;
            // The empty part keeps the card itself as target; the others name a label by prefix
            // and card key, such as "DashboardAlertTitle_overdue".
            if (*part) target = card->findChild<QLabel*>(QString::fromLatin1(part) + QString::fromLatin1(c.card));
            ASSERT_NE(target, nullptr) << part;
            // The click goes to the card at the centre of the part, so that point has to be turned
            // into the card's own coordinates.
            QTest::mouseClick(card, Qt::LeftButton, {}, target->mapTo(card, target->rect().center()));
            EXPECT_EQ(emitted_, c.expected) << part;
        }
    }
}

TEST_F(DashboardPageTest, AlertCardsTakeTheFocusAndOpenWithEnterOrSpace) {
    auto [view, controller] = make_page<DashboardView, DashboardController>();
    modules::AlertCard* card = alert_card(*view, QStringLiteral("missing_ring"));
    ASSERT_NE(card, nullptr);
    // The policy is a set of flags; the mask leaves the Tab flag alone and lets the card accept
    // the focus in other ways too.
    EXPECT_EQ(card->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << "Tab reaches the card";
    const Events expected{"show_module_requested:birds", "birds_alert_filter_requested:missing_ring"};
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tried.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        emitted_.clear();
        QTest::keyClick(card, key);
        EXPECT_EQ(emitted_, expected) << key;
    }
    // Space has just filled the list; without this the check for silence on other keys would fail.
    emitted_.clear();
    QTest::keyClick(card, Qt::Key_A);
    QTest::keyClick(card, Qt::Key_Escape);
    EXPECT_TRUE(emitted_.empty());

    // A screen reader meets a button named by the card's title, with its count, and presses it.
    card->set_count(4);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::Button);
    EXPECT_EQ(read->text(QAccessible::Name), "Aves sem anilha");
    EXPECT_EQ(read->text(QAccessible::Description), "4");
    ASSERT_NE(read->actionInterface(), nullptr);
    // The list was still empty after the two ignored keys, so these events come from the press
    // action alone.
    read->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(emitted_, expected);
}

TEST_F(DashboardPageTest, DoubleClickOpensTheExactRecordOrTheFilteredPairs) {
    auto [view, controller] = make_page<DashboardView, DashboardController>();
    // The rows are given straight to the view and the test saves no birds or clutches, so the ids
    // 12, 14 and 7 in the events can only come from the rows.
    view->set_upcoming_hatches({UpcomingRow{12, "2026-03-17", "Sol × Lua", "Faltam 2d"}});
    view->set_overdue_clutches({OverdueRow{14, "2026-03-10", "5d", "Sol × Lua"}});
    view->set_incomplete_birds({IncompleteRow{7, "Pinha", "—", "U", "Sexo / Anilha"}});
    view->set_inactive_pairs({InactivePairRow{3, "PT-1 × PT-2", "2025-01-01", "—"}});

    double_click(find<QTableView>(*view, "DashboardIncompleteTable"), -1);  // no row selected: nothing happens
    double_click(find<QTableView>(*view, "DashboardUpcomingTable"), -1);
    EXPECT_TRUE(emitted_.empty());

    // The helper also sends a single click first. Two events per list in the result show that this
    // click only selects and opens nothing.
    double_click(find<QTableView>(*view, "DashboardUpcomingTable"), 0);
    double_click(find<QTableView>(*view, "DashboardOverdueTable"), 0);
    double_click(find<QTableView>(*view, "DashboardIncompleteTable"), 0);
    EXPECT_EQ(emitted_, (Events{"show_module_requested:births", "open_clutch_details:12",
                                "show_module_requested:births", "open_clutch_details:14",
                                "show_module_requested:birds", "open_bird_details:7"}));

    // The pair lists open the filtered pairs page, with or without a row.
    emitted_.clear();
    // The first list holds a row that is not hit and the second was given none; both still lead to
    // the filtered page.
    double_click(find<QTableView>(*view, "DashboardInactivePairsTable"), -1);
    double_click(find<QTableView>(*view, "DashboardLowSuccessTable"), -1);
    EXPECT_EQ(emitted_, (Events{"show_module_requested:pairs", "pairs_alert_filter_requested:inactive_pairs",
                                "show_module_requested:pairs", "pairs_alert_filter_requested:low_success_pairs"}));
}

TEST_F(DashboardPageTest, ShowsTheSpeciesFiguresAndTheZeroedPageWithoutASpecies) {
    data().bird(BirdSpec().name("Sol").ring("PT-1").sex("M").status("Ativa"));
    // An empty ring and the sex "U" make this bird incomplete on both counts, while Sol is
    // complete. Hence two birds in total, one missing sex and one row in the incomplete list.
    const Bird pinha = data().bird(BirdSpec().name("Pinha").ring("").sex("U").status("Ativa"));
    auto [view, controller] = make_page<DashboardView, DashboardController>();

    EXPECT_EQ(view->value_text("birds_total"), "2");
    EXPECT_EQ(alert_card(*view, "missing_sex")->findChild<QLabel*>("DashboardAlertCount_missing_sex")->text(), "1");
    EXPECT_EQ(view->value_text("best_pair"), "🔥 Melhor casal: sem dados suficientes");
    const QAbstractItemModel* incomplete = find<QTableView>(*view, "DashboardIncompleteTable")->model();
    // Fatal, because the cells of row 0 are read next.
    ASSERT_EQ(incomplete->rowCount(), 1);
    EXPECT_EQ(incomplete->index(0, 0).data().toLongLong(), pinha.id.value());
    EXPECT_EQ(incomplete->index(0, 4).data().toString(), "Sexo / Anilha");
    const QAbstractItemModel* ranking = find<QTableView>(*view, "DashboardRankingTable")->model();
    // With no breeding data the ranking is not empty: it holds one row that carries the message
    // and a zero rate.
    ASSERT_EQ(ranking->rowCount(), 1);
    EXPECT_EQ(ranking->index(0, 1).data().toString(), "Sem dados de reprodução ainda");
    EXPECT_EQ(ranking->index(0, 5).data().toString(), "0.0%");

    // The species is cleared directly on the context, and the page is then refreshed by hand.
    context_->current_collection_id.reset();
    controller->refresh();
    EXPECT_EQ(view->value_text("birds_total"), "0");
    EXPECT_EQ(view->value_text("success_rate"), "0.0%");
    EXPECT_EQ(view->value_text("worst_pair"), "⚠️ Pior casal: sem dados suficientes");
    EXPECT_EQ(view->value_text("summary"), "Seleciona uma espécie para veres alertas e prioridades dessa criação.");
    // This is the model fetched before the refresh, so the table has to keep the same model object
    // and only change its rows.
    EXPECT_EQ(incomplete->rowCount(), 0);
}

// The wrapped lines keep their measured heights: a new text or font is measured anew.
TEST_F(DashboardPageTest, AWrappedLineMeasuresItsNewTextAndFont) {
    auto [view, controller] = make_page<DashboardView, DashboardController>();
    auto* summary = view->findChild<QLabel*>("DashboardValue_summary");
    ASSERT_NE(summary, nullptr);
    // An ordinary wrapping label serves as the reference: given the same font and text, it tells
    // the height the summary line should report for a width of 200.
    QLabel plain;
    plain.setWordWrap(true);
    const auto fresh = [&](const QString& text) {
        plain.setFont(summary->font());
        plain.setText(text);
        return plain.heightForWidth(200);
    };
    view->set_summary(QStringLiteral("Curta"));
    const int short_height = summary->heightForWidth(200);
    EXPECT_EQ(short_height, fresh(QStringLiteral("Curta")));
    const QString long_text = QStringLiteral("palavra ").repeated(40);
    view->set_summary(long_text);
    EXPECT_EQ(summary->heightForWidth(200), fresh(long_text));
    // Guards against a comparison that proves nothing: the two texts really differ in height, so a
    // height kept from the short one would show.
    EXPECT_GT(summary->heightForWidth(200), short_height);
    // Only the font changes here. A height remembered by text and width alone would still be the
    // old one.
    QFont bigger = summary->font();
    bigger.setPointSize(20);
    summary->setFont(bigger);
    EXPECT_EQ(summary->heightForWidth(200), fresh(long_text));
}

// A subscriber after the page sees it already refreshed, for a save and for a delete.
TEST_F(DashboardPageTest, ABirdSavedOrDeletedIsOnThePageBeforeTheNextSubscriberRuns) {
    auto [view, controller] = make_page<DashboardView, DashboardController>();
    std::vector<QString> seen;
    // The page is built first, so its own subscription comes before this one. The view is copied
    // under a new name because a structured binding cannot be captured by a lambda before C++20.
    context_->event_bus->subscribe(events::BIRD_CHANGED, [&, v = view](const EventArg&) {
        seen.push_back(v->value_text("birds_total") + "/" +
                       QString::number(find<QTableView>(*v, "DashboardIncompleteTable")->model()->rowCount()));
    });
    const Bird bird = data().bird(BirdSpec().name("Pinha").ring("").sex("U").status("Ativa"));
    context_->bird_service->delete_bird(bird.id.value());
    // The bird lacks ring and sex, so it counts once in the total and once in the incomplete list,
    // giving "1/1"; after the delete both are back to zero.
    EXPECT_EQ(seen, (std::vector<QString>{"1/1", "0/0"}));
}

TEST_F(DashboardPageTest, AHiddenPageRefreshesWhenShownAndHealthFailuresShowZero) {
    auto [view, controller] = make_page<DashboardView, DashboardController>(false);
    data().bird(BirdSpec().name("Sol").ring("PT-1").sex("M").status("Ativa"));
    EXPECT_EQ(view->value_text("birds_total"), "0");
    EXPECT_TRUE(controller->is_stale());
    host_->show(view);
    EXPECT_EQ(view->value_text("birds_total"), "1");

    // Without its health records the page still shows everything else.
    exec(*context_->db, "DROP TABLE health_treatment_birds");
    exec(*context_->db, "DROP TABLE health_treatments");
    // This save makes the visible page refresh with the health tables gone: the total rises to 2,
    // and the two health figures read "0" instead of stopping the refresh.
    data().bird(BirdSpec().name("Lua").ring("PT-2").sex("F").status("Ativa"));
    EXPECT_EQ(view->value_text("birds_total"), "2");
    EXPECT_EQ(view->value_text("health_today"), "0");
    EXPECT_EQ(view->value_text("health_overdue"), "0");
}


// In the real window each card shows the page it names, then asks it for its filter.
TEST_F(DashboardPageTest, InTheWindowACardShowsItsPageBeforeTheFilterArrives) {
    ui::MainWindow window(*context_);
    // The window has no current page at once, so events are processed until it has one or the wait
    // times out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.current_module_key().has_value(); }));
    QTest::qWait(100);  // past the first page's own timer
    window.tab_bar()->setCurrentIndex(1);
    settle();
    // Confirms that tab 1 is the dashboard before its view is looked up.
    ASSERT_EQ(window.current_module_key(), "dashboard");
    auto* view = dynamic_cast<DashboardView*>(window.page_view("dashboard"));
    ASSERT_NE(view, nullptr);
    std::vector<std::string> shown_at_filter;
    // Each listener notes which page is current at the moment the filter is sent. If the filter
    // came before the page change, "dashboard" would be noted instead of the target.
    for (const char* filter : {events::BIRDS_ALERT_FILTER_REQUESTED, events::BIRTHS_ALERT_FILTER_REQUESTED,
                               events::PAIRS_ALERT_FILTER_REQUESTED})
        context_->event_bus->subscribe(filter, [&](const EventArg&) {
            shown_at_filter.push_back(window.current_module_key().value_or("none"));
        });
    for (const char* card : {"overdue", "missing_ring", "low_success_pairs"}) {
        // The click before has moved the window to another page, so the dashboard is brought back
        // before the next card.
        window.show_module("dashboard");
        QTest::mouseClick(alert_card(*view, QString::fromLatin1(card)), Qt::LeftButton);
    }
    EXPECT_EQ(shown_at_filter, (std::vector<std::string>{"births", "birds", "pairs"}));
}

}  // namespace
}  // namespace tavrelin::testing
