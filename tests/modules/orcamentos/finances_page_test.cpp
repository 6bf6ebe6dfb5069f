/*
 * Runs the finances page with its controller against the services and the event bus of the page
 * fixture. A test usually stores its entries first, calls open(), queues the answer to the next
 * dialog or prompt, and then triggers the action that needs it. The entry goes from the dialog
 * through the controller to a service, and the tests read the outcome from the view, the status
 * text or the service. Filter requests arrive over the event bus and may come while the page is
 * hidden.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

#include "core/app_context.h"
#include "core/events.h"
#include "modules/orcamentos/expenses_controller.h"
#include "services/bird_service.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin::modules {
namespace {

using testing::TestData;

class FinancesPageTest : public testing::PageTest {
protected:
    // The current species is the one the page shows. The second one is there for the test that
    // switches species.
    void SetUp() override {
        PageTest::SetUp();
        species_ = data().current_species("Canários");
        other_species_ = data().species("Periquitos");
    }

    // Passing false builds the page without showing it, so that a test can send events to a hidden
    // page and show it later.
    void open(bool shown = true) {
        open_frame(QSize(1400, 900));
        spare_page();
        view_ = new ExpensesView(host_, *context_);
        // The controller keeps to the view it is given, so the view has to be created first.
        controller_ = std::make_unique<ExpensesController>(*view_, *context_, *status_);
        if (shown) host_->show(view_);
    }

    // The dialog is shown to `fill`, then saved as the user would (or cancelled when it returns false).
    void answer_dialog(std::function<bool(FinanceEntryDialog&)> fill) {
        // Has to be called before the action that opens the dialog. The function runs later, so
        // locals it captures by reference must still be alive at that time.
        testing::dialogs().answer<FinanceEntryDialog>([fill = std::move(fill)](FinanceEntryDialog& d) {
            if (fill(d))
                d.save();
            else
                d.cancel();
        });
    }

    void select_movement(int row) { find<QTableView>(*view_, "FinanceMovementsTable")->selectRow(row); }
    // Gives the rows in the order of the view as type, date and category, so one comparison covers
    // both content and sorting.
    std::vector<std::string> movements() const {
        std::vector<std::string> out;
        for (const auto& m : view_->movements().rows()) out.push_back(m.entry_type + " " + m.entry_date + " " + m.category);
        return out;
    }
    // Setting the index does not send activated(), so it is sent by hand like a user's pick. A
    // failed ASSERT leaves this helper only, and the calling test goes on.
    void choose_year(const QString& year) {
        auto* box = find<QComboBox>(*view_, "FinanceYearBox");
        ASSERT_NE(box, nullptr);
        const int i = box->findText(year);
        ASSERT_GE(i, 0);
        box->setCurrentIndex(i);
        Q_EMIT box->activated(i);
    }

    std::int64_t other_species_ = 0;
    ExpensesView* view_ = nullptr;
    std::unique_ptr<ExpensesController> controller_;
};

// Checks the whole path of a new entry, from the button to the cards, and that the success
// sentence is not overwritten by the page's refresh.
TEST_F(FinancesPageTest, ANewRevenueFromItsButtonIsStoredAndItsSentenceComesLast) {
    open();
    std::string opened_with;
    answer_dialog([&](FinanceEntryDialog& d) {
        // Noted inside the dialog and compared after the click, since the dialog is gone by then.
        opened_with = d.type_box()->currentText().toStdString() + "/" + d.category_box()->currentText().toStdString();
        d.amount_field()->setText(QStringLiteral("12,5 €"));
        d.description_field()->setText(QStringLiteral("Venda de crias"));
        return true;
    });
    view_->findChild<QPushButton*>("NewRevenueButton")->click();
    EXPECT_EQ(opened_with, "revenue/Venda de ave");
    // No date was typed, so the entry takes the dialog's default, the day of the fixture's clock.
    EXPECT_EQ(movements(), std::vector<std::string>{"revenue 2026-03-15 Venda de ave"});
    // The amount typed as 12,5 € is read with its comma and currency sign and shown as €12.50.
    EXPECT_EQ(find<QLabel>(*view_, "FinanceCardValue_revenues")->text(), "€12.50");
    EXPECT_EQ(find<QLabel>(*view_, "FinanceCardValue_balance")->text(), "€12.50");
    EXPECT_EQ(find<QLabel>(*view_, "FinanceQuick_current_month")->text(), "€12.50");
    EXPECT_EQ(status(), "Receita criada com sucesso.");

    answer_dialog([](FinanceEntryDialog&) { return false; });
    view_->findChild<QPushButton*>("NewExpenseButton")->click();
    // The cancelled dialog must not add a second movement.
    EXPECT_EQ(view_->movements().size(), 1);
}

TEST_F(FinancesPageTest, ARefusedEntryShowsTheServiceSentenceAndStoresNothing) {
    // The entry that the third case tries to repeat. It lies on the dialog's default date, so the
    // test does not need to type one.
    data().expense(TestData::money("2026-03-15", "Ração", 10, "Saco"));
    open();
    struct Case {
        const char* amount;
        const char* description;
        const char* sentence;
    };
    // The dialog hands over these amounts without complaint and the refusal comes from the
    // service. The last case counts as a duplicate although its description differs in case and in
    // the spaces around it.
    const Case cases[] = {
        {"", "Milho", "Valor inválido."},
        {"0", "Milho", "O valor deve ser superior a zero."},
        {"10.00", " saco ", "Parece existir já uma despesa igual. Evitei gravar um duplicado."},
    };
    for (const Case& c : cases) {
        answer_dialog([&](FinanceEntryDialog& d) {
            d.category_box()->setCurrentText(QStringLiteral("Ração"));
            d.amount_field()->setText(QString::fromUtf8(c.amount));
            d.description_field()->setText(QString::fromUtf8(c.description));
            return true;
        });
        controller_->create_entry("expense");
        EXPECT_EQ(prompter_->last().title, "❌ Erro — Erro");
        EXPECT_EQ(prompter_->last().text, QString::fromUtf8(c.sentence));
        EXPECT_EQ(view_->movements().size(), 1) << c.sentence;
    }
}

TEST_F(FinancesPageTest, EditAndRemoveNeedASelectionAndRemoveAsksFirst) {
    data().expense(TestData::money("2026-02-01", "Ração", 4.5));
    open();
    // Both actions run with nothing selected and no dialog answer queued, so they have to stop at
    // the warning.
    for (auto action : {&ExpensesController::edit_entry, &ExpensesController::delete_entry}) {
        ((*controller_).*action)();
        EXPECT_EQ(prompter_->last().title, "⚠️ Atenção — Atenção");
        EXPECT_EQ(prompter_->last().text, "Seleciona um movimento primeiro.");
    }

    select_movement(0);
    std::string amount_shown;
    answer_dialog([&](FinanceEntryDialog& d) {
        amount_shown = d.amount_field()->text().toStdString();
        d.amount_field()->setText(QStringLiteral("6"));
        return true;
    });
    controller_->edit_entry();
    // The stored 4.5 is shown with two decimals in the edit dialog.
    EXPECT_EQ(amount_shown, "4.50");
    EXPECT_EQ(find<QLabel>(*view_, "FinanceCardValue_expenses")->text(), "€6.00");
    EXPECT_EQ(status(), "Despesa atualizada com sucesso.");

    // The row is selected again before each action, so the test does not depend on the selection
    // outliving a refresh.
    select_movement(0);
    // Declining first shows that the prompt decides: the movement must still be there afterwards.
    prompter_->set_next_answer(false);
    controller_->delete_entry();
    EXPECT_EQ(prompter_->last().text, "Queres remover esta despesa?");
    EXPECT_EQ(view_->movements().size(), 1);
    select_movement(0);
    prompter_->set_next_answer(true);
    controller_->delete_entry();
    EXPECT_EQ(view_->movements().size(), 0);
    EXPECT_EQ(status(), "Despesa removida.");
}

TEST_F(FinancesPageTest, EditingTheSaleOfASoldBirdKeepsItsLinkWhenTheBirdBoxIsLeftAlone) {
    BirdData sol;
    sol.name = "Sol";
    sol.ring_number = "PT-7";
    sol.sex = "M";
    sol.status = "Vendida";
    sol.sale_price = 80.0;
    sol.sale_date = "2026-03-01";
    // Storing a bird that is already sold also creates the revenue of its sale. The test adds no
    // revenue itself and finds that one in the list.
    const std::int64_t bird = context_->bird_service->create_bird(sol).id.value();
    open();
    ASSERT_EQ(movements(), std::vector<std::string>{"revenue 2026-03-01 Venda de ave"});

    select_movement(0);
    QString bird_shown;
    answer_dialog([&](FinanceEntryDialog& d) {
        bird_shown = d.bird_box()->currentText();
        // Only the notes change. The bird's link has to come back from the label already in the
        // box.
        d.notes_field()->setText(QStringLiteral("Pago em dinheiro"));
        return true;
    });
    controller_->edit_entry();
    EXPECT_EQ(bird_shown, QString("#%1 • Sol [PT-7]").arg(bird));
    // Read from the service, so the check covers what was stored and not just what the page shows.
    const auto revenues = context_->revenue_service->list_revenues(2026);
    ASSERT_EQ(revenues.size(), 1u);
    EXPECT_EQ(revenues[0].integer("related_bird_id"), bird);
    EXPECT_EQ(revenues[0].text("notes"), "Pago em dinheiro");
    EXPECT_EQ(status(), "Receita atualizada com sucesso.");
}

// Follows one filter after another on the same page, so each step starts from the year and filter
// left by the one before.
TEST_F(FinancesPageTest, TheOverviewsFiltersHoldTheirYearUntilTheUserChoosesAnother) {
    data().expense(TestData::money("2024-03-10", "Outros", 5));
    data().expense(TestData::money("2024-05-10", "Outros", 7));
    data().revenue(TestData::money("2024-03-12", "Outros", 9));
    data().expense(TestData::money("2026-01-10", "Ração", 3));
    open(false);
    status_->set_text(QStringLiteral("Módulo ativo: Geral | Aba: Geral"));

    // Sent while the page is hidden: kept, shown when the page is next opened.
    context_->event_bus->emit(events::FINANCE_MONTH_FILTER_REQUESTED, FinanceMonthFilter{2024, "2024-03"});
    // The hidden page must not write over the status of the module in view.
    EXPECT_EQ(status(), "Módulo ativo: Geral | Aba: Geral");
    host_->show(view_);
    EXPECT_EQ(view_->year_text(), "2024");
    // The May expense of the same year is left out, and the newer March entry comes first.
    EXPECT_EQ(movements(), (std::vector<std::string>{"revenue 2024-03-12 Outros", "expense 2024-03-10 Outros"}));
    ASSERT_EQ(view_->months().size(), 1);
    EXPECT_EQ(view_->months().row(0).month_label, "Mar");
    // The card adds 5 and 7 for the whole of 2024 although the list is narrowed to March.
    EXPECT_EQ(find<QLabel>(*view_, "FinanceCardValue_expenses")->text(), "€12.00");
    EXPECT_EQ(status(), "Finanças filtradas para 2024-03: 2 movimento(s)");

    // A refresh keeps the filter's year...
    view_->findChild<QPushButton*>("FinanceRefreshButton")->click();
    EXPECT_EQ(view_->year_text(), "2024");
    // ...but a year the user picks clears it.
    choose_year(QStringLiteral("2026"));
    // The monostate alternative means that no filter is set.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(controller_->filter_payload()));
    EXPECT_EQ(movements(), std::vector<std::string>{"expense 2026-01-10 Ração"});
    EXPECT_EQ(view_->months().size(), 12);
    EXPECT_EQ(status(), "Filtro do painel geral removido. Finanças: 1 movimento(s) visíveis no ano 2026");

    context_->event_bus->emit(events::FINANCE_CATEGORY_FILTER_REQUESTED,
                              FinanceCategoryFilter{2024, "expense", "Outros"});
    // The page is visible now, so the filter applies at once and moves the year back to 2024. The
    // revenue in Outros is missing because the filter asks for expenses.
    EXPECT_EQ(movements(), (std::vector<std::string>{"expense 2024-05-10 Outros", "expense 2024-03-10 Outros"}));
    EXPECT_EQ(status(), "Finanças filtradas para categoria \"Outros\": 2 movimento(s)");

    // Another species drops it; the year shown stays.
    context_->set_current_collection(other_species_);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(controller_->filter_payload()));
    // The new species has no entries, yet the year stays at 2024 and does not jump back to the
    // current one.
    EXPECT_EQ(status(), "Finanças: 0 movimento(s) visíveis no ano 2024");
}

TEST_F(FinancesPageTest, LaterSubscribersSeeThePageAfterTheWriteDeletesIncluded) {
    const auto feed = context_->expense_service->create_expense(TestData::money("2026-03-02", "Ração", 4));
    open();
    std::vector<int> seen;
    // Subscribed after open(), so the page has its own subscription first and is expected to have
    // refreshed by the time this runs.
    context_->event_bus->subscribe(events::EXPENSE_CHANGED, [&](const EventArg&) { seen.push_back(view_->movements().size()); });
    data().expense(TestData::money("2026-03-03", "Ração", 5));
    context_->expense_service->delete_expense(feed.id.value());
    // One entry existed at the start: two after the new one, one after the delete. A page that
    // refreshed too late would give 1 and 2.
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
    EXPECT_EQ(find<QLabel>(*view_, "FinanceCardValue_expenses")->text(), "€5.00");
}

// The first month of the year: the page opens on the new year, and "Mês atual"
// is January's balance, not the month before or after it.
TEST_F(FinancesPageTest, InJanuaryTheCurrentMonthIsJanuaryOfTheNewYear) {
    // Set before open(), because the page chooses its starting year from the clock when it opens.
    clock_.set("2027-01-10 09:00:00");
    data().revenue(TestData::money("2027-01-05", "Venda de ave", 30));
    data().expense(TestData::money("2027-01-07", "Ração", 8));
    data().expense(TestData::money("2026-12-20", "Ração", 50));
    data().revenue(TestData::money("2026-11-03", "Venda de ave", 7));
    open();
    EXPECT_EQ(view_->year_text(), QStringLiteral("2027"));
    EXPECT_EQ(view_->movements().size(), 2);
    // 30 less 8 in January. The entries of November and December 2026 must not leak into it.
    EXPECT_EQ(find<QLabel>(*view_, "FinanceQuick_current_month")->text(), "€22.00");
    EXPECT_EQ(find<QLabel>(*view_, "FinanceQuick_best_month")->text(), "Jan • €22.00");

    choose_year(QStringLiteral("2026"));
    // Today is in 2027, so 2026 has no current month and shows a dash.
    EXPECT_EQ(find<QLabel>(*view_, "FinanceQuick_current_month")->text(), "—");
    EXPECT_EQ(find<QLabel>(*view_, "FinanceQuick_worst_month")->text(), "Dez • €-50.00");
}

TEST_F(FinancesPageTest, WithoutASpeciesEverythingIsZero) {
    // Has to happen before open(), so that the page is built without a species from the start.
    context_->current_collection_id.reset();
    open();
    EXPECT_EQ(find<QLabel>(*view_, "FinanceCardValue_expenses")->text(), "€0.00");
    EXPECT_EQ(find<QLabel>(*view_, "FinanceCardValue_items")->text(), "0");
    EXPECT_EQ(view_->months().size(), 12);
    EXPECT_EQ(find<QLabel>(*view_, "FinanceQuick_best_month")->text(), "—");
    // The current month is zero because the page shows the current year, while the best month has
    // a dash because no month has movements.
    EXPECT_EQ(find<QLabel>(*view_, "FinanceQuick_current_month")->text(), "€0.00");
    // The year list is offered even when there is no entry to take years from.
    EXPECT_EQ(find<QComboBox>(*view_, "FinanceYearBox")->count(), 6);
}

}  // namespace
}  // namespace tavrelin::modules
