/*
 * Checks the birds list page in two ways: two tests call the row rules and field conversions
 * directly, and the rest drive a real view and controller through clicks, keys and bus events. A
 * page test usually stores its birds first, then calls open_page(), and compares table cells,
 * counters, the status sentence and the stored records. Dialogs and prompts are answered from a
 * script, so an answer has to be queued before the click or call that uses it. The tests share the
 * context, its bus and the species set up by the fixture.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "core/events.h"
#include "modules/aves/bird_form_dialog.h"
#include "modules/aves/bird_record_window.h"
#include "modules/aves/species_autocomplete.h"
#include "modules/aves/birds_controller.h"
#include "modules/aves/birds_view.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"
#include "support/repo_birds_support.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"

namespace tavrelin::testing {
namespace {

using modules::BirdFields;
using modules::BirdFormDialog;
using modules::BirdListRow;
using modules::BirdRowTag;
using modules::BirdsController;
using modules::BirdsView;

// ---- indicators and colours --------------------------------------------------------------

TEST(BirdListRules, IndicatorsAndTagFollowTheFixedOrder) {
    // The two link flags stand beside the bird because they belong to the page's row type, which
    // the loop builds from the stored row before setting them.
    struct Case {
        const char* what;
        tavrelin::BirdListRow bird;
        bool birth, parents;
        QString flags;
        BirdRowTag tag;
    };
    const auto bird = [](const char* ring, const char* sex, const char* status) {
        tavrelin::BirdListRow b;
        b.ring_number = ring;
        b.sex = sex;
        b.status = status;
        return b;
    };
    // The blanks around the origin are deliberate: the expected text still has "Compra", so the
    // comparison must ignore them. The price then adds a second part, "Compra €12.50".
    tavrelin::BirdListRow bought = bird("PT-3", "F", "Ativa");
    bought.origin = " Comprada ";
    bought.purchase_price = 12.5;
    tavrelin::BirdListRow sold = bird("PT-4", "M", "Vendida");
    sold.sale_price = 150.0;
    // A sale price of zero counts as no price: the expected flags stop at "Reservada" with no
    // "Venda" part, unlike the 150.00 of the sold bird. The status is padded with blanks to show
    // that these are ignored too.
    tavrelin::BirdListRow reserved = bird("PT-5", "M", " Reservada ");
    reserved.sale_price = 0.0;
    tavrelin::BirdListRow missing_sex = bird("PT-6", "F", "Falecida");
    missing_sex.sex = "";  // a NULL sex reads as empty
    // Parts come in a fixed order: missing data, then links, then state, then prices. For the tag,
    // missing data outranks the state: a dead bird alone is Warning, but the last case, dead and
    // without a sex, is Danger. The "dead" case also shows that the stored word "morreu" is
    // displayed as "Falecida".
    const std::vector<Case> cases{
        {"nothing", bird("", "U", "Ativa"), false, false, "Sem sexo • Sem anilha", BirdRowTag::Danger},
        {"reserved", reserved, false, true, "Pais ligados • Reservada", BirdRowTag::Info},
        {"sold", sold, false, false, "Vendida • Venda €150.00", BirdRowTag::Warning},
        {"complete", bird("PT-1", "M", "Ativa"), false, false, "Completa", BirdRowTag::Ok},
        {"bought", bought, true, false, "Postura ligada • Compra • Compra €12.50", BirdRowTag::Info},
        {"dead", bird("PT-7", "M", "morreu"), false, false, "Falecida", BirdRowTag::Warning},
        {"transfer", bird("PT-8", "M", "Transferida"), false, false, "Transferida", BirdRowTag::Warning},
        {"no sex value", missing_sex, false, false, "Sem sexo • Falecida", BirdRowTag::Danger},
    };
    for (const Case& c : cases) {
        BirdListRow row = c.bird;
        row.has_birth_record = c.birth;
        row.has_parents = c.parents;
        EXPECT_EQ(modules::bird_indicators(row), c.flags) << c.what;
        EXPECT_EQ(modules::bird_row_tag(row), c.tag) << c.what;
    }
    // The page test below compares cell backgrounds with some of these same names, so a changed
    // shade has to be changed in both places.
    EXPECT_EQ(modules::bird_row_background(BirdRowTag::Danger).name(), "#fdecec");
    EXPECT_EQ(modules::bird_row_background(BirdRowTag::Warning).name(), "#fff6dd");
    EXPECT_EQ(modules::bird_row_background(BirdRowTag::Info).name(), "#eaf3ff");
    EXPECT_EQ(modules::bird_row_background(BirdRowTag::Ok).name(), "#edf8ee");
}

// The payload starts from the stored bird and the overrides are laid over it: the empty status
// ends as "Vendida", while an empty sex with no override falls back to "U". An absent number
// becomes empty text, not zero.
TEST(BirdFieldsTest, FullPayloadKeepsEveryFieldAndOverridesOnTop) {
    Bird b;
    b.name = "Sol";
    b.ring_number = "PT-1";
    b.sex = "";
    b.status = "";
    b.purchase_price = 12.5;
    b.averbamento_ano = "2024";
    b.photo_original = "/f/a.png";
    const BirdFields p = modules::full_payload(b, {{"status", "Vendida"}});
    EXPECT_EQ(p.at("sex"), "U");
    EXPECT_EQ(p.at("status"), "Vendida");
    EXPECT_EQ(p.at("purchase_price"), "12.5");
    EXPECT_EQ(p.at("sale_price"), "");
    EXPECT_EQ(p.at("averbamento_ano"), "2024");
    EXPECT_EQ(p.at("photo_original"), "/f/a.png");
    // The same price is written in two ways: 12.5 stays "12.5" in the payload but is shown as
    // "12.50" in the form.
    EXPECT_EQ(modules::form_fields(b).at("purchase_price"), "12.50");
    // A status that is absent altogether reads as "Ativa", so a payload made without overrides
    // still carries a state.
    Bird blank;
    blank.status = std::nullopt;
    EXPECT_EQ(modules::full_payload(blank).at("status"), "Ativa");
}

// ---- the page -------------------------------------------------------------------------------

class BirdsPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        add_two_species();
    }
    // The controller was built on the view, the context and the status bar, so it is released
    // before the base class tears down.
    void TearDown() override {
        controller_.reset();
        PageTest::TearDown();
    }

    // The page built as the shell builds it, then shown.
    BirdsView& open_page() {
        open_frame(QSize(1200, 800));
        // The fixture keeps only a plain pointer to the view and never deletes it; the controller
        // is the part it owns.
        view_ = new BirdsView(host_, *context_);
        controller_ = std::make_unique<BirdsController>(*view_, *context_, *status_);
        // Showing comes last, once the controller exists. Callers rely on the tables being filled
        // when this returns.
        host_->show(view_);
        return *view_;
    }

    // The mode is "active" for the living stock or "archived" for the history; each has its own
    // table model.
    const modules::BirdsTableModel& model(const char* mode) { return view_->model(QString::fromLatin1(mode)); }
    // Gives the displayed text of one column from top to bottom, so a comparison checks the row
    // order as well. The tests use column 0 for the id, 1 for the ring, 4 for the sex and 9 for
    // the indicators.
    QStringList column(const char* mode, int col) {
        QStringList out;
        for (int r = 0; r < model(mode).rowCount(); ++r) out << model(mode).index(r, col).data().toString();
        return out;
    }
    // A failed ASSERT returns only from this helper, so the test that called it goes on and may
    // report further failures that follow from the first.
    void select(const char* mode, std::int64_t id) { ASSERT_TRUE(view_->select_bird(id, QString::fromLatin1(mode))); }
    // Answers the next record window: notes the bird it shows, runs `then` and closes it.
    void answer_record(std::function<void()> then = {}) {
        // One call answers one window, so a test that opens several records calls this before
        // each. The callback runs while the window is still open, which lets a test change
        // something behind it.
        dialogs().answer<modules::BirdDetailsDialog>([this, then](modules::BirdDetailsDialog& record) {
            opened_records_.push_back(record.bird_id());
            if (then) then();
            record.reject();
        });
    }

    // Null until open_page() has run; model(), column() and select() all go through it.
    BirdsView* view_ = nullptr;
    std::unique_ptr<BirdsController> controller_;
    // Ids in the order their windows opened, so a test can check both which records were shown and
    // how many.
    std::vector<std::int64_t> opened_records_;
};

TEST_F(BirdsPageTest, ListsStockAndArchiveWithIndicatorsColoursCountsAndSentence) {
    const Bird father = data().full_bird("PT-P", "M");
    BirdData chick_data;
    // Only the father is linked, and that is enough for "Pais ligados" in the list.
    chick_data.father_bird_id = father.id;
    chick_data.status = "Reservada";
    const Bird chick = data().full_bird("PT-C", "F", chick_data);
    const Bird nothing = data().full_bird("", "U");
    BirdData sold_data;
    sold_data.status = "Vendida";
    sold_data.sale_price = "150";
    sold_data.sale_date = "2026-01-10";
    const Bird sold = data().full_bird("PT-S", "M", sold_data);
    // A ring carried by an egg of a live clutch is a birth record.
    const std::int64_t clutch = add_clutch(*context_->db, species_, data().pair(father, chick), "2026-01-01");
    // The egg's ring is in lower case while the father's is "PT-P"; the row still gets "Postura
    // ligada", so rings are matched without regard to case.
    add_egg(*context_->db, clutch, 1, {.ring_number = "pt-p"});
    // The species is switched just long enough to store one bird under the other one. PQ-1 must
    // then be absent from the table and from the count of 3.
    context_->current_collection_id = other_species_;
    data().full_bird("PQ-1", "F");
    context_->current_collection_id = species_;

    open_page();
    // Rows run from the newest bird to the oldest, the reverse of the order they were stored in.
    EXPECT_EQ(column("active", 0), (QStringList{QString::number(*nothing.id), QString::number(*chick.id),
                                                QString::number(*father.id)}));
    EXPECT_EQ(column("active", 9), (QStringList{"Sem sexo • Sem anilha", "Pais ligados • Reservada", "Postura ligada"}));
    EXPECT_EQ(column("active", 4), (QStringList{"—", "Fêmea", "Macho"}));
    // A missing ring leaves its cell empty, whereas a missing sex is shown as a dash.
    EXPECT_EQ(column("active", 1).front(), "");
    // The colour is read from column 3 here and from column 0 in the next row, so it is not tied
    // to a single column.
    EXPECT_EQ(model("active").index(0, 3).data(Qt::BackgroundRole).value<QColor>().name(), "#fdecec");
    EXPECT_EQ(model("active").index(1, 0).data(Qt::BackgroundRole).value<QColor>().name(), "#eaf3ff");
    EXPECT_EQ(column("archived", 9), QStringList{"Vendida • Venda €150.00"});
    EXPECT_EQ(model("archived").index(0, 0).data(Qt::BackgroundRole).value<QColor>().name(), "#fff6dd");
    EXPECT_EQ(find<QLabel>(*view_, "active_count")->text(), "Plantel ativo: 3");
    EXPECT_EQ(find<QLabel>(*view_, "archived_count")->text(), "Arquivo / histórico: 1");
    EXPECT_EQ(status(), "3 ave(s) no plantel ativo desta espécie");
    (void)sold;

    // The archive tab: the quick actions stay off even with a row selected.
    select("archived", *sold.id);
    EXPECT_FALSE(find<QPushButton>(*view_, "quick_sell")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(*view_, "quick_deceased")->isEnabled());
    // The refresh writes the sentence for the tab in front, which is the archive since the
    // selection above, so it now counts 1 and no longer 3.
    find<QPushButton>(*view_, "refresh_birds")->click();
    EXPECT_EQ(status(), "1 ave(s) no arquivo / histórico desta espécie");
    select("active", *chick.id);
    EXPECT_TRUE(find<QPushButton>(*view_, "quick_sell")->isEnabled());
}

TEST_F(BirdsPageTest, SearchAndTheDashboardsAlertFiltersNarrowBothTables) {
    data().full_bird("PT-10", "M");
    data().full_bird("", "F");
    const Bird unsexed = data().full_bird("PT-11", "U");
    BirdData gone;
    gone.status = "Falecida";
    data().full_bird("", "M", gone);
    open_page();

    // Typing in lower case finds both PT-10 and PT-11, newest first. The two birds without a ring
    // cannot match, which also empties the archive.
    QTest::keyClicks(find<QLineEdit>(*view_, "birds_search"), "pt-1");
    EXPECT_EQ(column("active", 1), (QStringList{"PT-11", "PT-10"}));
    EXPECT_EQ(model("archived").rowCount(), 0);
    find<QLineEdit>(*view_, "birds_search")->clear();

    // The filter applies to both tables, and each has one bird without a ring. The sentence counts
    // only the tab in front, so it says 1 and not 2.
    context_->event_bus->emit(events::BIRDS_ALERT_FILTER_REQUESTED, std::string("missing_ring"));
    EXPECT_EQ(model("active").rowCount(), 1);
    EXPECT_EQ(model("archived").rowCount(), 1);
    EXPECT_EQ(find<QLabel>(*view_, "active_count")->text(), "Plantel ativo: 1");
    EXPECT_EQ(status(), "1 ave(s) sem anilha nesta lista");
    // A new filter replaces the earlier one. The bird without a sex has the ring PT-11, so if both
    // filters held together no row would be left.
    context_->event_bus->emit(events::BIRDS_ALERT_FILTER_REQUESTED, std::string("missing_sex"));
    EXPECT_EQ(column("active", 0), QStringList{QString::number(*unsexed.id)});
    EXPECT_EQ(status(), "1 ave(s) sem sexo nesta lista");

    // A change of species drops the filter.
    context_->set_current_collection(species_);
    // Three of the four birds are active again; the fourth is dead and belongs to the archive.
    EXPECT_EQ(model("active").rowCount(), 3);
    EXPECT_EQ(status(), "3 ave(s) no plantel ativo desta espécie");
}

TEST_F(BirdsPageTest, EveryRefreshAfterAnEventReadsTheLinksAfreshAKeystrokeReusesThem) {
    add_first_pair();
    // Gives empty text when the ring has no row, so an absent bird shows up as a failed comparison
    // and not as a bad index.
    const auto flags_of = [this](const char* ring) {
        const int row = model("active").find([ring](const BirdListRow& r) { return r.ring_number == ring; });
        return row < 0 ? QString() : model("active").index(row, 9).data().toString();
    };
    open_page();
    // The search is typed before the bird exists, so the refresh that follows has to apply it to a
    // row it has not seen yet.
    QTest::keyClicks(find<QLineEdit>(*view_, "birds_search"), "pt-9");
    EXPECT_EQ(model("active").rowCount(), 0);

    // Closing the clutch makes its chick; the page, shown, refreshes as the chick's bird_changed
    // arrives, with the search typed before it, and finds the egg and the parents of that save.
    ClutchData clutch;
    clutch.pair_id = pair_id_;
    clutch.lay_date = "2026-01-01";
    ClutchEggData egg;
    egg.ring_number = "PT-9";
    egg.hatch_date = "2026-01-19";
    egg.bird_status = "Nasceu";
    clutch.eggs = {egg};
    const std::int64_t clutch_id = *context_->clutch_service->create_clutch(clutch).id;
    // The bus outlives the test, so its subscriber stops listening once the save is over.
    const auto listening = std::make_shared<bool>(true);
    const auto seen = std::make_shared<QString>();
    // Subscribed after the page was opened, so the page has handled the event by the time this
    // runs. Were the order reversed, the row would not be there yet and the noted text would be
    // empty. The shared pointers are captured by value, which keeps them valid for as long as the
    // bus holds the subscriber.
    context_->event_bus->subscribe(events::BIRD_CHANGED, [listening, seen, flags_of](const EventArg&) {
        if (*listening) *seen = flags_of("PT-9");
    });
    clutch.is_closed = true;
    context_->clutch_service->update_clutch(clutch_id, clutch);
    *listening = false;
    const QString seen_at_bird_changed = *seen;
    // Only the end of the text is compared, because a part about missing data, such as the sex,
    // would come before the links.
    EXPECT_TRUE(seen_at_bird_changed.endsWith("Postura ligada • Pais ligados")) << seen_at_bird_changed.toStdString();

    // Keystrokes keep the links of that refresh.
    QTest::keyClick(find<QLineEdit>(*view_, "birds_search"), Qt::Key_Backspace);
    // Backspace turns "pt-9" into "pt-", which still matches the bird, so the row stays and its
    // links can be compared.
    EXPECT_EQ(flags_of("PT-9"), seen_at_bird_changed);
    find<QLineEdit>(*view_, "birds_search")->clear();
    EXPECT_EQ(flags_of("PT-9"), seen_at_bird_changed);
    EXPECT_EQ(flags_of("M-1"), "Completa");

    // A bird given parents while the page is hidden shows them when the page is shown again.
    host_->show(&spare_page());
    const Bird father = *context_->bird_service->get_bird(male_);
    // The update starts from the whole stored record, so the mother is the only thing that
    // changes.
    BirdData changed = BirdData::from_bird(father);
    changed.mother_bird_id = female_;
    context_->bird_service->update_bird(male_, changed);
    host_->show(view_);
    EXPECT_EQ(flags_of("M-1"), "Pais ligados");
}

TEST_F(BirdsPageTest, AHiddenPageWaitsForItsNextShowAndWithoutSpeciesIsEmpty) {
    data().full_bird("PT-1");
    open_page();
    // Showing another widget in the host is what hides the birds page; the page itself stays alive
    // with its old rows.
    auto* other = new QWidget(host_);
    host_->show(other);
    // This sentence is a marker: had the hidden page refreshed on the new bird, its own count
    // would have replaced it.
    status_->set_text("Ave criada com sucesso.");
    data().full_bird("PT-2");
    EXPECT_EQ(model("active").rowCount(), 1);
    EXPECT_EQ(status(), "Ave criada com sucesso.");
    host_->show(view_);
    EXPECT_EQ(model("active").rowCount(), 2);

    // The species is cleared directly on the context and not through set_current_collection(), so
    // the refresh button is used to make the page read it.
    context_->current_collection_id.reset();
    find<QPushButton>(*view_, "refresh_birds")->click();
    EXPECT_EQ(model("active").rowCount(), 0);
    EXPECT_EQ(find<QLabel>(*view_, "active_count")->text(), "Plantel ativo: 0");
}

TEST_F(BirdsPageTest, QuickSaleAndDeathWithTheirRefusalsAndTheSentenceLast) {
    // None of these three fields is asked for in a quick sale, so they show whether the rest of
    // the record survives the update.
    BirdData kept;
    kept.averbamento_ano = "2024";
    kept.cage_no = "G7";
    kept.photo_original = "/fotos/sol.png";
    const Bird sol = data().full_bird("PT-1", "M", kept);
    const Bird lua = data().full_bird("PT-2", "F");
    open_page();

    EXPECT_FALSE(find<QPushButton>(*view_, "quick_sell")->isEnabled());
    // With nothing selected the button is disabled and a click would do nothing, so the controller
    // is called directly to reach its refusal.
    controller_->mark_selected_as_sold();
    EXPECT_EQ(boxes().back(), "⚠️ Atenção — Atenção | Seleciona uma ave primeiro.");

    select("active", *sol.id);
    // Two answers are used in order, the price and then the date. Empty text is an answer and not
    // a cancellation: the sale goes on to the date and is refused when it is saved, leaving both
    // birds active.
    prompter_->set_next_text(QString());  // no price
    prompter_->set_next_text(QString("2026-03-01"));
    find<QPushButton>(*view_, "quick_sell")->click();
    EXPECT_EQ(boxes().back(), "❌ Erro — Erro | Se a ave estiver vendida, indica um valor de venda.");
    EXPECT_EQ(model("active").rowCount(), 2);

    prompter_->set_next_text(std::nullopt);  // cancelled: nothing asked further, nothing saved
    find<QPushButton>(*view_, "quick_sell")->click();
    EXPECT_EQ(context_->bird_service->get_bird(*sol.id)->status, "Ativa");

    select("active", *sol.id);
    // A decimal comma is accepted: "80,5" is stored as 80.5.
    prompter_->set_next_text(QString("80,5"));
    prompter_->set_next_text(QString("2026-03-01"));
    find<QPushButton>(*view_, "quick_sell")->click();
    const Bird after = *context_->bird_service->get_bird(*sol.id);
    EXPECT_EQ(after.status, "Vendida");
    EXPECT_EQ(after.sale_price, 80.5);
    EXPECT_EQ(after.averbamento_ano, "2024");
    EXPECT_EQ(after.cage_no, "G7");
    EXPECT_EQ(after.photo_original, "/fotos/sol.png");
    // The page also writes a count when it reloads, so the sale's own sentence has to be set after
    // that reload to be seen here.
    EXPECT_EQ(status(), QString("Ave #%1 marcada como vendida.").arg(*sol.id));
    EXPECT_EQ(column("archived", 1), QStringList{"PT-1"});
    // The list of calls keeps growing through the test, so the latest prompt is looked up from the
    // end.
    const auto& prompts = prompter_->calls();
    EXPECT_EQ(prompts[prompts.size() - 1].title, "Vender ave");
    EXPECT_EQ(prompts[prompts.size() - 1].text, "Data da venda (AAAA-MM-DD):");

    select("active", *lua.id);
    prompter_->set_next_answer(true);
    find<QPushButton>(*view_, "quick_deceased")->click();
    EXPECT_EQ(boxes().back(), "Confirmar ação — Marcar falecimento | Queres marcar esta ave como falecida?");
    EXPECT_EQ(context_->bird_service->get_bird(*lua.id)->status, "Falecida");
    EXPECT_EQ(status(), QString("Ave #%1 marcada como falecida.").arg(*lua.id));

    // An archived bird is not sold or marked dead again.
    select("archived", *lua.id);
    // Called directly because the quick buttons are off in the archive; the controller makes its
    // own check of the bird's state.
    controller_->mark_selected_as_sold();
    EXPECT_EQ(boxes().back(), "ℹ️ Informação — Ação rápida | Esta ave já não está ativa no plantel.");
}

TEST_F(BirdsPageTest, NewEditAndRemoveThroughTheForm) {
    data().full_bird("PT-1", "M");
    open_page();

    // Queued before the click, because the script has to be ready when the form opens.
    dialogs().answer<BirdFormDialog>([](BirdFormDialog& form) {
        EXPECT_EQ(form.windowTitle(), "Nova Ave");
        for (const QLineEdit* field : form.findChildren<QLineEdit*>()) EXPECT_EQ(field->text(), "") << field->objectName().toStdString();
        form.text_field("ring_number")->setText("PT-9");
        form.sex_field()->setCurrentText("F");
        form.species_field()->set("Serinus canaria");
        form.save();
    });
    find<QPushButton>(*view_, "new_bird")->click();
    EXPECT_EQ(column("active", 1), (QStringList{"PT-9", "PT-1"}));
    EXPECT_EQ(status(), "Ave criada com sucesso.");

    // Differs from the first bird's ring only in case and is still refused as a duplicate; the
    // message repeats the ring as it was typed.
    dialogs().answer<BirdFormDialog>([](BirdFormDialog& form) {
        form.text_field("ring_number")->setText("pt-1");
        form.save();
    });
    find<QPushButton>(*view_, "new_bird")->click();
    EXPECT_EQ(boxes().back(), "❌ Erro — Erro | Já existe uma ave com a anilha pt-1.");

    BirdData named;
    named.name = "Sol";
    named.purchase_price = "12.5";
    named.purchase_date = "2026-01-02";
    const Bird sol = data().full_bird("PT-2", "M", named);
    select("active", *sol.id);
    dialogs().answer<BirdFormDialog>([](BirdFormDialog& form) {
        EXPECT_EQ(form.windowTitle(), "Editar Ave");
        EXPECT_EQ(form.text_field("purchase_price")->text(), "12.50");
        form.text_field("notes")->setText("calmo");
        form.save();
        // The form's result is empty unless it was saved, so it is checked before it is read. It
        // carries the untouched name too, which is how the edit keeps "Sol".
        ASSERT_TRUE(form.result());
        EXPECT_EQ(form.result()->at("name"), "Sol");
    });
    find<QPushButton>(*view_, "edit_bird")->click();
    EXPECT_EQ(context_->bird_service->get_bird(*sol.id)->notes, "calmo");
    EXPECT_EQ(context_->bird_service->get_bird(*sol.id)->name, "Sol");
    EXPECT_EQ(status(), "Ave atualizada com sucesso.");

    // A removal is asked first; a later subscriber already sees the row gone from the page.
    std::vector<int> rows_seen;
    context_->event_bus->subscribe(events::BIRD_CHANGED,
                                   [&](const EventArg&) { rows_seen.push_back(model("active").rowCount()); });
    select("active", *sol.id);
    // With no answer queued the prompter says no, so the bird must still be there.
    find<QPushButton>(*view_, "delete_bird")->click();  // answered no
    EXPECT_TRUE(context_->bird_service->get_bird(*sol.id));
    prompter_->set_next_answer(true);
    find<QPushButton>(*view_, "delete_bird")->click();
    EXPECT_EQ(boxes().back(), "Confirmar ação — Confirmar | Queres remover esta ave?");
    EXPECT_FALSE(context_->bird_service->get_bird(*sol.id));
    // One entry means that only the accepted removal sent an event. Its value is 2 because PT-9,
    // PT-1 and PT-2 were listed and the last is gone.
    EXPECT_EQ(rows_seen, std::vector<int>{2});
    EXPECT_EQ(status(), "Ave removida.");
}

TEST_F(BirdsPageTest, RemovingABirdOfAnActivePairLetsItsPartnerPairAgain) {
    const Bird male = data().full_bird("PT-M", "M");
    const Bird female = data().full_bird("PT-F", "F");
    const std::int64_t pair = data().pair(male, female);
    open_page();
    select("active", *male.id);
    prompter_->set_next_answer(true);
    find<QPushButton>(*view_, "delete_bird")->click();
    EXPECT_EQ(context_->pair_service->get_active_pair_by_bird(*female.id), std::nullopt);
    // The pair is closed and not deleted: its row stays, inactive and with an end date. Both
    // columns are joined into one text so that a single value can be compared.
    EXPECT_EQ(scalar(*context_->db, "SELECT is_active || ' ' || end_date FROM pairs WHERE id = " + std::to_string(pair)),
              "0 2026-03-15");
    // Pairing the female with a new male must not throw, which shows that nothing still holds her
    // in the old pair.
    EXPECT_NO_THROW(data().pair(data().full_bird("PT-M2", "M"), female));
}

TEST_F(BirdsPageTest, OpeningARecordByIdSelectsItsRowAndOpensEvenWhenHidden) {
    const Bird sol = data().full_bird("PT-1", "M");
    BirdData dead;
    dead.status = "Falecida";
    const Bird old = data().full_bird("PT-2", "F", dead);
    open_page();

    answer_record();
    // The bird is dead, so opening it by id also has to bring the archive tab to the front before
    // its row can be selected.
    controller_->open_details_by_id(*old.id);
    EXPECT_EQ(view_->current_mode(), "archived");
    EXPECT_EQ(view_->get_selected_id(), old.id);
    // No ring here contains this text, so the bird's row is filtered out; its record must open all
    // the same.
    QTest::keyClicks(find<QLineEdit>(*view_, "birds_search"), "nada");
    answer_record();
    controller_->open_details_by_id(*sol.id);
    EXPECT_EQ(opened_records_, (std::vector<std::int64_t>{*old.id, *sol.id}));

    // The record window's last sentence stays after the page reloads behind it.
    answer_record([this] { status_->set_text("Ficha aberta: ave #1 - "); });
    controller_->open_details(*sol.id);
    EXPECT_EQ(status(), "Ficha aberta: ave #1 - ");

    // The search is cleared so that the bird has a row again for the selection further down.
    find<QLineEdit>(*view_, "birds_search")->clear();
    view_->clear_selection();
    find<QPushButton>(*view_, "bird_details")->click();
    EXPECT_EQ(boxes().back(), "⚠️ Atenção — Atenção | Seleciona uma ave primeiro.");
    // No bird has this id, so an error box appears and no record window needs an answer.
    controller_->open_details(9999);
    EXPECT_EQ(boxes().back(), "❌ Erro — Erro | Ave não encontrada.");
    // Return on the table opens the selected bird.
    select("active", *sol.id);
    answer_record();
    QTest::keyClick(find<QTableView>(*view_, "active_birds_table"), Qt::Key_Return);
    // Four windows opened: the dead bird once and the other three times. The two refused attempts
    // added nothing.
    EXPECT_EQ(opened_records_.size(), 4u);
}

}  // namespace
}  // namespace tavrelin::testing
