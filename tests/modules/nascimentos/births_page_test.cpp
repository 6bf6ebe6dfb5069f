/*
 * Runs the births page inside the real main window, from clicks and bus events to the tables,
 * status line and database. Data is written through data() before or while the page is open, and
 * the tests compare the active and history models with it. Modal editors and questions are
 * answered by scripts that must be queued before the click or event that opens them, since that
 * call returns once the dialog is closed. Filters, the selected clutch and the chicks' birds are
 * the state the tests follow from one step to the next.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "core/events.h"
#include "modules/nascimentos/births_controller.h"
#include "modules/nascimentos/births_view.h"
#include "modules/nascimentos/clutch_form_dialog.h"
#include "services/bird_service.h"
#include "support/ui/modal_driver.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

using modules::BirthsView;
using modules::ClutchFormDialog;
using Model = BirthsView::ClutchTableModel;

class BirthsPageTest : public PageTest {
protected:
    // The window is opened on the species here, so each test can write its data and then call
    // show, or let an event bring the page forward.
    void SetUp() override {
        PageTest::SetUp();
        open_window_on_species();
    }
    // A pair of two new birds; the male named.
    std::int64_t new_pair(const std::string& tag, const std::string& male_name = "") {
        // The rings are "M-" and "F-" plus the tag, so a tag can be used once in a test. C++
        // leaves the order in which the two birds are inserted open; do not rely on their ids.
        return data().pair(data().bird("M-" + tag, "M", male_name), data().bird("F-" + tag, "F"));
    }
    QString cell(const Model& m, int row, int column) const {
        return m.data(m.index(row, column), Qt::DisplayRole).toString();
    }
    // Reads the background of the first column and takes it as the colour of the row.
    QString colour(const Model& m, int row) const {
        return m.data(m.index(row, 0), Qt::BackgroundRole).value<QColor>().name();
    }
    // Keeps the order of the model's rows, so comparing the result checks the sorting too.
    std::vector<std::int64_t> ids(const Model& m) const {
        std::vector<std::int64_t> out;
        for (const auto& r : m.rows()) out.push_back(*r.clutch.id);
        return out;
    }
    QTableView* table(const char* name) { return find<QTableView>(page_view<modules::BirthsView>("births"), name); }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(page_view<modules::BirthsView>("births"), name), Qt::LeftButton); }
    // Looks the row up by clutch id, so a test need not know where sorting has put it.
    void select(const Model& m, const char* table_name, std::int64_t id) {
        table(table_name)->selectRow(m.find([&](const auto& r) { return r.clutch.id == id; }));
    }
};

TEST_F(BirthsPageTest, OpenAndClosedClutchesShowTheirColoursHintsAndAlertFilters) {
    // Today is 2026-03-15; eighteen days of incubation.
    const std::int64_t today = data().clutch(new_pair("1"), {TestData::egg("2026-02-25")});
    // 20 February plus 18 days is 10 March, five days late. The next two fall on 22 and 23 March,
    // seven and eight days ahead, on either side of the limit for "upcoming".
    const std::int64_t late = data().clutch(new_pair("2"), {TestData::egg("2026-02-20")});
    const std::int64_t in_7 = data().clutch(new_pair("3"), {TestData::egg("2026-03-04")});
    const std::int64_t in_8 = data().clutch(new_pair("4"), {TestData::egg("2026-03-05")});
    const std::int64_t closed = data().clutch(new_pair("5", "Rei"), {TestData::egg("2026-02-01")}, true);
    show("births");

    const Model& active = page_view<modules::BirthsView>("births").active_model();
    const Model& history = page_view<modules::BirthsView>("births").history_model();
    // The newest record comes first. It is not the date that decides: "late" has the earlier date
    // and still stands before "today". The row numbers below rest on this order.
    EXPECT_EQ(ids(active), (std::vector<std::int64_t>{in_8, in_7, late, today}));
    EXPECT_EQ(ids(history), (std::vector<std::int64_t>{closed}));
    // next hatch, alerts, colour of each open row
    EXPECT_EQ(cell(active, 3, 7), QStringLiteral("Hoje"));
    EXPECT_EQ(cell(active, 3, 9), QStringLiteral("Nasce hoje"));
    EXPECT_EQ(colour(active, 3), QStringLiteral("#fff6cc"));
    EXPECT_EQ(cell(active, 2, 7), QStringLiteral("Atrasada 5d"));
    EXPECT_EQ(colour(active, 2), QStringLiteral("#ffd9d9"));
    EXPECT_EQ(cell(active, 1, 7), QStringLiteral("7d"));
    // Seven days ahead is not yet an alert, so the row stays green, although the "upcoming" filter
    // below does take it in.
    EXPECT_EQ(cell(active, 1, 9), QStringLiteral("—"));
    EXPECT_EQ(colour(active, 1), QStringLiteral("#eef7ea"));
    EXPECT_EQ(cell(history, 0, 1), QStringLiteral("Rei [M-5] × [F-5]"));
    // The female was given no name, so the table shows her ring alone.
    EXPECT_EQ(cell(history, 0, 10), QStringLiteral("Histórico"));
    EXPECT_EQ(colour(history, 0), QStringLiteral("#edf2ff"));
    click("btn_refresh");  // the shell's page line is written after the page shows
    EXPECT_EQ(status(), QStringLiteral("4 postura(s) em posturas ativas"));
    EXPECT_EQ(find<QLabel>(page_view<modules::BirthsView>("births"), "legend_info")->text(),
              QStringLiteral("Cores: vermelho = eclosão atrasada • amarelo = eclosão próxima/ovoscopia/anilhar • "
                             "verde = em curso • azul = fechada."));

    struct Case {
        std::string filter;
        std::vector<std::int64_t> active;
        QString line, status;
    };
    // The egg due in eight days is in neither list, nor is the closed clutch, whose date passed on
    // 19 February.
    for (const Case& c : std::vector<Case>{
             {"upcoming", {in_7, today}, "Filtro ativo: eclosões próximas.",
              "2 postura(s) em posturas ativas | filtro: eclosões próximas"},
             {"overdue", {late}, "Filtro ativo: posturas atrasadas.",
              "1 postura(s) em posturas ativas | filtro: posturas atrasadas"},
         }) {
        SCOPED_TRACE(c.filter);
        // The page is already on show, so the filter is expected to apply as soon as emit returns,
        // without a settle.
        context_->event_bus->emit(events::BIRTHS_ALERT_FILTER_REQUESTED, c.filter);
        EXPECT_EQ(ids(active), c.active);
        EXPECT_TRUE(history.rows().empty()) << "a closed clutch is never late or due";
        EXPECT_EQ(find<QLabel>(page_view<modules::BirthsView>("births"), "filter_info")->text(), c.line);
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(BirthsPageTest, APairFilterAndTheSearchNarrowTogetherAndTheTwoFiltersExcludeEachOther) {
    const std::int64_t p1 = new_pair("1", "Rei");
    const std::int64_t p2 = new_pair("2", "Sol");
    // One closed and one open clutch for the first pair, so the filter can be seen working on both
    // tables.
    const std::int64_t c1 = data().clutch(p1, {}, true);
    const std::int64_t c2 = data().clutch(p1);
    data().clutch(p2);
    // Starting on another page shows that the event itself brings the births page forward.
    show("pairs");
    context_->event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, p1);
    settle();
    EXPECT_EQ(window_->current_module_key(), "births");
    EXPECT_EQ(ids(page_view<modules::BirthsView>("births").active_model()), (std::vector<std::int64_t>{c2}));
    EXPECT_EQ(ids(page_view<modules::BirthsView>("births").history_model()), (std::vector<std::int64_t>{c1}));
    EXPECT_EQ(find<QLabel>(page_view<modules::BirthsView>("births"), "filter_info")->text(),
              QStringLiteral("Filtro ativo: Casal #%1. Apenas vês as posturas desse casal.").arg(p1));
    click("btn_refresh");
    EXPECT_EQ(status(), QStringLiteral("1 postura(s) em posturas ativas | filtrado por casal"));

    // "Sol" is the male of the second pair, so together with the filter on the first pair nothing
    // can match.
    QTest::keyClicks(find<QLineEdit>(page_view<modules::BirthsView>("births"), "search_entry"), QStringLiteral("Sol"));
    EXPECT_TRUE(page_view<modules::BirthsView>("births").active_model().rows().empty());
    click("btn_clear_pair_filter");
    // With the pair filter gone the search still applies and leaves the second pair's clutch;
    // without it there would be two.
    EXPECT_EQ(page_view<modules::BirthsView>("births").active_model().size(), 1) << "the search text stays";
    EXPECT_EQ(find<QLineEdit>(page_view<modules::BirthsView>("births"), "search_entry")->text(), QStringLiteral("Sol"));

    context_->event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, p1);
    context_->event_bus->emit(events::BIRTHS_ALERT_FILTER_REQUESTED, std::string("pending_creation"));
    // Setting one filter clears the other, tried here in both directions. No pair filter is
    // nullopt, while no alert filter is an empty string.
    EXPECT_EQ(page<modules::BirthsController>("births").pair_filter(), std::nullopt);
    context_->event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, p2);
    EXPECT_EQ(page<modules::BirthsController>("births").alert_filter(), "");
    EXPECT_EQ(page<modules::BirthsController>("births").pair_filter(), p2);
}

TEST_F(BirthsPageTest, ToCreateFollowsTheChicksBirdsChangedElsewhere) {
    const std::int64_t p = new_pair("1");
    // The egg has a hatch date, a ring and the hatched status but no bird record yet, which is
    // what the "to create" column counts.
    data().clutch(p, {TestData::egg("2026-02-20", "2026-03-10", "PT-26-1", "Nasceu")});
    show("births");
    // A reference to the page's own model: it stays valid through the refreshes and shows the new
    // rows each time it is read.
    const Model& active = page_view<modules::BirthsView>("births").active_model();
    EXPECT_EQ(cell(active, 0, 8), QStringLiteral("1"));
    EXPECT_EQ(colour(active, 0), QStringLiteral("#fff1cf"));

    table("active_clutches_table")->selectRow(0);
    click("btn_create_birds");
    EXPECT_EQ(prompter_->last().title, QStringLiteral("ℹ️ Informação — Aves criadas"));
    EXPECT_EQ(status(), QStringLiteral("1 ave(s) criada(s) automaticamente a partir da postura selecionada."));
    EXPECT_EQ(cell(active, 0, 8), QStringLiteral("0"));

    // The chick's bird removed on the birds page: the page has caught up by the time the event's
    // later subscribers run.
    const auto chick = context_->bird_service->list_birds("PT-26-1");
    ASSERT_EQ(chick.size(), 1u);
    QString seen;
    // Subscribed after the page, so this handler runs once the page has refreshed and stores what
    // the table shows at that moment.
    context_->event_bus->subscribe(events::BIRD_CHANGED, [&](const EventArg&) { seen = cell(active, 0, 8); });
    context_->bird_service->delete_bird(*chick.front().id);
    // Deleting the bird makes the chick count as still to be created, from 0 back to 1.
    EXPECT_EQ(seen, QStringLiteral("1"));
}

TEST_F(BirthsPageTest, EditorSavesMakeTheChicksAndAFailureAfterTheSaveIsShown) {
    const std::int64_t p = new_pair("1");
    show("births");
    // Without a pair filter the editor starts with no pair chosen.
    dialogs().answer<ClutchFormDialog>([&](ClutchFormDialog& d) {
        auto* pairs = d.findChild<QComboBox*>(QStringLiteral("pair_combo"));
        EXPECT_EQ(pairs->currentIndex(), -1);
        // The one pair in the list has to be picked by hand, as nothing is preselected.
        pairs->setCurrentIndex(0);
        // A hatch date and a ring are all that is typed, and that is enough for a bird to be made
        // on saving.
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("egg_1_hatch")), QStringLiteral("2026-03-10"));
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("egg_1_ring")), QStringLiteral("PT-1"));
        d.save();
    });
    click("btn_new_clutch");
    EXPECT_EQ(status(), QStringLiteral("Postura criada com sucesso. | 1 ave(s) criada(s) automaticamente."));
    EXPECT_EQ(prompter_->last().title, QStringLiteral("ℹ️ Informação — Aves criadas automaticamente"));
    // The chick is named from the pair id, the clutch id and the egg number: pair 1, clutch 1 and
    // egg 1 would give "Filho 1-1-1 (PT-1)".
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Foram criadas estas aves\n\nFilho %1-%2-1 (PT-1)")
                                          .arg(p)
                                          .arg(*page_view<modules::BirthsView>("births").active_model().row(0).clutch.id));

    // A ring already held in another species: the clutch saves, its chick cannot be made.
    const std::int64_t other = data().species("Periquitos");
    // Birds go into the current species, so it is switched for this one bird and set back before
    // the page is used again.
    context_->current_collection_id = other;
    data().bird("PT-2", "F");
    context_->current_collection_id = species_;
    page<modules::BirthsController>("births").refresh_guarded();
    const QString before = status();
    dialogs().answer<ClutchFormDialog>([&](ClutchFormDialog& d) {
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("egg_2_hatch")), QStringLiteral("2026-03-10"));
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("egg_2_ring")), QStringLiteral("PT-2"));
        d.save();
    });
    table("active_clutches_table")->selectRow(0);
    click("btn_edit_clutch");
    EXPECT_EQ(prompter_->last().title, QStringLiteral("❌ Erro — Erro"));
    // A ring must be unique across species, not just within one, so the chick is refused though
    // Canários has no such bird.
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Já existe uma ave com essa anilha."));
    const Clutch saved = *context_->clutch_service->get_clutch(*page_view<modules::BirthsView>("births").active_model().row(0).clutch.id);
    // Saving the clutch and making its chicks are separate steps: the second one failing does not
    // undo the first. Index 1 is the second egg.
    EXPECT_EQ(saved.eggs[1].ring_number, "PT-2") << "the clutch itself is saved";
    // The success line must not appear next to the error. The text before the edit is printed to
    // help read a failure.
    EXPECT_FALSE(status().startsWith(QStringLiteral("Postura atualizada"))) << status().toStdString() << " / "
                                                                            << before.toStdString();
}

TEST_F(BirthsPageTest, ANewClutchOffersActivePairsOnlyWhileAnEditKeepsItsOwnEndedPair) {
    const std::int64_t active = new_pair("1", "Sol");
    const std::int64_t ended = new_pair("2", "Cobre");
    // The clutch is made while its pair is still active and the pair is ended afterwards, which
    // gives a history row whose pair is no longer offered for new clutches.
    const std::int64_t old_clutch = data().clutch(ended, {TestData::egg("2026-01-20")}, true);
    data().end_pair(ended);
    show("births");
    // Collects the texts of the pair list while the dialog is open; they are copied out because
    // the dialog is gone when the checks run.
    const auto offered = [](ClutchFormDialog& d) {
        QStringList texts;
        auto* pairs = d.findChild<QComboBox*>(QStringLiteral("pair_combo"));
        for (int i = 0; i < pairs->count(); ++i) texts << pairs->itemText(i);
        return texts;
    };

    QStringList on_new;
    dialogs().answer<ClutchFormDialog>([&](ClutchFormDialog& d) {
        on_new = offered(d);
        d.cancel();
    });
    click("btn_new_clutch");
    // The ended pair is left out. Unlike the table, the list writes "Fêmea" for a female without a
    // name.
    EXPECT_EQ(on_new, QStringList{QStringLiteral("%1 - Sol [M-1] × Fêmea [F-1]").arg(active)});

    // The ended pair's own clutch still shows its pair.
    page_view<modules::BirthsView>("births").findChild<QTabWidget*>(QStringLiteral("clutch_tabs"))->setCurrentIndex(1);
    select(page_view<modules::BirthsView>("births").history_model(), "history_clutches_table", old_clutch);
    QString chosen;
    dialogs().answer<ClutchFormDialog>([&](ClutchFormDialog& d) {
        chosen = d.findChild<QComboBox*>(QStringLiteral("pair_combo"))->currentText();
        d.cancel();
    });
    click("btn_edit_clutch");
    // The edit shows the ended pair as chosen, so saving from there would not move the clutch to
    // another pair.
    EXPECT_EQ(chosen, QStringLiteral("%1 - Cobre [M-2] × Fêmea [F-2]").arg(ended));

    // With no active pair left, the page says so before any editor opens.
    data().end_pair(active);
    page<modules::BirthsController>("births").refresh_guarded();
    click("btn_new_clutch");  // a dialog opened here would wait for ever
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Só podes criar postura num casal ativo."));
}

TEST_F(BirthsPageTest, ClosingShowsTheClutchSelectedInHistory) {
    const std::int64_t c = data().clutch(new_pair("1"), {TestData::egg("2026-02-20")});
    show("births");
    table("active_clutches_table")->selectRow(0);
    // The answer has to be set before the click, because the question is asked while the click is
    // being handled.
    prompter_->set_next_answer(true);
    click("btn_close_clutch");
    EXPECT_EQ(prompter_->calls().front().title, QStringLiteral("Confirmar ação — Fechar postura"));
    // The row leaves the active table on closing, so the page changes tab and selects the clutch
    // again there; the selected id stays the same.
    EXPECT_EQ(page_view<modules::BirthsView>("births").current_tab_key(), "history");
    EXPECT_EQ(page_view<modules::BirthsView>("births").get_selected_id(), c);
    EXPECT_EQ(status(), QStringLiteral("Postura fechada e movida para histórico."));
}

TEST_F(BirthsPageTest, OpeningAClutchNarrowsToItsPairAndIgnoresOtherSpecies) {
    const std::int64_t p = new_pair("1");
    // Closed, so opening it has to lead to the history tab and not to the one shown at first.
    const std::int64_t c = data().clutch(p, {}, true);
    new_pair("2");
    const std::int64_t other = data().species("Periquitos");
    context_->current_collection_id = other;
    // Birds, pair and clutch are all made while the other species is current, so none of them
    // belongs to the one on show.
    const std::int64_t foreign = data().clutch(data().pair(data().bird("X-M", "M"), data().bird("X-F", "F")));
    context_->current_collection_id = species_;

    context_->event_bus->emit(events::OPEN_CLUTCH_DETAILS, foreign);
    // No script is queued at this point, and the list of runs stays empty: the clutch of another
    // species opens no editor.
    EXPECT_TRUE(dialogs().runs().empty());

    std::optional<std::int64_t> selected;
    dialogs().answer<ClutchFormDialog>([&](ClutchFormDialog& d) {
        // Read while the editor is open, to show that the clutch is selected before the dialog
        // appears and not after it closes.
        selected = page_view<modules::BirthsView>("births").get_selected_id();
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Editar Postura"));
        d.cancel();
    });
    context_->event_bus->emit(events::OPEN_CLUTCH_DETAILS, c);
    // The filter, the tab and the selection remain as they were set even though the editor was
    // cancelled.
    EXPECT_EQ(page<modules::BirthsController>("births").pair_filter(), p);
    EXPECT_EQ(page_view<modules::BirthsView>("births").current_tab_key(), "history");
    EXPECT_EQ(selected, c);
}

}  // namespace
}  // namespace tavrelin::testing
