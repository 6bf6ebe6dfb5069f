/*
 * Checks that text in lists and prompts is either shown whole or can still be read whole. The
 * width calculation is tested alone with plain numbers, then a real table is laid out to compare
 * its columns with their headings and to ask a cut cell for its tooltip. The prompt test measures
 * a modal dialog from inside its own event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputDialog>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <memory>

#include "shared/ui/qt_ui_prompter.h"
#include "shared/ui/record_table.h"
#include "shared/ui/record_table_model.h"
#include "shared/ui/table_layout.h"
#include "shared/ui/window_fit.h"
#include "support/ui/ui_test.h"

namespace tavrelin::ui {
namespace {

TEST(ColumnWidths, StartingWidthsGiveWayDownToTheirFloorsAndSpareRoomGoesWhereAsked) {
    struct Case {
        const char* what;
        std::vector<int> widths;
        std::vector<int> floors;
        int available;
        int stretch;
        std::vector<int> fitted;
    };
    // Starts below their floor are raised first, then the room is shared in proportion: {60, 100}
    // with floors {90, 40} becomes {90, 100}, and 300 splits 90:100 into 142 and 158. When room is
    // short, a column that would fall under its floor stays on it and the others take the rest:
    // {200, 100} in 200 would give about 133 and 67, but the floor of 90 holds and leaves 110.
    // Floors adding up to more than the room, 210 against 100, are returned as they are.
    const Case cases[] = {
        {"spare spread", {100, 100}, {50, 50}, 300, SPREAD_SPARE_WIDTH, {150, 150}},
        {"spare to the stretch column", {100, 100, 100}, {50, 50, 50}, 400, 1, {100, 200, 100}},
        {"a floor above its start", {60, 100}, {90, 40}, 300, SPREAD_SPARE_WIDTH, {142, 158}},
        {"narrow: in proportion", {200, 100}, {50, 50}, 150, SPREAD_SPARE_WIDTH, {100, 50}},
        {"narrow: a floor holds", {200, 100}, {40, 90}, 200, SPREAD_SPARE_WIDTH, {110, 90}},
        {"narrower than the floors: they hold and the list scrolls", {200, 100}, {120, 90}, 100, 0, {120, 90}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_column_widths(c.widths, c.floors, c.available, c.stretch), c.fitted) << c.what;
}

struct Line {
    QString lay_date;
    QString pair;
};

class CutTextsTest : public testing::UiTest {};

TEST_F(CutTextsTest, AColumnKeepsItsHeadingAndShortValuesWholeAndACutTextShowsWholeInItsTooltip) {
    auto* model = new RecordTableModel<Line>({
        {QStringLiteral("Data postura"), [](const Line& l) { return l.lay_date; }},
        {QStringLiteral("Casal"), [](const Line& l) { return l.pair; }},
        {QStringLiteral("Nascidos"), [](const Line&) { return QStringLiteral("2"); }},
    });
    QWidget window;
    window.resize(330, 300);
    QTableView* table = make_record_table(&window, model, QStringLiteral("lines"));
    table->setGeometry(0, 0, 330, 300);
    const QString long_pair = QStringLiteral("Rubi Dourado do Norte [PT-2025-012] × Jade Esmeralda [PT-2025-013]");
    model->set_rows({{QStringLiteral("2026-12-01"), long_pair}});
    // The page's widths are narrower than the headings.
    set_column_widths(table, {60, 200, 50});
    // The table must be shown and its pending events handled before any width is measured, because
    // the layout is settled only then.
    window.show();
    QCoreApplication::processEvents();

    QHeaderView* header = table->horizontalHeader();
    // The size hint is what the heading needs, so a section may be wider than it but not narrower.
    for (int c = 0; c < 3; ++c) EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
    const QModelIndex date = model->index(0, 0);
    EXPECT_FALSE(is_cut(table, date, date.data().toString()));

    const QModelIndex pair = model->index(0, 1);
    // Fatal, because the tooltip check below proves nothing unless the text really is cut.
    ASSERT_TRUE(is_cut(table, pair, long_pair));
    const QPoint at = table->visualRect(pair).center();
    // visualRect gives viewport coordinates, so the event goes to the viewport and not to the
    // table; the global position is mapped from the same point.
    QHelpEvent tip(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(table->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), long_pair);
    // The tooltip is shared by the whole application, so it is taken down before another test can
    // read it.
    QToolTip::hideText();
}

TEST_F(CutTextsTest, ThePromptIsWideEnoughForItsWholeTitle) {
    QtUiPrompter prompter;
    int width = 0;
    int needed = 0;
    // ask_text blocks in a modal loop until the prompt closes. The timer is therefore set
    // beforehand: it fires inside that loop, measures the open prompt and rejects it, which lets
    // the call return.
    QTimer::singleShot(0, [&] {
        auto* prompt = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        width = prompt->width();
        needed = title_width(prompt);
        prompt->reject();
    });
    prompter.ask_text(QStringLiteral("Começar do zero"), QStringLiteral("Nome da primeira espécie:"), QString(), nullptr);
    // Also guards the next check: had the lambda not measured anything, both values would still be
    // 0 and 0 >= 0 would pass.
    EXPECT_GT(needed, TITLE_BAR_BUTTONS_WIDTH);
    EXPECT_GE(width, needed);
}

}  // namespace
}  // namespace tavrelin::ui
