/*
 * Drives the pairs page inside the main window, from its table, mode buttons and filters to the
 * dialogs it opens. A typical test adds data through the helper, shows the page, selects a pair by
 * id and clicks a button by object name, then compares the visible ids, the status bar and the
 * stored pairs. Dialog callbacks and prompt answers are set before the click that needs them,
 * since that click runs the dialog to its end. Requests from elsewhere arrive on the event bus and
 * are emitted by the tests. The alert rules are also checked on their own, without a window.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "core/events.h"
#include "modules/casais/pair_form_dialog.h"
#include "modules/casais/pair_record_window.h"
#include "modules/casais/pair_termination_dialog.h"
#include "modules/casais/pairs_controller.h"
#include "modules/casais/pairs_view.h"
#include "modules/nascimentos/births_controller.h"
#include "modules/nascimentos/clutch_form_dialog.h"
#include "services/bird_service.h"
#include "services/pair_service.h"
#include "support/ui/modal_driver.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

using modules::PairTableModel;
namespace pair_filters = modules::pair_filters;

class PairsPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        open_window_on_species();
    }
    // Gives the ids in the order of the table's rows, so a comparison checks sorting as well as
    // filtering.
    std::vector<std::int64_t> ids() const {
        std::vector<std::int64_t> out;
        for (const Pair& p : page_view<modules::PairsView>("pairs").model().rows()) out.push_back(*p.id);
        return out;
    }
    QString cell(int row, int column) const {
        const auto& m = page_view<modules::PairsView>("pairs").model();
        return m.data(m.index(row, column), Qt::DisplayRole).toString();
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(page_view<modules::PairsView>("pairs"), name), Qt::LeftButton); }
    void select(std::int64_t pair_id) { page_view<modules::PairsView>("pairs").focus_pair(pair_id); }
    bool enabled(const char* name) { return find<QPushButton>(page_view<modules::PairsView>("pairs"), name)->isEnabled(); }
    // The order is new clutch, terminate, reactivate; the expected vectors below are read in that
    // order.
    std::vector<bool> stateful_buttons() {
        return {enabled("new_clutch_button"), enabled("terminate_button"), enabled("reactivate_button")};
    }
    Pair stored(std::int64_t id) { return *context_->pair_service->get_pair(id); }
    // Fails when the action runs a dialog of type T.
    template <class T>
    void expect_no_dialog(const std::function<void()>& action) {
        // Kept as a count, not an iterator, because runs added by the action can reallocate the
        // vector. With 2 runs before and 3 after, only the third is examined, so dialogs answered
        // earlier do not count.
        const std::size_t before = dialogs().runs().size();
        action();
        const std::vector<QString>& runs = dialogs().runs();
        // The match is on the Qt class name, which tells T from its base only if T carries
        // Q_OBJECT.
        EXPECT_EQ(std::count(runs.begin() + static_cast<std::ptrdiff_t>(before), runs.end(),
                             QString::fromLatin1(T::staticMetaObject.className())),
                  0);
    }
};

TEST_F(PairsPageTest, ModesFilterTheRowsAndTheButtonsFollowTheSelectedPair) {
    const std::int64_t with_clutch = data().pair(data().bird("M-1", "M", "Rei"), data().bird("F-1", "F"));
    data().clutch(with_clutch);
    const std::int64_t free = data().pair(data().bird("M-2", "M"), data().bird("F-2", "F"));
    const std::int64_t ended = data().pair(data().bird("M-3", "M"), data().bird("F-3", "F"));
    data().end_pair(ended);
    show("pairs");

    // The page opens on active pairs, so the ended one is missing, and the later pair comes first.
    // Row 1 below is therefore with_clutch.
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{free, with_clutch}));
    EXPECT_EQ(cell(1, 1), QStringLiteral("Rei (M-1)"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("(F-1)"));  // a blank name drops its part
    EXPECT_EQ(cell(1, 3), QStringLiteral("-"));
    EXPECT_EQ(cell(1, 4), QStringLiteral("2026-01-10"));
    EXPECT_EQ(cell(1, 5), QStringLiteral("-"));
    EXPECT_EQ(cell(1, 6), QStringLiteral("Ativo"));
    EXPECT_EQ(stateful_buttons(), (std::vector<bool>{false, false, false})) << "nothing selected";
    select(with_clutch);
    // An open clutch bars a new one, yet terminate stays enabled: its refusal is explained after
    // the click instead of by a grey button.
    EXPECT_EQ(stateful_buttons(), (std::vector<bool>{false, true, false})) << "an open clutch";
    select(free);
    EXPECT_EQ(stateful_buttons(), (std::vector<bool>{true, true, false}));

    click("btn_show_history");
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{ended}));
    EXPECT_EQ(cell(0, 5), QStringLiteral("2026-02-01"));
    EXPECT_EQ(find<QLabel>(page_view<modules::PairsView>("pairs"), "filter_info")->text(), QStringLiteral("A mostrar histórico de casais terminados."));
    EXPECT_EQ(status(), QStringLiteral("1 casal(is) nesta aba"));
    select(ended);
    EXPECT_EQ(stateful_buttons(), (std::vector<bool>{false, false, true}));
    click("btn_show_all");
    EXPECT_EQ(ids().size(), 3u);
    EXPECT_EQ(find<QLabel>(page_view<modules::PairsView>("pairs"), "filter_info")->text(), QStringLiteral("A mostrar todos os casais desta espécie."));

    // Typed in lower case, rei finds Rei. The search applies on top of the mode, here narrowing
    // three rows to one.
    QTest::keyClicks(find<QLineEdit>(page_view<modules::PairsView>("pairs"), "search_entry"), QStringLiteral("rei"));
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{with_clutch}));
}

TEST(PairAlertFilters, InactiveAndLowSuccessBoundaries) {
    Pair active;
    active.is_active = 1;
    Pair ended;
    ended.is_active = 0;
    struct Case {
        const char* name;
        const Pair& pair;
        int eggs, open;
        std::string last;
        bool inactive;
    };
    // Counted back from 2026-03-15, 2025-12-16 is 89 days away (15 in December, then 31, 28 and
    // 15) and 2025-12-15 is 90, so the limit itself already counts as inactive. A date in another
    // format counts as inactive too, while an open clutch keeps a pair out despite a date over a
    // year back, and an ended pair is not reported even without eggs.
    for (const Case& c : std::vector<Case>{
             {"no eggs, whatever the dates", active, 0, 0, "2026-03-14", true},
             {"last clutch 89 days back", active, 3, 0, "2025-12-16", false},
             {"last clutch 90 days back", active, 3, 0, "2025-12-15", true},
             {"no readable date", active, 3, 0, "15/12/2025", true},
             {"a clutch in progress", active, 3, 1, "2025-01-01", false},
             {"ended", ended, 0, 0, "", false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pair_filters::is_inactive(c.pair, c.eggs, c.open, c.last, "2026-03-15"), c.inactive);
    }
    // 2 of 4 is exactly 50 and passes, 1 of 3 is 33.3 but rests on too few eggs, and 1 of 4 gives
    // 25, which is low with just enough eggs.
    EXPECT_FALSE(pair_filters::is_low_success(4, 2)) << "50.0 is not low";
    EXPECT_FALSE(pair_filters::is_low_success(3, 1)) << "too few eggs";
    EXPECT_TRUE(pair_filters::is_low_success(4, 1));
}

TEST_F(PairsPageTest, AnAlertFilterShowsActivePairsAndStaysAcrossModesUntilCleared) {
    const std::int64_t low = data().pair(data().bird("M-1", "M"), data().bird("F-1", "F"));
    // One birth in four eggs gives 25%, with just enough eggs for the low-success rule. The ended
    // pair below has the same number of eggs and no birth.
    data().clutch(low, {TestData::egg("2026-01-01", "2026-01-19", "", "Nasceu"), TestData::egg("2026-01-01"), TestData::egg("2026-01-01"), TestData::egg("2026-01-01")},
           true);
    const std::int64_t low_ended = data().pair(data().bird("M-2", "M"), data().bird("F-2", "F"));
    data().clutch(low_ended, {TestData::egg("2026-01-01"), TestData::egg("2026-01-01"), TestData::egg("2026-01-01"), TestData::egg("2026-01-01")}, true);
    data().end_pair(low_ended);
    const std::int64_t idle = data().pair(data().bird("M-3", "M"), data().bird("F-3", "F"));
    show("pairs");
    // Leaves the default mode first, so that the check after the event proves that the request
    // itself switches back to active pairs.
    click("btn_show_all");

    context_->event_bus->emit(events::PAIRS_ALERT_FILTER_REQUESTED, std::string("low_success_pairs"));
    EXPECT_EQ(page<modules::PairsController>("pairs").mode(), "active");
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{low}));
    EXPECT_EQ(find<QLabel>(page_view<modules::PairsView>("pairs"), "filter_info")->text(), QStringLiteral("Filtro ativo: casais com baixa taxa de sucesso."));
    EXPECT_EQ(status(), QStringLiteral("1 casal(is) com baixo rendimento nesta espécie"));
    click("btn_show_history");
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{low_ended}));

    // A second request replaces the first filter and returns from history to active pairs.
    context_->event_bus->emit(events::PAIRS_ALERT_FILTER_REQUESTED, std::string("inactive_pairs"));
    // The low pair's last birth was 55 days ago; the idle one has no eggs.
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{idle}));
    EXPECT_EQ(status(), QStringLiteral("1 casal(is) inativos ou parados nesta espécie"));
    click("btn_show_history");
    // The ended pair is in the history yet stays hidden: the inactive rule takes only active
    // pairs, and the filter outlasts the mode change.
    EXPECT_TRUE(ids().empty());
    // Clearing drops only the filter; the mode stays on history, so the ended pair reappears.
    click("btn_clear_alert_filter");
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{low_ended}));
    EXPECT_EQ(page<modules::PairsController>("pairs").mode(), "history");
}

TEST_F(PairsPageTest, ANewPairNeedsBothSexesAndTheServiceRefusalIsShown) {
    const std::int64_t male = data().bird("M-1", "M", "Rei");
    show("pairs");
    // With only a male stored, the page warns instead of opening a form that could not be
    // completed.
    expect_no_dialog<modules::PairFormDialog>([&] { click("btn_new_pair"); });
    EXPECT_EQ(prompter_->last().title, QStringLiteral("⚠️ Atenção — Atenção"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Precisas de ter pelo menos um macho e uma fêmea nesta aba."));

    const std::int64_t female = data().bird("F-1", "F");
    dialogs().answer<modules::PairFormDialog>([&](modules::PairFormDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Novo Casal"));
        EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("male_combo"))->itemText(0),
                  QStringLiteral("%1 - Rei (M-1)").arg(male));
        // The form lets an empty choice through; the refusal comes from the service and is shown
        // by the page once the form has closed.
        d.save();  // no bird chosen
    });
    click("btn_new_pair");
    EXPECT_EQ(prompter_->last().title, QStringLiteral("❌ Erro — Erro"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Seleciona macho e fêmea."));

    dialogs().answer<modules::PairFormDialog>([&](modules::PairFormDialog& d) {
        d.findChild<QComboBox*>(QStringLiteral("male_combo"))->setCurrentIndex(0);
        d.findChild<QComboBox*>(QStringLiteral("female_combo"))->setCurrentIndex(0);
        d.save();
    });
    click("btn_new_pair");
    EXPECT_EQ(status(), QStringLiteral("Casal criado com sucesso."));
    ASSERT_EQ(ids().size(), 1u);
    EXPECT_EQ(stored(ids().front()).female_bird_id, female);
}

TEST_F(PairsPageTest, TerminationRefusesAnOpenClutchBeforeItsDialogAndMovesTheBirds) {
    const std::int64_t male = data().bird("M-1", "M", "Rei");
    const std::int64_t female = data().bird("F-1", "F");
    const std::int64_t p = data().pair(male, female);
    const std::int64_t c = data().clutch(p);
    show("pairs");
    select(p);
    // The open clutch is checked before the dialog, so the user does not fill in cages for a
    // termination that would be refused.
    expect_no_dialog<modules::PairTerminateDialog>([&] { click("terminate_button"); });
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Não podes terminar este casal porque ainda tem postura(s) ativa(s): #%1. Fecha primeiro "
                             "a postura ativa antes de terminares o casal.")
                  .arg(c));

    context_->clutch_service->close_clutch(c);
    // The click needs a selection, and closing the clutch may have reloaded the table, so the pair
    // is chosen again.
    select(p);
    dialogs().answer<modules::PairTerminateDialog>([&](modules::PairTerminateDialog& d) {
        QStringList labels;
        for (auto* l : d.findChildren<QLabel*>()) labels << l->text();
        EXPECT_TRUE(labels.contains(QStringLiteral("Macho: Rei [M-1]"))) << labels.join('|').toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("Fêmea: [F-1]"))) << labels.join('|').toStdString();
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("male_cage_entry"))->text(), QString());
        // Typed with surrounding spaces; the bird's cage is later expected as plain G-9.
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("male_cage_entry")), QStringLiteral(" G-9 "));
        d.save();
    });
    click("terminate_button");
    EXPECT_EQ(status(), QStringLiteral("Casal terminado e aves movidas para as novas gaiolas."));
    // An ended pair would vanish from the active list, so the page moves to history, where it
    // stays in view.
    EXPECT_EQ(page<modules::PairsController>("pairs").mode(), "history");
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{p}));
    EXPECT_EQ(context_->bird_service->get_bird(male)->cage_no, "G-9");
    EXPECT_EQ(stored(p).is_active, 0);
}

TEST_F(PairsPageTest, ANewClutchGoesThroughTheClutchEditorAndOpensTheClutchesOfThePair) {
    const std::int64_t p = data().pair(data().bird("M-1", "M", "Rei"), data().bird("F-1", "F"));
    // A second active pair, so that the count of 1 below proves the editor offers just the
    // selected pair.
    data().pair(data().bird("M-2", "M"), data().bird("F-2", "F"));
    show("pairs");
    select(p);
    dialogs().answer<modules::ClutchFormDialog>([&](modules::ClutchFormDialog& d) {
        auto* pairs_list = d.findChild<QComboBox*>(QStringLiteral("pair_combo"));
        EXPECT_EQ(pairs_list->count(), 1);
        // In this list a blank name is replaced by the word for the sex, unlike in the table,
        // where the part is dropped.
        EXPECT_EQ(pairs_list->currentText(), QStringLiteral("%1 - Rei [M-1] × Fêmea [F-1]").arg(p));
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("lay_date_entry")), QStringLiteral("2026-03-10"));
        d.save();
    });
    click("new_clutch_button");
    const auto clutches = context_->clutch_service->list_clutches("", p);
    ASSERT_EQ(clutches.size(), 1u);
    EXPECT_EQ(status(), QStringLiteral("Postura #%1 criada no casal #%2.").arg(*clutches.front().id).arg(p));
    // Creating the clutch also moves the window to the clutches page, filtered to the same pair,
    // so the new entry is in sight.
    EXPECT_EQ(window_->current_module_key(), "births");
    EXPECT_EQ(page<modules::BirthsController>("births").pair_filter(), p);
    EXPECT_EQ(page_view<modules::BirthsView>("births").active_model().size(), 1);
}

TEST_F(PairsPageTest, ReactivationAsksAboutTheConflictingPairs) {
    const std::int64_t m = data().bird("M-1", "M", "Rei");
    const std::int64_t f1 = data().bird("F-1", "F", "Bela");
    const std::int64_t f2 = data().bird("F-2", "F", "Flor");
    // Ended before the male joins the second pair, so the two pairs share him but are not active
    // together.
    const std::int64_t old_pair = data().pair(m, f1);
    data().end_pair(old_pair);
    const std::int64_t current = data().pair(m, f2);
    show("pairs");
    click("btn_show_all");
    select(old_pair);
    click("reactivate_button");  // unscripted: "Não"
    EXPECT_EQ(prompter_->last().title, QStringLiteral("Confirmar ação — Conflito de casais ativos"));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Uma ou ambas as aves deste casal já estão noutro casal ativo:\n\n- #%1 (Rei × Flor)\n\n"
                             "Queres terminar esse(s) outro(s) casal(is) e reativar este?")
                  .arg(current));
    EXPECT_EQ(stored(old_pair).is_active, 0);
    EXPECT_EQ(stored(current).is_active, 1);

    select(old_pair);
    prompter_->set_next_answer(true);
    click("reactivate_button");
    // One confirmation does both changes: the conflicting pair is ended and this one becomes
    // active, so the male is still in a single active pair.
    EXPECT_EQ(stored(old_pair).is_active, 1);
    EXPECT_EQ(stored(current).is_active, 0);
    EXPECT_EQ(page<modules::PairsController>("pairs").mode(), "active");
    EXPECT_EQ(status(), QStringLiteral("Casal reativado. Os outros casais em conflito foram terminados."));

    // A later subscriber of the delete's event finds the page already without the row.
    std::vector<std::int64_t> seen{-1};
    context_->event_bus->subscribe(events::PAIR_CHANGED, [&](const EventArg&) { seen = ids(); });
    select(old_pair);
    prompter_->set_next_answer(true);
    click("btn_delete_pair");
    // The list started with -1, an id that no pair has, so finding it empty proves that the
    // subscriber ran and saw no row.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(status(), QStringLiteral("Casal removido."));
    EXPECT_FALSE(context_->pair_service->get_pair(old_pair).has_value());
}

TEST_F(PairsPageTest, APairOpenedFromTheSearchShowsItsRecordEvenWhenItsRowIsHidden) {
    const std::int64_t p = data().pair(data().bird("M-1", "M"), data().bird("F-1", "F"));
    data().end_pair(p);
    show("pairs");
    // Starts as -1, so that nullopt can only have been assigned inside the record's callback,
    // which means the record did open.
    std::optional<std::int64_t> selected = -1;
    dialogs().answer<modules::PairDetailsDialog>([&](modules::PairDetailsDialog& d) {
        selected = page_view<modules::PairsView>("pairs").get_selected_id();
        EXPECT_EQ(d.pair().id, p);
        d.accept();
    });
    context_->event_bus->emit(events::OPEN_PAIR_DETAILS, p);
    EXPECT_EQ(selected, std::nullopt);
}

}  // namespace
}  // namespace tavrelin::testing

namespace tavrelin::testing {
namespace {

TEST_F(PairsPageTest, AHiddenPageCatchesUpWhenShownAndWritesNothingMeanwhile) {
    show("births");
    // The pairs page is not in front when the pair is added, so it only marks itself stale and
    // reloads on the next show. Writing its count now would overwrite the status line of the page
    // in view.
    const std::int64_t p = data().pair(data().bird("M-1", "M"), data().bird("F-1", "F"));
    EXPECT_FALSE(status().contains(QStringLiteral("casal(is)"))) << "the hidden pairs page wrote nothing";
    EXPECT_TRUE(page<modules::PairsController>("pairs").is_stale());
    show("pairs");
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{p}));
}

}  // namespace
}  // namespace tavrelin::testing

namespace tavrelin::testing {
namespace {

TEST_F(PairsPageTest, TheRecordStaysOpenWhileItShowsTheClutchesPageBehindIt) {
    const std::int64_t p = data().pair(data().bird("M-1", "M"), data().bird("F-1", "F"));
    show("pairs");
    select(p);
    bool still_open = false;
    dialogs().answer<modules::PairDetailsDialog>([&](modules::PairDetailsDialog& d) {
        // Clicked from inside the record's own modal run: the page behind changes while the record
        // stays open until accept() ends it.
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btn_open_births")), Qt::LeftButton);
        still_open = d.isVisible();
        d.accept();
    });
    click("btn_open_pair");
    EXPECT_TRUE(still_open);
    EXPECT_EQ(window_->current_module_key(), "births");
    EXPECT_EQ(page<modules::BirthsController>("births").pair_filter(), p);
    EXPECT_EQ(status(), QStringLiteral("Módulo Posturas aberto com filtro do casal #%1.").arg(p))
        << "the hidden pairs page writes nothing when the record closes";
}

}  // namespace
}  // namespace tavrelin::testing
