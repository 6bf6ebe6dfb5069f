/*
 * Drives the health page with real widget events and checks what it lists, says and stores. SetUp
 * writes five treatments that differ in state and species, and the tests compare the ids in the
 * page's two models, so a row too many fails as surely as a missing one. Answers to the modal
 * treatment dialog have to be registered before the click that opens it, because that click
 * returns after the dialog has closed. Changes reach the page through the event bus, and a
 * subscriber added after the page sees it once it has reacted.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTabBar>
#include <QTest>

#include "core/events.h"
#include "modules/saude/health_controller.h"
#include "modules/saude/health_view.h"
#include "modules/saude/treatment_dialog.h"
#include "services/bird_service.h"
#include "services/health_service.h"
#include "support/test_support.h"
#include "shell/main_window.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

using modules::HealthController;
using modules::HealthView;
using modules::TreatmentDialog;
using Kind = ScriptedPrompter::Kind;

const QString PAGE_WARNING = QStringLiteral("⚠️ Atenção — Saúde & Tratamentos");
const QString PAGE_ERROR = QStringLiteral("❌ Erro — Saúde & Tratamentos");

// The page's widgets, by their names.
template <class W>
W* named(const HealthView* view, const char* name) {
    W* widget = view->findChild<W*>(QString::fromLatin1(name));
    // A helper that returns a value cannot use ASSERT_NE, so a missing widget is recorded with its
    // name and the null pointer goes back to the caller.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}
QTableView* active_table(const HealthView* view) { return named<QTableView>(view, "HealthActiveTable"); }
QTableView* history_table(const HealthView* view) { return named<QTableView>(view, "HealthHistoryTable"); }
QLineEdit* search_field(const HealthView* view) { return named<QLineEdit>(view, "HealthSearch"); }
QComboBox* status_field(const HealthView* view) { return named<QComboBox>(view, "HealthStatusFilter"); }

class HealthPageTest : public PageTest {
protected:
    // The base SetUp comes first because data() and context_ are used from here on. The order of
    // creation matters as well: a later treatment gets a higher id, which decides the order of
    // completed rows with the same start.
    void SetUp() override {
        PageTest::SetUp();
        open_frame();
        canaries_ = data().current_species("Canários");
        budgies_ = data().species("Periquitos");
        sol_ = data().bird(BirdSpec().name("Sol").ring("PT-1").status("Ativa").cage("A1")).id.value();
        lua_ = data().bird(BirdSpec().name("Lua").ring("PT-2").status("Ativa").cage("A2")).id.value();
        // New birds go into the current species, so it is switched to Periquitos for Kiwi and back
        // to Canários for what follows.
        context_->current_collection_id = budgies_;
        kiwi_ = data().bird(BirdSpec().name("Kiwi").ring("PE-1").status("Ativa").cage("B9")).id.value();
        context_->current_collection_id = canaries_;
        // The page's scope is a value of its own, apart from the current species; it decides which
        // treatments are listed.
        context_->health_scope_collection_id = canaries_;

        running_ = data().treatment(sol_, "Vitaminas");
        scheduled_ = data().treatment(lua_, "Banho", true);
        done_ = data().treatment(sol_, "Antigo");
        health().set_treatment_status(done_, "Concluído");
        // This id is kept in no field. The tests compare whole id lists, so the cancelled
        // treatment fails them if it turns up in one.
        const auto cancelled = data().treatment(lua_, "Engano");
        health().set_treatment_status(cancelled, "Cancelado");
        // A general treatment names cages instead of a bird. It is declared for all species, but
        // B9 holds Kiwi alone, so it must be missing under Canários and present under Periquitos
        // and Geral.
        TreatmentPayload other;
        other.mode = "general";
        other.name = "Periquitos só";
        other.all_collections = true;
        other.include_cages = "B9";
        other_species_ = data().treatment(other);
    }

    HealthService& health() { return *context_->health_service; }

    // Ids in the model's own row order, so comparing the vectors checks the sorting too. A row
    // without an id becomes 0 and shows up as a failed comparison.
    static std::vector<std::int64_t> ids(const ui::RecordTableModel<Row>& model) {
        std::vector<std::int64_t> out;
        for (const Row& r : model.rows()) out.push_back(r.integer("id").value_or(0));
        return out;
    }

    // The model's row number is used as the view's row number, so no sorting or filtering proxy
    // may come between them. ASSERT_GE leaves this helper only; the calling test goes on after the
    // recorded failure.
    static void select(QTableView* table, const ui::RecordTableModel<Row>& model, std::int64_t id) {
        const int row = model.find([&](const Row& r) { return r.integer("id") == id; });
        ASSERT_GE(row, 0);
        table->selectRow(row);
    }

    // Sends a real mouse click instead of calling a slot. A disabled button ignores it, so an
    // expected effect also shows that the button was enabled.
    static void click(HealthView* view, const char* name) {
        auto* b = view->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    std::string stored_status(std::int64_t id) {
        return scalar(*context_->db, "SELECT status FROM health_treatments WHERE id = " + std::to_string(id));
    }

    std::int64_t canaries_ = 0, budgies_ = 0, sol_ = 0, lua_ = 0, kiwi_ = 0;
    std::int64_t running_ = 0, scheduled_ = 0, done_ = 0, other_species_ = 0;
};

TEST_F(HealthPageTest, BuiltHiddenItReadsNothingUntilShownAndThenShowsWhatWasWrittenMeanwhile) {
    const QString before = status();
    auto [view, controller] = make_page<HealthView, HealthController>(false);
    EXPECT_TRUE(view->active_model().rows().empty());
    EXPECT_TRUE(view->history_model().rows().empty());
    EXPECT_EQ(status(), before);
    // Written while the page is hidden: the models must stay empty until show() loads them.
    const std::int64_t added = data().treatment(lua_, "Vitaminas");
    EXPECT_TRUE(view->active_model().rows().empty());
    host_->show(view);
    const auto shown = ids(view->active_model());
    // running_, scheduled_ and the added one make three. The position of the new row is left open,
    // so it is searched for.
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_NE(std::find(shown.begin(), shown.end(), added), shown.end());
    EXPECT_EQ(ids(view->history_model()), (std::vector<std::int64_t>{done_}));
}

TEST_F(HealthPageTest, ListsTheScopeByStateWithItsColoursAndFilters) {
    auto [view, controller] = make_page<HealthView, HealthController>();
    // Open treatments in the service's order; the cancelled one and the other species' are not shown.
    EXPECT_EQ(ids(view->active_model()), (std::vector<std::int64_t>{running_, scheduled_}));
    EXPECT_EQ(ids(view->history_model()), (std::vector<std::int64_t>{done_}));
    // Of the five treatments from SetUp two are open and one is completed; the cancelled one and
    // the one for Periquitos enter neither number.
    EXPECT_EQ(status(), "Saúde & Tratamentos: 2 ativo(s)/agendado(s) e 1 concluído(s).");
    EXPECT_EQ(view->counter_text("due_today"), "1");
    EXPECT_EQ(view->counter_text("overdue"), "1");

    const QAbstractItemModel* active = active_table(view)->model();
    EXPECT_EQ(active->index(0, 9).data().toString(), "Hoje");
    EXPECT_EQ(active->index(0, 5).data().toString(), "2026-03-15");
    EXPECT_EQ(active->index(0, 0).data(Qt::BackgroundRole).value<QColor>().name(), "#fff6dd");
    EXPECT_EQ(active->index(1, 9).data().toString(), "Por iniciar");
    EXPECT_EQ(active->index(1, 0).data(Qt::BackgroundRole).value<QColor>().name(), "#fdecec");
    EXPECT_EQ(history_table(view)->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>().name(), "#edf2ff");

    // The status filter narrows the open list only; the search narrows both.
    status_field(view)->setCurrentText("Concluído");
    // QComboBox emits activated when the user chooses, not on setCurrentText, so the signal is
    // sent by hand with the new index.
    Q_EMIT status_field(view)->activated(status_field(view)->currentIndex());
    EXPECT_TRUE(view->active_model().rows().empty());
    EXPECT_EQ(ids(view->history_model()), (std::vector<std::int64_t>{done_}));
    // No signal is sent by hand for the reset, yet the list checked after typing must already be
    // free of the status filter.
    status_field(view)->setCurrentIndex(0);
    // The text is found in Banho whatever its case, and in neither Vitaminas nor Antigo, so
    // scheduled_ stays and the history empties.
    QTest::keyClicks(search_field(view), "ban");
    EXPECT_EQ(ids(view->active_model()), (std::vector<std::int64_t>{scheduled_}));
    EXPECT_TRUE(view->history_model().rows().empty());

    // On "Geral" every species is covered.
    search_field(view)->clear();
    context_->health_scope_collection_id.reset();
    // Resetting the field alone tells nobody; the page reloads on this event. The empty optional
    // means no single species.
    context_->event_bus->emit(events::HEALTH_SCOPE_CHANGED, std::optional<std::int64_t>{});
    EXPECT_EQ(ids(view->active_model()), (std::vector<std::int64_t>{other_species_, running_, scheduled_}));
    EXPECT_EQ(active_table(view)->model()->index(0, 4).data().toString(), "Todas as espécies");
}

TEST_F(HealthPageTest, StatusActionsNeedAnActiveRowAndEndWithTheirOwnSentence) {
    auto [view, controller] = make_page<HealthView, HealthController>();
    for (const char* button : {"HealthMarkInProgress", "HealthMarkDone", "HealthMarkCancelled", "HealthDelete",
                               "HealthEdit", "HealthOpenHistory"}) {
        SCOPED_TRACE(button);
        click(view, button);
        ASSERT_FALSE(prompter_->calls().empty());
        EXPECT_EQ(prompter_->last().title, PAGE_WARNING);
        EXPECT_EQ(prompter_->last().text, "Seleciona um tratamento primeiro.");
    }

    // A history row does not count for the status actions, and clears the active selection.
    select(active_table(view), view->active_model(), running_);
    EXPECT_EQ(status(), "Tratamento #" + QString::number(running_) + ": Vitaminas | 1 ave(s) abrangida(s).");
    select(history_table(view), view->history_model(), done_);
    EXPECT_FALSE(view->get_selected_treatment_id());
    // The warning reads the same as in the loop above, so the number of calls has to grow by one
    // to show that a new prompt came up.
    const auto before = prompter_->calls().size();
    click(view, "HealthMarkDone");
    EXPECT_EQ(prompter_->calls().size(), before + 1);
    EXPECT_EQ(stored_status(done_), "Concluído");

    select(active_table(view), view->active_model(), running_);
    click(view, "HealthMarkDone");
    EXPECT_EQ(stored_status(running_), "Concluído");
    // done_ was created after running_ and has the higher id, so it comes first although running_
    // was completed last.
    EXPECT_EQ(ids(view->history_model()), (std::vector<std::int64_t>{done_, running_}));  // same start: newest first
    EXPECT_EQ(status(), "Tratamento #" + QString::number(running_) + " marcado como Concluído.");
}

// A subscriber after the page sees the removal already gone from the page.
TEST_F(HealthPageTest, RemovalAsksFirstAndIsGoneBeforeTheNextSubscriberRuns) {
    auto [view, controller] = make_page<HealthView, HealthController>();
    std::vector<std::vector<std::int64_t>> seen;
    // view is a structured binding, which lambdas could not capture by name before C++20, so v =
    // view copies the pointer. The ids are copied while the event is being delivered.
    context_->event_bus->subscribe(events::HEALTH_CHANGED,
                                   [&, v = view](const EventArg&) { seen.push_back(ids(v->active_model())); });
    select(active_table(view), view->active_model(), scheduled_);
    click(view, "HealthDelete");  // unanswered: no
    EXPECT_EQ(prompter_->last().kind, Kind::Confirm);
    EXPECT_EQ(prompter_->last().title, "Confirmar ação — Remover tratamento");
    EXPECT_EQ(prompter_->last().text, "Queres remover este tratamento do módulo Saúde?");
    EXPECT_TRUE(seen.empty());

    prompter_->set_next_answer(true);
    select(active_table(view), view->active_model(), scheduled_);
    click(view, "HealthDelete");
    EXPECT_EQ(seen, (std::vector<std::vector<std::int64_t>>{{running_}}));
    EXPECT_EQ(status(), "Tratamento #" + QString::number(scheduled_) + " removido.");
}

TEST_F(HealthPageTest, NewTreatmentKeepsTheDialogOpenOnABadDateThenSaves) {
    auto [view, controller] = make_page<HealthView, HealthController>();
    int saves = 0;
    // Runs while the dialog is open, inside the click further down. The captured references stay
    // valid because that click returns only after the dialog has closed.
    dialogs().answer<TreatmentDialog>([&](TreatmentDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Novo tratamento individual");
        d.name_field()->setText("Desparasitação");
        d.bird_field()->setCurrentIndex(d.bird_field()->findData(QVariant::fromValue<qlonglong>(lua_)));
        // The shape is right, but month 13 and day 40 do not exist, so the date itself has to be
        // checked and not just its pattern.
        d.start_field()->setText("2026-13-40");
        d.save();
        ++saves;
        EXPECT_FALSE(d.result());
        EXPECT_EQ(prompter_->last().title, PAGE_ERROR);
        EXPECT_EQ(prompter_->last().text, "Data inválida. Usa o formato AAAA-MM-DD.");
        EXPECT_EQ(d.name_field()->text(), "Desparasitação");  // what was typed stays
        EXPECT_EQ(d.start_field()->text(), "2026-13-40");
        d.start_field()->setText("2026-03-16");
        d.save();
        ++saves;
    });
    click(view, "HealthNewIndividual");
    EXPECT_EQ(saves, 2);
    const auto id = view->active_model().rows().back().integer("id").value_or(0);
    // The columns are joined in SQL so that one comparison covers them. The start lies after the
    // test's day, hence Agendado, and the end comes out five days later, from 2026-03-16 to
    // 2026-03-21, although none is typed.
    EXPECT_EQ(scalar(*context_->db, "SELECT name || '|' || status || '|' || end_date FROM health_treatments WHERE id = " +
                                        std::to_string(id)),
              "Desparasitação|Agendado|2026-03-21");
    EXPECT_EQ(status(), "Tratamento individual #" + QString::number(id) + " criado com sucesso.");
}

TEST_F(HealthPageTest, UntickingTheScheduleOnAnEditStartsTheTreatment) {
    auto [view, controller] = make_page<HealthView, HealthController>();
    dialogs().answer<TreatmentDialog>([&](TreatmentDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Editar tratamento individual");
        EXPECT_TRUE(d.schedule_field()->isChecked());
        EXPECT_EQ(d.bird_field()->currentData().toLongLong(), lua_);
        // Clearing the box is the only change made before saving, so the new status can come from
        // nothing else.
        d.schedule_field()->setChecked(false);
        d.save();
    });
    select(active_table(view), view->active_model(), scheduled_);
    click(view, "HealthEdit");
    EXPECT_EQ(stored_status(scheduled_), "Em curso");
    EXPECT_EQ(status(), "Tratamento #" + QString::number(scheduled_) + " atualizado com sucesso.");
}

TEST_F(HealthPageTest, ACompletedTreatmentOpensReadOnlyAndChangesNothing) {
    auto [view, controller] = make_page<HealthView, HealthController>();
    int opened = 0;
    const auto look = [&](TreatmentDialog& d) {
        ++opened;
        EXPECT_EQ(d.windowTitle(), "Detalhe do tratamento individual");
        EXPECT_FALSE(d.name_field()->isEnabled());
        EXPECT_FALSE(d.schedule_field()->isEnabled());
        // findChild gives null for a missing child: in this mode the save button is not there at
        // all, rather than disabled.
        EXPECT_EQ(d.findChild<QPushButton*>("TreatmentSave"), nullptr);
        EXPECT_TRUE(d.findChild<QPushButton*>("TreatmentClose")->isEnabled());
        EXPECT_EQ(d.covered_model()->rows().size(), 1u);
        d.reject();
    };
    // One answer per opening, the first for the edit button and the second for the double click.
    dialogs().answer<TreatmentDialog>(look);
    dialogs().answer<TreatmentDialog>(look);
    const QString before = QString::fromStdString(
        scalar(*context_->db, "SELECT updated_at FROM health_treatments WHERE id = " + std::to_string(done_)));
    select(history_table(view), view->history_model(), done_);
    click(view, "HealthEdit");
    const QPoint row = history_table(view)->visualRect(history_table(view)->model()->index(0, 1)).center();
    // An item view takes a double click as such when the same index was pressed before, so a
    // single click goes first. It must open nothing itself: opened ends at 2, one for the edit
    // button and one for the double click.
    QTest::mouseClick(history_table(view)->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(history_table(view)->viewport(), Qt::LeftButton, {}, row);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(QString::fromStdString(scalar(*context_->db, "SELECT updated_at FROM health_treatments WHERE id = " +
                                                               std::to_string(done_))),
              before);
}


// Through the real window: "Geral" covers every species, a species tab only its own.
TEST_F(HealthPageTest, TheShellsTabsSetTheScope) {
    ui::MainWindow window(*context_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.current_module_key().has_value(); }));
    QTest::qWait(100);  // past the first page's own timer
    settle();
    window.show_module("health");
    settle();
    auto* view = dynamic_cast<HealthView*>(window.page_view("health"));
    ASSERT_NE(view, nullptr);
    // No tab has been chosen by the test yet and the list already spans both species, so the
    // Canários scope from SetUp no longer holds once the window runs.
    EXPECT_EQ(ids(view->active_model()), (std::vector<std::int64_t>{other_species_, running_, scheduled_}));

    window.tab_bar()->setCurrentIndex(2);  // "Periquitos"
    settle();
    EXPECT_EQ(window.current_module_key(), "health");
    EXPECT_EQ(ids(view->active_model()), (std::vector<std::int64_t>{other_species_}));
    window.tab_bar()->setCurrentIndex(1);  // "Canários"
    settle();
    EXPECT_EQ(ids(view->active_model()), (std::vector<std::int64_t>{running_, scheduled_}));
}


// The save is committed before the page refreshes: a failing refresh is told on the status line
// under the action's own sentence, never shown as the save's error.
TEST_F(HealthPageTest, ARefreshFailureAfterASaveIsNoError) {
    auto [view, controller] = make_page<HealthView, HealthController>();
    dialogs().answer<TreatmentDialog>([&](TreatmentDialog& d) {
        d.name_field()->setText("Gotas");
        d.save();
        // The listing's species names can no longer be read; the write does not need them.
        exec(*context_->db, "ALTER TABLE collections RENAME TO collections_gone");
    });
    std::vector<QString> during;
    context_->event_bus->subscribe(events::HEALTH_CHANGED, [&](const EventArg&) { during.push_back(status()); });
    click(view, "HealthNewIndividual");
    // One event, and at that moment the line holds the failure text. The last check finds the
    // action's own sentence there, so it has to be written after the event has been delivered.
    EXPECT_EQ(during, std::vector<QString>{QString::fromUtf8(ui::REFRESH_FAILED_TEXT)});
    for (const auto& call : prompter_->calls()) EXPECT_NE(call.icon, QMessageBox::Critical) << call.text.toStdString();
    // Reads health_treatments alone, so it still works with the collections table renamed.
    const auto id = count(*context_->db, "SELECT MAX(id) FROM health_treatments WHERE name = 'Gotas'");
    EXPECT_GT(id, 0);
    EXPECT_EQ(status(), QStringLiteral("Tratamento individual #%1 criado com sucesso.").arg(id));
}

}  // namespace
}  // namespace tavrelin::testing
