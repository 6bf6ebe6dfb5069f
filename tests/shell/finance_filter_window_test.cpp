/*
 * Checks that a click on a month in a chart narrows the finances page to that month, and that the
 * filter can be given up again with a button or by changing the species tab. The data and the
 * clock must be in place before the window opens; the two pages are then looked up inside it. A
 * test clicks at a position worked out from the chart's own drawing, lets events settle, and reads
 * back the rows, the notice and the status line. One test measures the layout instead, at a small
 * window size.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <memory>

#include "core/app_context.h"
#include "modules/geral/geral_view.h"
#include "modules/orcamentos/expenses_view.h"
#include "modules/page_catalog.h"
#include "services/expense_service.h"
#include "shell/main_window.h"
#include "shared/ui/status_bar.h"
#include "support/ui/page_test.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

using ui::MainWindow;

// The overview's finance drill-down driven through the real window: the chart click shows the
// filtered finances of the current species, the filter is said on the page, and it goes away.
class FinanceFilterWindowTest : public PageTest {
protected:
    // The constructor runs before SetUp(), so the window opens with 2026 as the current year, the
    // year of both expenses.
    FinanceFilterWindowTest() { clock_.set("2026-12-10 10:00:00"); }
    void SetUp() override {
        PageTest::SetUp();
        add_two_species();
        data().expense(TestData::money("2026-03-02", "Ração", 12.5));
        data().expense(TestData::money("2026-11-20", "Ração", 4));
        open_window();
        // Both pages are children of the window, so these pointers are good only as long as the
        // window is.
        overview_ = window_->findChild<modules::GeralView*>();
        finances_ = window_->findChild<modules::ExpensesView*>();
        ASSERT_TRUE(overview_ && finances_);
    }

    // Clicks the month chart's bars of a month key ("2026-11").
    void click_month(const std::string& month_key) {
        auto* chart = overview_->month_chart();
        for (const auto& hit : chart->drawing().hits)
            if (hit.key == month_key) {
                const QPointF c = hit.box.center();
                // The drawing is scaled across but not down, so just x is multiplied: a bar
                // centred at x 200 with a squeeze of 0.5 is clicked at 100.
                QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(int(c.x() * chart->squeeze()), int(c.y())));
                settle();
                // Stops at the first bar with the key, since the click may have changed the page
                // and its drawing.
                return;
            }
        // Reached when no bar has the key. The failure is recorded, but the calling test goes on.
        ADD_FAILURE() << "no bar for " << month_key;
    }

    // Keeps the order of the table, so comparisons also check that the newest movement comes
    // first.
    std::vector<std::string> dates() const {
        std::vector<std::string> out;
        for (const auto& m : finances_->movements().rows()) out.push_back(m.entry_date);
        return out;
    }
    // The notice stays in the page when no filter is set and is just hidden, so tests ask for its
    // visibility.
    QWidget* notice() const { return finances_->findChild<QWidget*>("FinanceFilterNotice"); }

    modules::GeralView* overview_ = nullptr;
    modules::ExpensesView* finances_ = nullptr;
};

TEST_F(FinanceFilterWindowTest, AChartClickShowsTheFilteredFinancesWithTheFilterSaidAndAWayOut) {
    ASSERT_EQ(window_->current_module_key(), "geral");
    click_month("2026-11");

    EXPECT_EQ(window_->current_module_key(), "expenses");
    EXPECT_TRUE(finances_->isVisible());
    EXPECT_EQ(window_->tab_bar()->currentIndex(), 1);  // the current species' tab came forward
    EXPECT_EQ(dates(), std::vector<std::string>{"2026-11-20"});
    ASSERT_TRUE(notice()->isVisible());
    // The page names the month in words, while the status line keeps the key "2026-11".
    EXPECT_EQ(finances_->filter_notice(), QStringLiteral("🔎 Filtro do painel geral: só o mês Nov 2026."));
    EXPECT_EQ(status(), QStringLiteral("Finanças filtradas para 2026-11: 1 movimento(s)"));

    QTest::mouseClick(finances_->findChild<QPushButton*>("ClearFinanceFilterButton"), Qt::LeftButton);
    EXPECT_FALSE(notice()->isVisible());
    EXPECT_EQ(dates(), (std::vector<std::string>{"2026-11-20", "2026-03-02"}));
    // The year is listed with all twelve months, although just two of them have movements.
    EXPECT_EQ(finances_->months().size(), 12);
    EXPECT_EQ(status(), QStringLiteral("Filtro do painel geral removido. Finanças: 2 movimento(s) visíveis no ano 2026"));
}

TEST_F(FinanceFilterWindowTest, OnALaptopsWindowTheNoticeAndTheTablesNeverLieOverOneAnother) {
    // A maximised window would not keep the size set next, so it is made normal first.
    window_->showNormal();
    window_->resize(1180, 690);
    click_month("2026-11");
    // Gives the layout time to move things after the notice has appeared.
    QTest::qWait(50);
    ASSERT_TRUE(notice()->isVisible());
    // Top to bottom in the right column: the categories, then the months' heading and table.
    QWidget* categories = finances_->findChild<QWidget*>("FinanceCategoriesTable");
    QWidget* months = finances_->findChild<QWidget*>("FinanceMonthsTable");
    QLabel* months_heading = nullptr;
    for (auto* l : finances_->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Resumo por mês")) months_heading = l;
    ASSERT_TRUE(categories && months && months_heading);
    // The widgets may have different parents, so each top is converted to the coordinates of the
    // finances page before comparing.
    const auto top = [&](QWidget* w) { return w->mapTo(finances_, QPoint(0, 0)).y(); };
    // The bottom edge of one may touch the top of the next, but not pass it.
    EXPECT_LE(top(categories) + categories->height(), top(months_heading));
    EXPECT_LE(top(months_heading) + months_heading->height(), top(months));
    EXPECT_LE(top(notice()) + notice()->height(), top(finances_->findChild<QWidget*>("FinanceCard_expenses")));
}

TEST_F(FinanceFilterWindowTest, AnotherSpeciesTabDropsTheFilter) {
    click_month("2026-03");
    ASSERT_EQ(dates(), std::vector<std::string>{"2026-03-02"});

    window_->tab_bar()->setCurrentIndex(2);  // Periquitos
    settle();
    EXPECT_EQ(window_->current_module_key(), "expenses");
    EXPECT_FALSE(notice()->isVisible());
    // The second species has no expenses, so an empty list alone would prove little; the hidden
    // notice and the return to the first species show that the filter is gone.
    EXPECT_TRUE(dates().empty());

    // Back on the first species, the whole year shows.
    window_->tab_bar()->setCurrentIndex(1);
    settle();
    EXPECT_FALSE(notice()->isVisible());
    EXPECT_EQ(dates(), (std::vector<std::string>{"2026-11-20", "2026-03-02"}));
}

}  // namespace
}  // namespace tavrelin::testing
