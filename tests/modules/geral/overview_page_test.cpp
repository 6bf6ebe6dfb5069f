/*
 * Drives the overview page through its widgets: figures, day text, year box, charts and ring
 * search. Most tests freeze the clock, write data, build a view and controller with open(), and
 * then read the texts or click. The later ones follow writes through the event bus to the
 * refreshed figures, and chart clicks back out as requests for the finances page. The last test
 * uses the real main window instead of open(), to cover hiding, showing again and changing page.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <memory>

#include "core/app_context.h"
#include "core/events.h"
#include "modules/geral/geral_controller.h"
#include "modules/page_catalog.h"
#include "shell/main_window.h"
#include "shared/ui/status_bar.h"
#include "services/bird_service.h"
#include "services/expense_service.h"
#include "services/export_service.h"
#include "services/health_service.h"
#include "services/treatment_payload.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"
#include "support/export_support.h"
#include "support/money_test_data.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/shell_support.h"
#include "support/ui/ui_test.h"

namespace tavrelin::modules {
namespace {

namespace fs = std::filesystem;
namespace m = testing::money;
using testing::exec;
using testing::FrozenClock;
using testing::ScopedTimeZone;
using testing::TestData;

class OverviewPageTest : public testing::PageTest {
protected:
    // The base set-up has to run first, since data() is used right after it. Canários is made the
    // current species; Periquitos is there as a second one, so totals can be checked across
    // species.
    void SetUp() override {
        PageTest::SetUp();
        canaries_ = data().current_species("Canários");
        budgies_ = data().species("Periquitos");
    }

    // Call this after the clock is frozen and the first data is written, because the tests expect
    // the page to show both as soon as it returns. The view is created first, as the controller
    // takes it by reference.
    void open(QSize size = QSize(1180, 760)) {
        open_frame(size);
        spare_page();
        view_ = new GeralView(host_, *context_);
        controller_ = std::make_unique<GeralController>(*view_, *context_, *status_);
        host_->show(view_);
        // Lets the events queued by showing the view run, so sizes and charts are settled before a
        // test reads or clicks them.
        QCoreApplication::processEvents();
    }

    const DatabaseManager& db() const { return *context_->db; }
    // Each call makes a new pair of birds, so it also adds two to the bird count.
    std::int64_t open_clutch() {
        const auto male = m::add_bird(db(), canaries_, "Macho", std::nullopt);
        const auto female = m::add_bird(db(), canaries_, "Fêmea", std::nullopt);
        return m::add_clutch(db(), canaries_, m::add_pair(db(), canaries_, male, female), std::nullopt, std::nullopt,
                             std::nullopt);
    }
    void add_egg(std::int64_t clutch, int no, const std::string& set) {
        // The egg is inserted while the arguments of format are evaluated, so its row exists by
        // the time the UPDATE is executed.
        exec(db(), fmt::format("UPDATE clutch_eggs SET {} WHERE id = {}", set, m::add_egg(db(), clutch, no, std::nullopt)));
    }

    std::int64_t canaries_ = 0;
    std::int64_t budgies_ = 0;
    GeralView* view_ = nullptr;
    std::unique_ptr<GeralController> controller_;
};

TEST_F(OverviewPageTest, TodayIsTheLocalDateEvenJustAfterMidnightAheadOfUtc) {
    // 00:10 on New Year's day in a zone nine hours ahead: still 31 December in UTC.
    ScopedTimeZone tokyo("JST-9");
    // In a POSIX zone string the sign is reversed, so "JST-9" is nine hours ahead of UTC and this
    // moment is 2026-12-31 15:10 there.
    FrozenClock clock("2027-01-01 00:10:00");
    const auto clutch = open_clutch();
    add_egg(clutch, 1, "expected_hatch_date = '2027-01-01'");
    add_egg(clutch, 2, "expected_hatch_date = '2026-12-31'");
    add_egg(clutch, 3, "lay_date = '2026-12-22'");
    open();

    EXPECT_EQ(view_->figure_text("births_today"), "1");
    // The egg due today. Counted from the UTC date, both dated eggs would be upcoming and none
    // overdue, so these three figures tell the two dates apart.
    EXPECT_EQ(view_->figure_text("upcoming"), "1");
    EXPECT_EQ(view_->figure_text("overdue"), "1");
    EXPECT_EQ(view_->figure_text("overdue_small"), "1");
    // Laid on 22 December, ten days before 1 January: the last day on which an egg is still to be
    // candled.
    EXPECT_EQ(view_->figure_text("candling"), "1");
    EXPECT_EQ(view_->figure_text("idle_pairs"), "1");
    EXPECT_EQ(view_->figure_text("birds"), "2");
    EXPECT_EQ(view_->figure_text("species"), "2");
    EXPECT_EQ(view_->year_box()->currentText(), "2027");
    // The list starts three years before the current one when there is no older money: 2027 gives
    // 2024.
    EXPECT_EQ(view_->year_box()->itemText(0), "2024");
    // The first line is the candling count and the pairs at risk are the idle ones; the overdue
    // egg has no line of its own here.
    EXPECT_EQ(view_->day_text(), "HOJE:\n- 1 ovos para verificar\n- 1 nascimento(s) previsto(s) hoje\n"
                                 "- 1 casal(is) com risco\n- 0 tratamento(s) hoje\n- 0 tratamento(s) atrasado(s)");
}

TEST_F(OverviewPageTest, MoneyOfEverySpeciesWithTheCarriedBalance) {
    FrozenClock clock("2026-03-15 10:30:00");
    data().expense(TestData::money("2026-03-02", "Ração", 12.5));
    data().expense(TestData::money("2025-07-02", "Outros", 20));
    // From here on data() writes into the second species, so expenses and revenues belong to
    // different species and each balance below has to join them.
    context_->current_collection_id = budgies_;
    data().revenue(TestData::money("2026-04-09", "Reserva", 40));
    data().revenue(TestData::money("2024-04-09", "Reserva", 5));
    open();
    EXPECT_EQ(view_->figure_text("revenues"), "40.00 €");
    EXPECT_EQ(view_->figure_text("expenses"), "12.50 €");
    EXPECT_EQ(view_->figure_text("balance"), "27.50 €");
    // 5 received in 2024 less 20 spent in 2025. Adding this year's 27.50 gives the accumulated
    // 12.50.
    EXPECT_EQ(view_->figure_text("carried"), "-15.00 €");
    EXPECT_EQ(view_->figure_text("accumulated"), "12.50 €");
    // The two amounts differ by the revenue of 2024: it counts in the total up to 2025 but not in
    // 2025 taken alone.
    EXPECT_EQ(view_->carried_line(),
              "Saldo transitado = total acumulado até 2025: -15.00 € • Saldo do ano anterior isolado: -20.00 €");
    EXPECT_EQ(view_->top_expense_line(), "Categoria top despesa: Ração • 12.50 €");
    EXPECT_EQ(view_->top_revenue_line(), "Categoria top receita: Reserva • 40.00 €");

    // A year without money: empty charts and lines.
    const int i = view_->year_box()->findText("2023");
    view_->year_box()->setCurrentIndex(i);
    // Setting the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it to have the page follow.
    Q_EMIT view_->year_box()->activated(i);
    EXPECT_EQ(view_->year_box()->currentText(), "2023");
    EXPECT_EQ(view_->top_expense_line(), "Categoria top despesa: — • 0.00 €");
    // With nothing to draw, the message is the one text in the chart: no axis or month labels
    // remain.
    ASSERT_EQ(view_->month_chart()->drawing().texts.size(), 1u);
    EXPECT_EQ(view_->month_chart()->drawing().texts[0].text, "Sem dados anuais.");
    EXPECT_EQ(view_->category_chart()->drawing().texts[0].text, "Sem categorias.");
}

TEST_F(OverviewPageTest, ChartClicksAskForTheFinancesPageThenItsFilter) {
    FrozenClock clock("2026-03-15 10:30:00");
    data().expense(TestData::money("2026-03-02", "Ração", 12.5));
    open();
    // One list for all three events, so the order between them is checked as well as their
    // contents.
    std::vector<std::string> heard;
    EventBus& bus = *context_->event_bus;
    bus.subscribe(events::SHOW_MODULE_REQUESTED, [&](const EventArg& a) { heard.push_back(std::get<std::string>(a)); });
    bus.subscribe(events::FINANCE_MONTH_FILTER_REQUESTED, [&](const EventArg& a) {
        const auto& f = std::get<FinanceMonthFilter>(a);
        heard.push_back(fmt::format("month {} {}", f.year, f.month_key));
    });
    bus.subscribe(events::FINANCE_CATEGORY_FILTER_REQUESTED, [&](const EventArg& a) {
        const auto& f = std::get<FinanceCategoryFilter>(a);
        heard.push_back(fmt::format("category {} {} {}", f.year, f.entry_type, f.category));
    });

    // The areas are narrower than the charts' least widths here, so the charts are pressed sideways.
    const auto on_screen = [](const overview::ChartArea* area) {
        // Hit boxes are in the drawing's own coordinates, while a click is in the widget's. The
        // drawing is squeezed in width alone, so x is scaled and y is not: with a squeeze of 0.5,
        // a box centred at x 200 is clicked at 100.
        const QPointF c = area->drawing().hits.at(0).box.center();
        return QPoint(int(c.x() * area->squeeze()), int(c.y()));
    };
    auto* months = view_->month_chart();
    // Without a real squeeze the scaling above would go untested, so the test stops here if the
    // chart fits.
    ASSERT_LT(months->squeeze(), 1.0);
    QTest::mouseClick(months, Qt::LeftButton, {}, on_screen(months));
    auto* categories = view_->category_chart();
    QTest::mouseClick(categories, Qt::LeftButton, {}, on_screen(categories));
    // A point outside the hit boxes; it must add nothing to the list.
    QTest::mouseClick(categories, Qt::LeftButton, {}, QPoint(2, 140));
    // Two hits give two events each, the page before its filter. The first hit is March, the one
    // month with money, and not January.
    EXPECT_EQ(heard, (std::vector<std::string>{"expenses", "month 2026 2026-03", "expenses",
                                               "category 2026 expense Ração"}));
}

TEST_F(OverviewPageTest, ChartsFollowTheWindowWhenItGrows) {
    FrozenClock clock("2026-03-15 10:30:00");
    data().expense(TestData::money("2026-03-02", "Ração", 12.5));
    open();
    const double before = view_->month_chart()->drawing().width;
    frame_->resize(1920, 1080);
    QCoreApplication::processEvents();
    const auto* chart = view_->month_chart();
    EXPECT_GT(chart->width(), before);
    // A chart is drawn at the width of its area but not below its least width, 620 here and 340
    // for the categories. An area 800 wide is drawn at 800, one 500 wide at 620 and then squeezed.
    EXPECT_EQ(chart->drawing().width, std::max(chart->width(), 620));
    EXPECT_EQ(view_->category_chart()->drawing().width, std::max(view_->category_chart()->width(), 340));
}

TEST_F(OverviewPageTest, RingSearch) {
    FrozenClock clock("2026-03-15 10:30:00");
    // Empty strings stand for what was not filled in: the first bird has no cage, the second
    // neither name nor status, and each gap has its own wording in the result.
    exec(db(), fmt::format("INSERT INTO birds (collection_id, name, ring_number, status, cage_no) VALUES "
                           "({0}, 'Sol', 'PT-AB-7', 'Ativa', ''), ({0}, '', 'PT-9', '', 'B2')",
                           budgies_));
    open();
    struct Case {
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {"   ", "Escreve uma anilha."},
        {" pt-ab-7 ", "Anilha PT-AB-7: Sol • Gaiola sem gaiola definida • Estado: Ativa"},
        {"PT-9", "Anilha PT-9: Sem nome • Gaiola B2 • Estado: —"},
        {"PT-0", "Anilha PT-0: ave não encontrada."},
    };
    // Typed text is trimmed and matched without regard to case, and a hit is reported with the
    // ring as stored: " pt-ab-7 " gives "PT-AB-7". Blank input asks for a ring instead of
    // searching.
    for (const Case& c : cases) {
        view_->ring_field()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(view_->ring_field(), Qt::Key_Return);
        EXPECT_EQ(view_->ring_result(), QString::fromUtf8(c.result)) << c.typed;
    }
}

TEST_F(OverviewPageTest, LaterSubscribersSeeTheFiguresAfterEveryWriteDeletesIncluded) {
    FrozenClock clock("2026-03-15 10:30:00");
    // The page has to subscribe before the test does. The handlers below then run after its
    // refresh and read the new figures, not the old ones.
    open();
    std::vector<QString> seen;
    for (const char* event : {events::EXPENSE_CHANGED, events::BIRD_CHANGED, events::HEALTH_CHANGED})
        context_->event_bus->subscribe(event, [&, event](const EventArg&) {
            seen.push_back(QString::fromLatin1(event) + " " + view_->figure_text("expenses") + " " +
                           view_->figure_text("birds") + " " + view_->figure_text("health_today"));
        });
    const auto feed = context_->expense_service->create_expense(TestData::money("2026-03-02", "Ração", 4));
    BirdData sol;
    sol.name = "Sol";
    sol.sex = "M";
    sol.status = "Ativa";
    const std::int64_t bird = context_->bird_service->create_bird(sol).id.value();
    TreatmentPayload t;
    t.name = "Vitaminas";
    t.status = "Em curso";
    // The treatment runs from today to 20 March, so it counts among today's.
    t.start_date = "2026-03-15";
    t.end_date = "2026-03-20";
    t.bird_id = bird;
    t.collection_id = canaries_;
    context_->health_service->create_treatment(t);
    context_->expense_service->delete_expense(feed.id.value());
    context_->bird_service->delete_bird(bird);
    // One entry for each of the five writes. The last shows the treatment still counted after its
    // bird is deleted.
    EXPECT_EQ(seen, (std::vector<QString>{"expense_changed 4.00 € 0 0", "bird_changed 4.00 € 1 0",
                                          "health_changed 4.00 € 1 1", "expense_changed 0.00 € 1 1",
                                          "bird_changed 0.00 € 0 1"}));
    // Splitting by line puts the heading at 0 and eggs, births and pairs at 1 to 3, so today's
    // treatments are at 4.
    EXPECT_EQ(view_->day_text().split('\n').value(4), "- 1 tratamento(s) hoje");
}


// In the real window: the overview is the page of "Geral"; what changes while a species tab is
// on show is there when "Geral" is chosen again, and a chart click leaves the overview in place.
TEST_F(OverviewPageTest, TheWindowShowsItOnGeralAndItCatchesUpWhenShownAgain) {
    FrozenClock clock("2026-03-15 10:30:00");
    data().expense(TestData::money("2026-03-02", "Ração", 12.5));
    ui::MainWindow window(*context_, default_page_catalog());
    // The first page appears once the event loop has run, so the test waits for it before looking
    // for the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.current_module_key().has_value(); }));
    testing::settle();
    auto* overview = window.findChild<GeralView*>();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(window.current_module_key(), "geral");
    EXPECT_TRUE(overview->isVisible());
    EXPECT_EQ(overview->figure_text("expenses"), "12.50 €");

    // Tab 0 is "Geral" and tab 1 a species tab, which hides the overview without destroying it:
    // the same pointer is read again below.
    window.tab_bar()->setCurrentIndex(1);
    testing::settle();
    ASSERT_FALSE(overview->isVisible());
    data().expense(TestData::money("2026-03-03", "Ração", 7.5));
    EXPECT_EQ(overview->figure_text("expenses"), "12.50 €");  // hidden: waits
    window.tab_bar()->setCurrentIndex(0);
    testing::settle();
    EXPECT_EQ(overview->figure_text("expenses"), "20.00 €");

    auto* months = overview->month_chart();
    const QPointF c = months->drawing().hits.at(0).box.center();
    QTest::mouseClick(months, Qt::LeftButton, {}, QPoint(int(c.x() * months->squeeze()), int(c.y())));
    testing::settle();
    // The click brings the current species' finances forward, filtered to that month.
    EXPECT_EQ(window.current_module_key(), "expenses");
    EXPECT_FALSE(overview->isVisible());
    // Both March expenses, 12.50 and 7.50, are counted, so the finances page too has the one
    // written while the overview was hidden.
    EXPECT_EQ(window.statusbar()->text(), QStringLiteral("Finanças filtradas para 2026-03: 2 movimento(s)"));
}

}  // namespace
}  // namespace tavrelin::modules
