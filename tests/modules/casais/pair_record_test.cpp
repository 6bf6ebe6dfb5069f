/*
 * Exercises the record window of one pair together with the services, the status bar and the other
 * pages it talks to. Data is prepared before open(), which builds the window from the pair as
 * stored at that moment; clicks then go to buttons by object name. Editors started by a click are
 * answered by callbacks queued beforehand, because the click does not return until the editor has
 * closed. Outcomes are read from the labels, the captured prompts, the status bar and the stored
 * rows.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "core/events.h"
#include "modules/aves/bird_record_window.h"
#include "modules/casais/pair_actions.h"
#include "modules/casais/pair_form_dialog.h"
#include "modules/casais/pair_record_window.h"
#include "modules/casais/pair_termination_dialog.h"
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

using modules::PairDetailsDialog;

class PairRecordTest : public PageTest {
protected:
    // open() needs window_ for its status bar as well as the stored pair, so both are ready before
    // a test body starts.
    void SetUp() override {
        PageTest::SetUp();
        open_window_on_species();
        add_first_pair();
    }
    std::unique_ptr<PairDetailsDialog> open() {
        // pair_id_ must still name a stored pair, as the optional is dereferenced directly. show()
        // is used instead of exec() so that control returns to the test.
        auto d = std::make_unique<PairDetailsDialog>(nullptr, *context_, *context_->pair_service->get_pair(pair_id_),
                                                     window_->statusbar());
        d->show();
        return d;
    }
    QString text(PairDetailsDialog& d, const char* name) { return d.findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    void click(PairDetailsDialog& d, const char* name) {
        QTest::mouseClick(d.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    }
};

TEST(PairVerdict, RatesAndTheirVerdicts) {
    struct Case {
        int eggs, born;
        double rate;
        const char* verdict;
    };
    // Rates keep one decimal: 1 of 3 gives 33.3, and 33.333 would fail the comparison. No eggs
    // gives 0.0 instead of a division by zero. Since 3 eggs without births and no eggs at all both
    // rate 0.0, the verdict also needs the egg count to tell them apart.
    for (const Case& c : std::vector<Case>{
             {5, 4, 80.0, "🔥 Casal com desempenho muito forte. Vale a pena manter e acompanhar esta linha."},
             {20, 11, 55.0, "✅ Desempenho aceitável. Continua a acompanhar para confirmar consistência."},
             {20, 1, 5.0, "⚠️ Taxa de sucesso baixa. Convém rever fertilidade, manejo e histórico deste casal."},
             {3, 0, 0.0, "⚠️ Ainda sem nascimentos registados apesar dos ovos lançados."},
             {0, 0, 0.0, "Ainda não há ovos lançados suficientes para avaliar a performance deste casal."},
             {3, 1, 33.3, "⚠️ Taxa de sucesso baixa. Convém rever fertilidade, manejo e histórico deste casal."},
         }) {
        SCOPED_TRACE(c.eggs * 100 + c.born);
        // success_rate takes births first, the reverse of the order in Case.
        EXPECT_DOUBLE_EQ(modules::success_rate(c.born, c.eggs), c.rate);
        EXPECT_EQ(modules::pair_verdict(c.eggs, c.rate), QString::fromUtf8(c.verdict));
    }
}

TEST_F(PairRecordTest, TheSearchNarrowsTheClutchTablesWhileTheFiguresCoverEveryClutch) {
    ClutchData closed;
    closed.pair_id = pair_id_;
    closed.reg_number = "R-1";
    closed.lay_date = "2026-01-01";
    closed.is_closed = true;
    // One hatched egg with a ring and one empty egg here, plus one egg in the open clutch below,
    // make 3 eggs and 1 birth, hence the 33.3% expected later.
    closed.eggs = {TestData::egg("2026-01-01", "2026-01-19", "PT-1", "Nasceu"), TestData::egg("2026-01-01")};
    closed.eggs[1].egg_status = "Vazio";
    context_->clutch_service->create_clutch(closed);
    ClutchData open_clutch;
    open_clutch.pair_id = pair_id_;
    open_clutch.reg_number = "R-2";
    open_clutch.lay_date = "2026-03-10";
    open_clutch.eggs = {TestData::egg("2026-03-10")};
    context_->clutch_service->create_clutch(open_clutch);
    auto d = open();

    EXPECT_EQ(text(*d, "record_heading"), QStringLiteral("Ficha do casal #%1 • Reprodução Visual").arg(pair_id_));
    EXPECT_EQ(text(*d, "male_value_0"), QStringLiteral("Rei"));
    EXPECT_EQ(text(*d, "female_value_0"), QString());
    EXPECT_EQ(text(*d, "female_value_3"), QStringLiteral("-"));
    EXPECT_EQ(text(*d, "pair_value_2"), QStringLiteral("Sim"));
    EXPECT_EQ(text(*d, "clutch_summary"), QStringLiteral("2 postura(s) • 3 ovos • 1 nascidos • 1 aves criáveis"));
    EXPECT_EQ(text(*d, "performance_box_3"), QStringLiteral("33.3%"));
    EXPECT_EQ(text(*d, "activity_card_0"), QStringLiteral("À espera de eclosão"));
    // Eighteen days after the open clutch's lay date: 2026-03-10 plus 18 is 2026-03-28.
    EXPECT_EQ(text(*d, "activity_card_3"), QStringLiteral("2026-03-28"));
    // Only the nine characters before the clutch number are compared, so the test does not depend
    // on ids.
    EXPECT_EQ(d->findChild<QListWidget*>(QStringLiteral("births_list"))->item(0)->text().left(9),
              QStringLiteral("Postura #"));

    QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("clutch_search")), QStringLiteral("R-2"));
    EXPECT_EQ(d->clutch_model().size(), 1);
    EXPECT_EQ(text(*d, "clutch_summary"), QStringLiteral("1 postura(s) • 1 ovos • 0 nascidos • 0 aves criáveis"));
    EXPECT_EQ(text(*d, "performance_box_0"), QStringLiteral("3")) << "the figures keep every clutch";
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("quick_new_clutch"))->isEnabled()) << "one is open";

    // A line of a list whose clutch the search hides selects nothing, so the edit warns.
    auto* births = d->findChild<QListWidget*>(QStringLiteral("births_list"));
    d->open_clutch_from_event(births->item(0)->data(Qt::UserRole).toLongLong());
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Seleciona uma postura primeiro."));
}

TEST_F(PairRecordTest, AnEndedPairWhoseMaleWasSoldCanStillBeEdited) {
    data().end_pair(pair_id_);
    BirdData sold = BirdData::from_bird(*context_->bird_service->get_bird(male_));
    sold.status = "Vendida";
    sold.sale_price = MoneyInput(std::string("25"));
    sold.sale_date = "2026-03-01";
    context_->bird_service->update_bird(male_, sold);
    auto d = open();
    dialogs().answer<modules::PairFormDialog>([&](modules::PairFormDialog& form) {
        // An edit must still offer the pair's own male although he is sold; otherwise the list
        // would start empty and saving would drop him from the pair.
        EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("male_combo"))->currentText(),
                  QStringLiteral("%1 - Rei (M-1)").arg(male_));
        QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("notes_entry")), QStringLiteral("linha amarela"));
        form.save();
    });
    click(*d, "btn_edit_pair");
    EXPECT_EQ(status(), QStringLiteral("Casal #%1 atualizado com sucesso.").arg(pair_id_));
    EXPECT_EQ(context_->pair_service->get_pair(pair_id_)->notes, "linha amarela");
    EXPECT_EQ(text(*d, "pair_value_3"), QStringLiteral("linha amarela"));
}

TEST_F(PairRecordTest, AnEndedPairTakesNoNewClutchFromAnyButton) {
    data().end_pair(pair_id_);
    auto d = open();
    EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("quick_new_clutch"))->isEnabled());
    // Unlike the quick button, this one stays enabled for an ended pair, and the refusal comes as
    // a message after the click.
    EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("btn_new_clutch"))->isEnabled());
    click(*d, "btn_new_clutch");
    EXPECT_EQ(prompter_->last().title, QStringLiteral("ℹ️ Informação — Casal histórico"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Só podes criar postura num casal ativo."));
    EXPECT_TRUE(context_->clutch_service->list_clutches("", pair_id_).empty());
}

TEST_F(PairRecordTest, AChickCreationFailingAfterTheSaveIsShownAndTheClutchStays) {
    const std::int64_t other = data().species("Periquitos");
    // PT-2 is registered under another species and the current one is then restored, which shows
    // that the ring check reaches across species.
    context_->current_collection_id = other;
    data().bird("PT-2", "F");
    context_->current_collection_id = species_;
    auto d = open();
    dialogs().answer<modules::ClutchFormDialog>([&](modules::ClutchFormDialog& editor) {
        // A hatch date and a ring are filled in so that saving the clutch also attempts to create
        // a chick, which fails on the ring already in use.
        QTest::keyClicks(editor.findChild<QLineEdit*>(QStringLiteral("egg_1_hatch")), QStringLiteral("2026-03-10"));
        QTest::keyClicks(editor.findChild<QLineEdit*>(QStringLiteral("egg_1_ring")), QStringLiteral("PT-2"));
        editor.save();
    });
    click(*d, "btn_new_clutch");
    EXPECT_EQ(prompter_->last().title, QStringLiteral("❌ Erro — Erro"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Já existe uma ave com essa anilha."));
    // Clutch and chick are not one all-or-nothing step: the clutch is kept, listed and reported in
    // the status bar although the chick was refused.
    EXPECT_EQ(context_->clutch_service->list_clutches("", pair_id_).size(), 1u);
    EXPECT_EQ(d->clutch_model().size(), 1);
    EXPECT_EQ(status(), QStringLiteral("Postura criada a partir da ficha do casal."));
}

TEST_F(PairRecordTest, TheBirdAndClutchesButtonsAskTheOtherPagesThroughTheBus) {
    // The birds page answers with the bird's record window: record what it is asked to open.
    std::vector<std::int64_t> birds_asked;
    // Two answers are queued, one for each bird button. reject() closes the bird's window so that
    // the click returns and the next button can be pressed.
    for (int i = 0; i < 2; ++i)
        dialogs().answer<modules::BirdDetailsDialog>([&](modules::BirdDetailsDialog& record) {
            birds_asked.push_back(record.bird_id());
            record.reject();
        });
    auto d = open();
    click(*d, "btn_open_male");
    click(*d, "btn_open_female");
    EXPECT_EQ(birds_asked, (std::vector<std::int64_t>{male_, female_}));
    click(*d, "btn_open_births");
    EXPECT_EQ(page<modules::BirthsController>("births").pair_filter(), pair_id_);
    EXPECT_EQ(window_->current_module_key(), "births");
    EXPECT_EQ(status(), QStringLiteral("Módulo Posturas aberto com filtro do casal #%1.").arg(pair_id_));
    EXPECT_TRUE(d->isVisible());
}

TEST_F(PairRecordTest, TerminatingFromTheRecordRebuildsIt) {
    const std::int64_t c = data().clutch(pair_id_);
    auto d = open();
    click(*d, "quick_terminate");
    // The first 40 characters are compared because the sentence goes on to name the open clutch.
    // No termination dialog is queued for this click.
    EXPECT_EQ(prompter_->last().text.left(40), QStringLiteral("Não podes terminar este casal porque ain"));
    // Closed through the service while the record stays open, so the next attempt must see the
    // clutch's present state, not the one from when the window was built.
    context_->clutch_service->close_clutch(c);
    dialogs().answer<modules::PairTerminateDialog>([](modules::PairTerminateDialog& t) { t.save(); });
    click(*d, "btn_terminate_top");
    EXPECT_EQ(status(), QStringLiteral("Casal #%1 terminado e aves movidas para novas gaiolas.").arg(pair_id_));
    EXPECT_EQ(text(*d, "pair_value_2"), QStringLiteral("Não"));
    EXPECT_EQ(text(*d, "activity_card_0"), QStringLiteral("Histórico / fechado"));
    EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("quick_reactivate"))->isEnabled());
}

}  // namespace
}  // namespace tavrelin::testing
