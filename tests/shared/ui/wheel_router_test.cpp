/*
 * Checks how wheel turns become scrolling, from the arithmetic up to real widgets. The accumulator
 * is tested alone with lists of amounts and expected steps. The router tests register scroll
 * targets with bind_mousewheel, send wheel events through turn_wheel() and read the scroll bars,
 * to see which target moved and by how much. The windows must really be shown, as the target
 * depends on what lies under the pointer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <vector>

#include "shared/ui/wheel_accumulator.h"
#include "shared/ui/wheel_router.h"
#include "support/ui/ui_test.h"

namespace tavrelin::ui {
namespace {

// Steps have the opposite sign to the amounts, because scroll bar values grow downwards. Small
// amounts gather: 30 gives nothing, and a second 30 makes 60, which gives one step and leaves
// nothing over. Amounts of a full notch of 120 or more keep their remainder, so 150 gives one step
// and leaves 30.
TEST(WheelAccumulator, TurnsAmountsIntoLineSteps) {
    struct Case {
        std::vector<int> amounts;
        std::vector<int> steps;
        int left;
    };
    const Case cases[] = {
        {{120}, {-1}, 0},         // one notch away from the user: one line up
        {{-120}, {1}, 0},
        {{720}, {-6}, 0},         // the router holds this to 4
        {{30, 30}, {0, -1}, 0},   // a touchpad: one step once 40 have gathered
        {{-30, -30}, {0, 1}, 0},
        {{150}, {-1}, 30},
        {{0}, {0}, 0},
        {{39}, {0}, 39},
    };
    for (const auto& c : cases) {
        WheelAccumulator acc;
        std::vector<int> steps;
        for (int a : c.amounts) steps.push_back(acc.add(a));
        EXPECT_EQ(steps, c.steps) << c.amounts.front();
        EXPECT_EQ(acc.pending(), c.left) << c.amounts.front();
    }
}

// Turns the wheel over `w` at `local` as the window system would deliver it.
void turn_wheel(QWidget* w, int amount, Qt::KeyboardModifiers mods = Qt::NoModifier, QPoint local = {5, 5}) {
    const QPointF global = w->mapToGlobal(QPointF(local));
    QWheelEvent ev(QPointF(local), global, QPoint(), QPoint(0, amount), Qt::NoButton, mods, Qt::NoScrollPhase,
                   false);
    // The event is sent straight to the widget, which would work even if another covered it. This
    // check makes sure the position and the receiver agree, as they would with a real pointer.
    ASSERT_EQ(QApplication::widgetAt(global.toPoint()), w) << "pointer not over the widget";
    QApplication::sendEvent(w, &ev);
}

QListWidget* make_list(QWidget* parent, int rows) {
    auto* list = new QListWidget(parent);
    for (int i = 0; i < rows; ++i) list->addItem(QStringLiteral("linha %1").arg(i));
    // Low enough that a hundred rows do not fit, which gives the scroll bar a range to move in.
    list->setFixedHeight(120);
    return list;
}

class WheelRouterTest : public testing::UiTest {};

TEST_F(WheelRouterTest, ScrollsTheAreaUnderThePointerNeverTheOneAroundIt) {
    QWidget window;
    window.setGeometry(0, 0, 320, 240);
    auto* page = new QScrollArea(&window);
    page->setGeometry(0, 0, 320, 240);
    page->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* label = new QLabel(QStringLiteral("Resumo"), content);
    auto* table = make_list(content, 100);
    layout->addWidget(label);
    layout->addWidget(table);
    // Makes the content far taller than the 240-pixel window, so the page can scroll too;
    // otherwise the page's checks would prove nothing.
    layout->addSpacing(1000);
    page->setWidget(content);
    // Covers the page's content, including the label, while the table gets a registration of its
    // own and takes the wheel over its rows.
    bind_mousewheel_recursive(page, content);
    bind_mousewheel(table);
    window.show();
    QApplication::processEvents();

    QScrollBar* page_bar = page->verticalScrollBar();
    QScrollBar* table_bar = table->verticalScrollBar();
    ASSERT_GT(page_bar->maximum(), 0);

    // At the top, a wheel turned away from the user moves neither the table nor the page.
    turn_wheel(table->viewport(), 120);
    EXPECT_EQ(table_bar->value(), 0);
    EXPECT_EQ(page_bar->value(), 0);

    table_bar->setValue(20);
    turn_wheel(table->viewport(), 120);
    EXPECT_EQ(table_bar->value(), 20 - table_bar->singleStep());
    turn_wheel(table->viewport(), 720);  // a fast spin: 4 lines, not 6
    // One line from the first turn and four from the spin: with a step of 1 the bar goes from 20
    // to 19 and then to 15.
    EXPECT_EQ(table_bar->value(), 20 - 5 * table_bar->singleStep());
    EXPECT_EQ(page_bar->value(), 0);

    // Over a label of the page the page scrolls.
    turn_wheel(label, -120);
    EXPECT_EQ(page_bar->value(), page_bar->singleStep());
}

TEST_F(WheelRouterTest, ConsultsOnlyTheRegistrationsOfTheWindowInWhichTheWheelTurns) {
    struct Pane {
        QWidget window;
        QLabel* header;
        QLabel* elsewhere;
        QListWidget* list;
    };
    // The panes are 300 wide and start at 0 and 400, so they do not overlap and the pointer meets
    // the intended window. Header, list and footer are also kept apart: the header becomes a
    // hotspot, the footer stays unregistered.
    auto build = [](Pane& p, int x) {
        p.window.setGeometry(x, 0, 300, 300);
        p.header = new QLabel(QStringLiteral("Cabeçalho"), &p.window);
        p.header->setGeometry(0, 0, 300, 30);
        p.elsewhere = new QLabel(QStringLiteral("Rodapé"), &p.window);
        p.elsewhere->setGeometry(0, 250, 300, 30);
        p.list = make_list(&p.window, 100);
        p.list->setGeometry(0, 40, 300, 120);
        p.window.show();
    };
    Pane left, right;
    build(left, 0);
    build(right, 400);
    // The right pane is registered first, so a search that took the program's newest registration
    // would scroll the left list when the wheel turns over the right window.
    bind_mousewheel(right.list, {right.header});
    bind_mousewheel(left.list, {left.header});  // the newest registration of the program
    QApplication::processEvents();
    // Both lists start in the middle, with room either way, so a wrong list or direction shows in
    // the values.
    left.list->verticalScrollBar()->setValue(50);
    right.list->verticalScrollBar()->setValue(50);

    turn_wheel(right.header, 120);
    EXPECT_EQ(right.list->verticalScrollBar()->value(), 49);
    EXPECT_EQ(left.list->verticalScrollBar()->value(), 50);

    // Over no hotspot: that window's last target.
    turn_wheel(right.elsewhere, 120);
    EXPECT_EQ(right.list->verticalScrollBar()->value(), 48);
    EXPECT_EQ(left.list->verticalScrollBar()->value(), 50);

    // Turned towards the user, the left list goes down from 50 to 51 and the right one stays at
    // 48.
    turn_wheel(left.elsewhere, -120);
    EXPECT_EQ(left.list->verticalScrollBar()->value(), 51);
    EXPECT_EQ(right.list->verticalScrollBar()->value(), 48);
}

TEST_F(WheelRouterTest, ShiftWheelScrollsTheHorizontalTargetSideways) {
    QWidget window;
    window.setGeometry(0, 0, 300, 200);
    auto* log = new QPlainTextEdit(&window);
    log->setGeometry(0, 0, 300, 200);
    // With wrapping off, lines of 300 characters run past the 300-pixel widget and give the
    // horizontal bar a range.
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    for (int i = 0; i < 50; ++i) log->appendPlainText(QString(300, QLatin1Char('x')));
    // No hotspots are given; the third argument names the target for sideways scrolling, here the
    // same widget.
    bind_mousewheel(log, {}, log);
    window.show();
    QApplication::processEvents();
    // Away from the top, so that an unwanted vertical move in either direction would be seen.
    log->verticalScrollBar()->setValue(10);
    QScrollBar* h = log->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    h->setValue(0);

    turn_wheel(log->viewport(), -120 * 6, Qt::ShiftModifier);  // sideways steps are not held to 4
    EXPECT_EQ(h->value(), 6 * h->singleStep());
    EXPECT_EQ(log->verticalScrollBar()->value(), 10);
}

}  // namespace
}  // namespace tavrelin::ui
