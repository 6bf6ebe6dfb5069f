// The finances page, its entry dialog and the all-species overview with its charts and the
// breeder data, over a year of demo money in two species.
#include <QCheckBox>
#include <QScrollArea>
#include <QMouseEvent>
#include <QPushButton>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <fmt/format.h>

#include "core/app_context.h"
#include "core/clock.h"
#include "modules/geral/geral_view.h"
#include "modules/orcamentos/expenses_view.h"
#include "services/collection_service.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "shell/main_window.h"
#include "shot_kit.h"

namespace {

using namespace tavrelin;

// Seeds expenses, revenues and breeder data, then takes pictures of the finances page, its entry
// dialog and the overview with its charts. Entries run from January to the current month, with a
// few from the end of last year and some in a second species, so the overview has more than one
// collection to add up. The last part of shoot() sends a mouse click to a November month of the
// overview chart and pictures the finances page that results, which relies on the seeded November
// entry. Window size, scroll positions and tabs are put back between steps because the pictures
// share one window.
MoneyEntryData entry(int year, int month, int day, const std::string& category, double amount,
                     const std::string& description) {
    MoneyEntryData d;
    d.entry_date = fmt::format("{}-{:02d}-{:02d}", year, month, day);
    d.category = category;
    d.amount = amount;
    d.description = description;
    return d;
}

void seed(AppContext& ctx) {
    const int year = static_cast<int>(tavrelin::clock().today_ymd().year());
    // A chrono month converts to unsigned but not directly to int, hence the two casts. The
    // result, 1 to 12, is the last month that the loop fills.
    const int months = static_cast<int>(static_cast<unsigned>(tavrelin::clock().today_ymd().month()));
    const auto& expenses = *ctx.expense_service;
    const auto& revenues = *ctx.revenue_service;
    for (int m = 1; m <= months; ++m) {
        // Feed is bought each month at a rising price, so the chart is not flat: in March it costs
        // 18.5 + 3 * 2.25 = 25.25.
        expenses.create_expense(entry(year, m, 3, "Ração", 18.5 + m * 2.25, "Mistura de sementes"));
        if (m % 2 == 0) expenses.create_expense(entry(year, m, 12, "Veterinário", 35, "Consulta de rotina"));
        // The remainder 1 picks months 1, 4, 7 and 10, so accessories appear once a quarter.
        if (m % 3 == 1) expenses.create_expense(entry(year, m, 20, "Acessórios", 14.9, "Bebedouros e ninhos"));
        // Sales fall in odd months and grow with the month number: March brings 45 + 3 * 5 = 60.
        if (m % 2 == 1) revenues.create_revenue(entry(year, m, 25, "Venda de ave", 45 + m * 5, "Venda de crias"));
        if (m % 4 == 0) revenues.create_revenue(entry(year, m, 27, "Reserva", 20, "Reserva de casal"));
    }
    // Last year's November entry exists in whatever month the program runs, which gives the chart
    // click in shoot() a November to look for.
    expenses.create_expense(entry(year - 1, 11, 5, "Ração", 60, "Stock de inverno"));
    revenues.create_revenue(entry(year - 1, 12, 9, "Prémios", 25, "Concurso regional"));

    // Another species' money counts on the overview too.
    const auto current = ctx.current_collection_id;
    for (const auto& c : ctx.collection_service->list_collections()) {
        if (c.id == current || c.name.value_or("") != "Periquitos") continue;
        // The create calls take no collection, so the current one in the context is switched for
        // these two entries. It must be restored after the loop, because the seeds that follow
        // share this context.
        ctx.current_collection_id = c.id;
        expenses.create_expense(entry(year, 1, 14, "Medicamentos", 22, "Vitaminas"));
        // The smaller of the current month and 2 keeps this entry out of a month still to come: in
        // January it lands in January, otherwise in February.
        revenues.create_revenue(entry(year, std::min(months, 2), 16, "Serviços", 30, "Anilhagem"));
    }
    ctx.current_collection_id = current;

    BreederData breeder;
    breeder["name"] = "Ana Sofia Carvalho";
    breeder["nif"] = "123456789";
    breeder["bi_cc"] = "12345678 9ZZ0";
    breeder["phone"] = "912 345 678";
    breeder["address"] = "Rua das Flores, 12";
    breeder["postal_code"] = "4700-123";
    breeder["locality"] = "Braga";
    breeder["email"] = "ana.carvalho@example.pt";
    breeder["district"] = "Braga";
    breeder["cites_number"] = "PT-CR-0042";
    ctx.db->save_breeder_info(breeder);
}

void shoot(ui::MainWindow& w, AppContext&, const shots::fs::path& out) {
    // The finances page of the current species, and its entry dialog.
    w.show_module("expenses");
    shots::settle();
    shots::save(w.grab().toImage(), out, "40_finances_page.png");
    auto* finances = w.findChild<modules::ExpensesView*>();
    // Arranged before the click, since the click is what opens the modal dialog.
    shots::grab_next_modal(out, "40_finance_entry_dialog.png");
    finances->findChild<QPushButton*>(QStringLiteral("NewExpenseButton"))->click();
    shots::settle();

    // The overview on "Geral", at the normal size and maximised, top and bottom (the charts).
    w.tab_bar()->setCurrentIndex(0);
    shots::settle(250);
    auto* overview = w.findChild<modules::GeralView*>();
    QScrollBar* scroll = overview->findChild<QScrollArea*>(QStringLiteral("OverviewSummaryCanvas"))->verticalScrollBar();
    // Saves two pictures under one base name, the top of the page and then its end with the suffix
    // "_charts", and leaves the page scrolled to the top for the next caller.
    const auto both_ends = [&](const std::string& name) {
        scroll->setValue(0);
        shots::settle();
        shots::save(w.grab().toImage(), out, name + ".png");
        // The maximum is read on each call because it changes with the window size, and both_ends
        // runs at two sizes.
        scroll->setValue(scroll->maximum());
        shots::settle();
        shots::save(w.grab().toImage(), out, name + "_charts.png");
        scroll->setValue(0);
    };
    both_ends("40_overview_geral");
    const QSize normal = w.size();
    w.resize(1920, 1080);
    shots::settle(250);
    both_ends("40_overview_geral_maximised");
    w.resize(normal);
    shots::settle();

    overview->tabs()->setCurrentIndex(1);
    // The toggle is ticked before the data tab is pictured and cleared again afterwards, so the
    // overview is left as it was.
    overview->buyer_toggle()->setChecked(true);
    shots::settle();
    shots::save(w.grab().toImage(), out, "40_overview_dados.png");
    QScrollBar* data_scroll = overview->findChild<QScrollArea*>(QStringLiteral("OverviewDataCanvas"))->verticalScrollBar();
    data_scroll->setValue(data_scroll->maximum());
    shots::settle();
    shots::save(w.grab().toImage(), out, "40_overview_dados_new_owner.png");
    data_scroll->setValue(0);
    overview->buyer_toggle()->setChecked(false);
    overview->tabs()->setCurrentIndex(0);

    // A click on a month of the overview's chart: the species' finances, filtered, saying so.
    shots::settle();
    auto* months = overview->month_chart();
    for (const auto& hit : months->drawing().hits) {
        // The size check comes first so that substr(5) cannot start past the end of a short key. A
        // key such as "2025-11" yields "11" and passes.
        if (hit.key.size() < 7 || hit.key.substr(5) != "11") continue;  // November
        const QPointF c = hit.box.center();
        // The horizontal position is multiplied by squeeze() to get from the drawing to the
        // widget, while the vertical one is used as it stands. With a squeeze of 0.5, a box
        // centred at x = 200 is clicked at x = 100.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(c.x() * months->squeeze(), c.y()), QPointF(),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // On release the button that changed is still the left one, but the set of buttons held
        // down is empty, as Qt reports it for a real click.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c.x() * months->squeeze(), c.y()), QPointF(),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so both events can live on the
        // stack. The press has to come before the release to count as a click.
        QCoreApplication::sendEvent(months, &press);
        QCoreApplication::sendEvent(months, &release);
        break;
    }
    shots::settle(250);
    shots::save(w.grab().toImage(), out, "41_finances_filtered_from_overview.png");
    // Clears the filter that the chart click set, so that the sets that follow find the finances
    // page unfiltered.
    if (auto* clear = w.findChild<QPushButton*>(QStringLiteral("ClearFinanceFilterButton"))) clear->click();
    shots::settle();
}

const bool registered = shots::add({40, "finances and overview", seed, shoot});

}  // namespace
