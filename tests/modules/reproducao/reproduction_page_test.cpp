/*
 * Drives the reproduction page through its real widgets, with pairs, birds and clutches stored by
 * the services. Each test seeds two pairs, builds the view with its controller, then clicks
 * buttons or changes data and reads back labels, table rows and the events the page sent. The
 * seeded pairs are chosen so that one is due to hatch and the other is late, which puts the table
 * order and the banner at odds. The tests also cover an empty filter, loading on first show and
 * the reload after a change elsewhere.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "core/events.h"
#include "modules/reproducao/reproduction_controller.h"
#include "modules/reproducao/reproduction_view.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/collection_service.h"
#include "services/pair_service.h"
#include "shared/ui/record_table.h"
#include "support/ui/page_test.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {
namespace {

using modules::ReproductionController;
using modules::ReproductionView;
using Events = std::vector<std::string>;

// Holds the ids of the seeded birds and pairs so that tests can build the expected texts and
// events from them. They stay 0 until seed has run, so a test must call it before it compares
// against them.
class ReproductionPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        open_frame();
        species_ = data().current_species("Canários");
        // The two events by which the page hands over to other pages are recorded. They turn up in
        // emitted_ in the order sent, and tests clear that list between steps.
        record_events({events::OPEN_BIRTHS_FOR_PAIR, events::OPEN_BIRD_DETAILS});
    }

    // Pair A (Rei x unnamed): laid 20 days ago, one chick hatched. Pair B (unnamed): laid 40 days
    // ago, closed with one empty egg.
    void seed() {
        male_a_ = data().bird(BirdSpec().name("Rei").ring("M-1").sex("M").status("Ativa")).id.value();
        female_a_ = data().bird(BirdSpec().ring("F-1").sex("F").status("Ativa")).id.value();
        pair_a_ = data().pair(male_a_, female_a_);
        // The second egg has neither a hatch date nor a status, so it counts as an egg but not as
        // a loss. Pair A therefore stands at 1 born and 0 lost, or 100%. The clutch is left open,
        // unlike that of pair B.
        data().clutch(pair_a_, {TestData::egg("2026-02-23", "2026-03-12"), TestData::egg("2026-02-23")}, false,
                      "2026-02-23");
        male_b_ = data().bird(BirdSpec().ring("M-2").sex("M").status("Ativa")).id.value();
        female_b_ = data().bird(BirdSpec().ring("F-2").sex("F").status("Ativa")).id.value();
        pair_b_ = data().pair(male_b_, female_b_);
        ClutchEggData empty = TestData::egg("2026-02-03");
        empty.egg_status = "Vazio";
        data().clutch(pair_b_, {empty}, true, "2026-02-03");
    }

    // Reads the ids from the model in row order, so a comparison checks the ranking as well as
    // which pairs are shown.
    static std::vector<std::int64_t> shown_pairs(const ReproductionView& view) {
        std::vector<std::int64_t> ids;
        for (const auto& row : view.model()->rows()) ids.push_back(row.pair_id);
        return ids;
    }
    static QString text_of(const ReproductionView& view, const char* name) {
        // The name must be the object name of an existing label, because findChild gives null when
        // nothing matches and the result is used at once.
        return view.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    static void click(const ReproductionView& view, const char* name) {
        QTest::mouseClick(view.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    }
    // Builds the form in which a recorded event appears: the event name, a colon and the id.
    static std::string id_event(const char* name, std::int64_t id) { return std::string(name) + ":" + std::to_string(id); }

    std::int64_t male_a_ = 0, female_a_ = 0, pair_a_ = 0, male_b_ = 0, female_b_ = 0, pair_b_ = 0;
};

TEST_F(ReproductionPageTest, RanksThePairsAndLeadsToTheirClutchesAndBirds) {
    seed();
    auto [view, controller] = make_page<ReproductionView, ReproductionController>();

    // The late pair first, though it is the worse one.
    EXPECT_EQ(shown_pairs(*view), (std::vector<std::int64_t>{pair_b_, pair_a_}));
    // Row 0 is pair B. Its single clutch is closed, and the page then gives the pair the state
    // "Ativo sem postura" although a clutch exists.
    const auto& b = view->model()->rows()[0];
    EXPECT_EQ(view->model()->data(view->model()->index(0, 1), Qt::DisplayRole).toString(),
              QStringLiteral("⚪ Ativo sem postura"));
    EXPECT_EQ(view->model()->data(view->model()->index(1, 3), Qt::DisplayRole).toString(),
              QStringLiteral("[■■■■■■■■■■] 100%"));
    EXPECT_EQ(b.counts.losses, 1);
    // Both pairs together have 2 + 1 eggs, one birth and one loss, so the overall rate is 1 of 2.
    EXPECT_EQ(text_of(*view, "statistics_label"), QStringLiteral("Casais: 2 • Ovos: 3 • Nascidos: 1 • Sucesso global: 50%"));
    // Nothing has been clicked yet: the summary already shows the first row after loading. Neither
    // bird of pair B has a name, so the letters M and F with the bird ids take their place.
    EXPECT_EQ(text_of(*view, "summary_pair"), QStringLiteral("Casal: M%1 × F%2").arg(male_b_).arg(female_b_));
    EXPECT_EQ(text_of(*view, "summary_last"), QStringLiteral("Última atividade: 2026-02-03"));
    EXPECT_EQ(text_of(*view, "summary_clutches"), QStringLiteral("Posturas: 1"));
    EXPECT_TRUE(view->timeline_text().startsWith(
        QStringLiteral("❤️ Casal criado: 2026-01-10 • período: 2026-01-10 → em curso\n🥚 2026-02-03 — postura #")));

    // The banner names the pair due to hatch; a click selects its row and opens its clutches.
    EXPECT_EQ(view->alert_text(), QStringLiteral("🐣 Eclosão provável — Casal %1 • clicar para abrir").arg(pair_a_));
    EXPECT_EQ(view->alert_icon(), QStringLiteral("⚠️"));
    // Until now row 0 was current, so this click has to move the selection to row 1 as well as
    // send the event. The summary checks after it prove that the details followed.
    QTest::mouseClick(view->findChild<QFrame*>("alert_banner"), Qt::LeftButton);
    EXPECT_EQ(emitted_, Events{id_event(events::OPEN_BIRTHS_FOR_PAIR, pair_a_)});
    EXPECT_EQ(ui::selected_row(view->findChild<QTableView*>("reproduction_table")), 1);
    EXPECT_EQ(text_of(*view, "summary_pair"), QStringLiteral("Casal: Rei × F%1").arg(female_a_));
    EXPECT_EQ(text_of(*view, "summary_state"), QStringLiteral("Estado: 🟢 Com nascimentos"));

    // The banner click has already left an event in the list. Clearing it lets the next comparison
    // cover the four buttons alone.
    emitted_.clear();
    // All four buttons act on the selected pair A. "btn_new" sends the same event as
    // "btn_open_births" and leaves the creation to the page it opens, which is why the clutch
    // count is checked afterwards.
    for (const char* button : {"btn_open_male", "btn_open_female", "btn_open_births", "btn_new"}) click(*view, button);
    EXPECT_EQ(emitted_, (Events{id_event(events::OPEN_BIRD_DETAILS, male_a_),
                                id_event(events::OPEN_BIRD_DETAILS, female_a_),
                                id_event(events::OPEN_BIRTHS_FOR_PAIR, pair_a_),
                                id_event(events::OPEN_BIRTHS_FOR_PAIR, pair_a_)}));
    // Nothing is created and nothing is said.
    EXPECT_EQ(context_->clutch_service->list_clutches("", pair_a_).size(), 1u);
    EXPECT_EQ(status(), QStringLiteral("Pronto"));
}

TEST_F(ReproductionPageTest, EachFilterKeepsItsPairsAndAnEmptyOneResetsThePage) {
    seed();
    auto [view, controller] = make_page<ReproductionView, ReproductionController>();
    struct Case {
        const char* button;
        std::vector<std::int64_t> shown;
    };
    // Pair B falls under neither the active nor the idle filter: its clutch is closed, but it does
    // have one. With 0 born and 1 lost it also misses the top filter, while both pairs have an
    // alert.
    const Case cases[] = {
        {"filter_active", {pair_a_}},          {"filter_idle", {}},
        {"filter_alerts", {pair_b_, pair_a_}}, {"filter_top", {pair_a_}},
        {"filter_all", {pair_b_, pair_a_}},
    };
    // The page is not rebuilt between cases, so each click must replace the rows of the one
    // before, including going from an empty table back to a filled one.
    for (const Case& c : cases) {
        click(*view, c.button);
        EXPECT_EQ(shown_pairs(*view), c.shown) << c.button;
    }

    // "Sem atividade" keeps no pair here: the page goes back to its empty texts.
    click(*view, "filter_idle");
    EXPECT_TRUE(shown_pairs(*view).empty());
    EXPECT_EQ(view->timeline_text(), QStringLiteral("Sem casais para mostrar."));
    EXPECT_EQ(text_of(*view, "summary_pair"), QStringLiteral("Casal: —"));
    EXPECT_EQ(text_of(*view, "summary_clutches"), QStringLiteral("Posturas: 0"));
    // The banner looks at every pair whatever the filter; the buttons find no row.
    EXPECT_EQ(controller->banner_pair(), pair_a_);
    emitted_.clear();
    for (const char* button : {"btn_open_male", "btn_open_births", "btn_new"}) click(*view, button);
    EXPECT_TRUE(emitted_.empty());
}

TEST_F(ReproductionPageTest, FollowsChangesElsewhereAndFillsWhenFirstShown) {
    seed();
    // With false the page is built but not shown, so the empty table below proves that building
    // alone reads nothing.
    auto [view, controller] = make_page<ReproductionView, ReproductionController>(false);
    EXPECT_TRUE(shown_pairs(*view).empty());  // hidden: nothing read yet
    host_->show(view);
    EXPECT_EQ(shown_pairs(*view).size(), 2u);

    // Read from inside a later subscriber: the page has reloaded after the delete.
    std::vector<std::int64_t> seen;
    // The order of subscription is what this checks. The controller subscribed first, so the rows
    // must already be without the deleted pair when this handler runs. Reading them after
    // delete_pair returned would not show that.
    context_->event_bus->subscribe(events::PAIR_CHANGED, [&, v = view](const EventArg&) { seen = shown_pairs(*v); });
    context_->pair_service->delete_pair(pair_b_);
    EXPECT_EQ(seen, std::vector<std::int64_t>{pair_a_});

    // Another species: none of this species' pairs, and no banner.
    const std::int64_t other = context_->collection_service->create_collection("Periquitos").id.value();
    // Switching the species must make the visible page reload by itself, as nothing is clicked
    // here. The new species has no pairs, so the banner also swaps its warning sign for the
    // neutral one.
    context_->set_current_collection(other);
    EXPECT_TRUE(shown_pairs(*view).empty());
    EXPECT_EQ(view->alert_text(), QStringLiteral("Sem alertas ativos de reprodução."));
    EXPECT_EQ(view->alert_icon(), QStringLiteral("ℹ️"));
    EXPECT_EQ(text_of(*view, "statistics_label"), QStringLiteral("Casais: 0 • Ovos: 0 • Nascidos: 0 • Sucesso global: 0%"));
    emitted_.clear();
    // Without a pair behind it the banner can still be clicked, but it must not send an event with
    // an old id from the species left behind.
    QTest::mouseClick(view->findChild<QFrame*>("alert_banner"), Qt::LeftButton);
    EXPECT_TRUE(emitted_.empty());
}

}  // namespace
}  // namespace tavrelin::testing
