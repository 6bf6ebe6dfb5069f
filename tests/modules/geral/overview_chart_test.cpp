/*
 * Tests the drawing of the overview charts as plain data, without painting: month_chart and
 * category_chart turn totals and a size into bars, texts and hit boxes. Expected positions are
 * worked out from the margins, so a change of layout shows up as a wrong number. The last test
 * puts such a layout into a ChartArea and checks resizing and clicks.
 */
#include <gtest/gtest.h>

#include <QColor>

#include "modules/geral/overview_chart.h"
#include "support/ui/qt_printers.h"

namespace tavrelin::modules::overview {
namespace {

// Gives twelve months of zeros and fills in the listed ones. Months count from 1, so month 3 goes
// to index 2; the index is not checked, so a number outside 1 to 12 must not be passed.
std::vector<MonthTotal> year_with(std::initializer_list<std::tuple<int, double, double>> months) {
    std::vector<MonthTotal> all;
    for (int m = 1; m <= 12; ++m) all.push_back({"2026-" + std::string(m < 10 ? "0" : "") + std::to_string(m), "M", 0, 0});
    for (const auto& [m, e, r] : months) {
        all[static_cast<std::size_t>(m - 1)].expenses = e;
        all[static_cast<std::size_t>(m - 1)].revenues = r;
    }
    return all;
}

TEST(OverviewChart, MonthBarsAndTheirHitBoxesFollowTheWidthNeverBelowTheMinimum) {
    const auto months = year_with({{1, 10, 0}, {3, 25, 50}});
    const ChartDrawing narrow = month_chart(months, 300, 100);
    // 300 by 100 is raised to the minimum of 620 by 150.
    EXPECT_EQ(narrow.width, 620);
    EXPECT_EQ(narrow.height, 150);
    // Only the two months with money get a hit box.
    ASSERT_EQ(narrow.hits.size(), 2u);
    EXPECT_EQ(narrow.hits[0].key, "2026-01");
    EXPECT_EQ(narrow.hits[1].key, "2026-03");
    // Group 291 wide; bars 14 wide (0.24 of the group, at most 14); x0 = 28 + 0.18 of the group.
    EXPECT_NEAR(narrow.hits[0].box.left(), 28 + 291 * 0.18, 1e-9);
    // 31 is two bars of 14 and a gap of 3.
    EXPECT_NEAR(narrow.hits[0].box.right(), 28 + 291 * 0.18 + 31, 1e-9);
    // The scale runs to the largest single amount, 50, over 116 pixels: 10 takes 23.2 of them, so
    // the top is at 102.8.
    EXPECT_NEAR(narrow.hits[0].box.top(), 126 - 10.0 / 50 * 116, 1e-9);
    EXPECT_EQ(narrow.hits[1].box.top(), 10);  // the largest sum reaches the top margin
    EXPECT_EQ(narrow.hits[1].box.bottom(), 126);
    // January's revenue of zero still has its bar.
    ASSERT_EQ(narrow.bars.size(), 4u);
    EXPECT_EQ(narrow.bars[0].second, QColor("#ef4444"));
    EXPECT_EQ(narrow.bars[1].second, QColor("#22c55e"));

    const ChartDrawing wide = month_chart(months, 1400, 150);
    EXPECT_EQ(wide.width, 1400);
    // The second group starts one group width of 681 further on, plus its own 0.18.
    EXPECT_NEAR(wide.hits[1].box.left(), 28 + (1362.0 / 2) * 1.18, 1e-9);

    const ChartDrawing empty = month_chart(year_with({}), 700, 150);
    EXPECT_TRUE(empty.hits.empty());
    ASSERT_EQ(empty.texts.size(), 1u);
    EXPECT_EQ(empty.texts[0].text, "Sem dados anuais.");
}

TEST(OverviewChart, CategoryChartShowsTheFourLargestExpensesFirstOnTies) {
    const std::vector<CategoryTotal> expenses{{"expense", "Ração", 3, 40}, {"expense", "", 1, 10}};
    const std::vector<CategoryTotal> revenues{
        {"revenue", "Venda de ave", 2, 40}, {"revenue", "Serviços de anilhagem", 1, 12.5}, {"revenue", "Reserva", 1, 5}};
    const ChartDrawing d = category_chart(expenses, revenues, 460, 150);
    ASSERT_EQ(d.hits.size(), 4u);
    std::vector<std::string> order;
    for (const auto& h : d.hits) order.push_back(h.key + ":" + h.category);
    EXPECT_EQ(order, (std::vector<std::string>{"expense:Ração", "revenue:Venda de ave", "revenue:Serviços de anilhagem",
                                               "expense:"}));
    // The largest amount, 40, fills the 340 pixels from 100 to 440.
    EXPECT_EQ(d.hits[0].box, QRectF(QPointF(100, 14), QPointF(440, 32)));
    // Rows are 28 apart, so the third starts at 70; 12.5 of 40 gives a length of 106.25.
    EXPECT_EQ(d.hits[2].box, QRectF(QPointF(100, 70), QPointF(100 + 12.5 / 40 * 340, 88)));
    EXPECT_EQ(d.bars[0].second, QColor("#f59e0b"));
    EXPECT_EQ(d.bars[1].second, QColor("#2563eb"));
    std::vector<QString> texts;
    for (const auto& t : d.texts) texts.push_back(t.text);
    // Labels are cut to 14 characters and 12.5 reads as €12. The empty category gets a label,
    // while its hit above keeps the empty name. The revenue of 5 comes fifth and is dropped.
    EXPECT_EQ(texts, (std::vector<QString>{"Ração", "€40", "Venda de ave", "€40", "Serviços de an", "€12",
                                           "Sem categoria", "€10"}));

    const ChartDrawing none = category_chart({}, {}, 100, 100);
    EXPECT_EQ(none.width, 340);
    ASSERT_EQ(none.texts.size(), 1u);
    EXPECT_EQ(none.texts[0].text, "Sem categorias.");
}

TEST(OverviewChart, TheAreaLaysOutAgainWhenResizedAndClicksTheFirstBoxHoldingThePointer) {
    ChartArea area;
    area.resize(200, 150);
    // Qt holds back the resize event of a hidden widget, so the area is shown before the resize
    // below.
    area.show();
    std::vector<std::string> clicked;
    area.on_hit = [&](const ChartHit& h) { clicked.push_back(h.key); };
    area.set_layout([](double w, double h) { return month_chart(year_with({{2, 5, 5}}), w, h); });
    EXPECT_EQ(area.drawing().width, 620);
    area.resize(1300, 150);
    EXPECT_EQ(area.drawing().width, 1300);

    const QRectF box = area.drawing().hits.at(0).box;
    area.click_at(box.topLeft());  // edges count
    area.click_at(box.bottomRight());
    // One pixel past the right edge hits nothing, which leaves two clicks.
    area.click_at(QPointF(box.right() + 1, box.center().y()));
    EXPECT_EQ(clicked, (std::vector<std::string>{"2026-02", "2026-02"}));
}

}  // namespace
}  // namespace tavrelin::modules::overview
