/*
 * Checks the record of one bird, from the rows it is built of to the window that shows it. The
 * timeline and the health rows are tested as plain functions on records filled by hand. The window
 * tests save birds through the real services, open a BirdDetailsDialog on an id, press its buttons
 * and read back its labels, the stored bird, the status text, the message boxes and the events
 * sent. Answers to prompts and dialogs are queued before the click that needs them. The current
 * species may differ from that of the bird shown, and some tests depend on this.
 */
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/events.h"
#include "modules/aves/bird_form_dialog.h"
#include "modules/aves/bird_health_history_dialog.h"
#include "modules/aves/bird_photo.h"
#include "modules/aves/bird_record_model.h"
#include "modules/aves/bird_record_window.h"
#include "modules/aves/birds_controller.h"
#include "services/health_service.h"
#include "services/treatment_payload.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"

namespace tavrelin::testing {
namespace {

namespace fs = std::filesystem;
using modules::BirdDetailsDialog;
using modules::BirdRecord;
using Texts = std::vector<QString>;

// Turns each event into one line, so a single comparison checks the number of events, their order
// and their wording.
Texts events_of(const BirdRecord& r) {
    Texts out;
    for (const auto& e : modules::timeline(r)) out.push_back(e.date + " | " + e.kind + " | " + e.detail);
    return out;
}

TEST(BirdRecordModel, TimelineGathersSortsAndFallsBack) {
    // A purchase price of 0.0 is still a purchase: a price that is set counts, even at zero. It
    // has no date here, so it shows "—" and comes after the dated birth.
    BirdRecord bought;
    bought.bird.name = "Sol";
    bought.bird.ring_number = "PT-1";
    bought.bird.birth_date = "2024-04-02";
    bought.bird.purchase_price = 0.0;
    bought.bird.status = "Ativa";
    EXPECT_EQ(events_of(bought), (Texts{"2024-04-02 | 🟢 Nascimento | Sol nasceu com anilha PT-1.",
                                        "— | 🟢 Compra | Entrada por compra • €0.00"}));

    // The pair's end and the sale fall on the same day, and the end of the pair is listed first.
    // The sale takes its own date, 2024-06-01, and not the day of the later update.
    BirdRecord sold;
    sold.bird.status = "Vendida";
    sold.bird.sale_price = 150.0;
    sold.bird.sale_date = "2024-06-01";
    sold.bird.updated_at = "2024-06-02T10:00:00";
    Row partner;
    partner.set("id", std::int64_t{4});
    partner.set("start_date", std::string("2023-01-10"));
    partner.set("end_date", std::string("2024-06-01"));
    // A null name becomes "Parceiro sem nome", while the ring is still shown after it.
    partner.set("partner_name", Value{});
    partner.set("partner_ring", std::string("PT-9"));
    sold.partners = {partner};
    EXPECT_EQ(events_of(sold), (Texts{"2023-01-10 | ❤️ Casal | Início de casal com Parceiro sem nome [PT-9]",
                                      "2024-06-01 | 🔴 Fim casal | Fim de casal com Parceiro sem nome [PT-9]",
                                      "2024-06-01 | 🔵 Saída | Saída / venda • €150.00 • estado: Vendida"}));

    // No date of death is given, so the event takes the day part of updated_at:
    // "2025-11-30T08:00:00" gives "2025-11-30".
    BirdRecord dead;
    dead.bird.status = "Falecida";
    dead.bird.updated_at = "2025-11-30T08:00:00";
    EXPECT_EQ(events_of(dead), Texts{"2025-11-30 | ⚫ Estado | Estado atual: Falecida"});

    // An active bird without dates, prices or partners still gets one line, so the timeline is not
    // left blank.
    BirdRecord empty;
    empty.bird.status = "Ativa";
    EXPECT_EQ(events_of(empty), Texts{"— | Sem eventos | Ainda não há histórico suficiente desta ave."});
}

TEST(BirdRecordModel, HealthHistoryRowsAndTheirFallback) {
    Row done;
    // With no scheduled date the row falls back to the start date, 2026-01-02. The columns that
    // are not set at all show "—".
    done.set("scheduled_date", Value{});
    done.set("start_date", std::string("2026-01-02"));
    done.set("name", std::string("Desparasitação"));
    done.set("status", std::string("Concluído"));
    const auto rows = modules::health_history_rows({done});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{"2026-01-02", "Desparasitação", "—", "—", "Concluído", "—", "—"}));
    // No treatments give one row that says so, with the same seven cells as a real row; its last
    // cell is empty, not "—".
    EXPECT_EQ(modules::health_history_rows({})[0],
              (QStringList{"—", "Sem registos de saúde", "—", "—", "—", "—", ""}));
}

class BirdRecordTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        add_two_species();
    }
    // The controller is a member of this class and would otherwise outlive the base's TearDown, so
    // it is released before the page and context it works on are taken down.
    void TearDown() override {
        controller_.reset();
        PageTest::TearDown();
    }
    // The frame is opened first and the window is then given the status bar. The caller owns the
    // window, which has no parent, and a test that does not edit leaves the edit callback empty.
    std::unique_ptr<BirdDetailsDialog> open(std::int64_t id, BirdDetailsDialog::EditBird edit = {}) {
        open_frame();
        auto w = std::make_unique<BirdDetailsDialog>(nullptr, *context_, id, status_, std::move(edit));
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    QStringList lines(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    QStringList row(const ui::RecordTableModel<QStringList>& m, int r) { return m.row(r); }
    // The birds page's controller, for the record's edit button.
    modules::BirdsController& controller() {
        // Built on first use, so tests that never edit a bird have no birds page. One call fills
        // both members; the view is a plain pointer and is not owned here.
        if (!controller_) std::tie(view_, controller_) = make_page<modules::BirdsView, modules::BirdsController>(false);
        return *controller_;
    }

    modules::BirdsView* view_ = nullptr;
    std::unique_ptr<modules::BirdsController> controller_;
};

TEST_F(BirdRecordTest, ShowsDataRelationsHistoryBadgeAndActionStates) {
    // The father has a name and the mother has none, which gives the two forms "Pai [PT-P]" and "—
    // [PT-M]" in the parents' line.
    BirdData named;
    named.name = "Pai";
    const Bird father = data().full_bird("PT-P", "M", named);
    const Bird mother = data().full_bird("PT-M", "F");
    BirdData child;
    child.father_bird_id = father.id;
    child.mother_bird_id = mother.id;
    child.birth_date = "2025-04-01";
    child.status = "Reservada";
    child.purchase_price = "20";
    child.purchase_date = "2025-05-01";
    const Bird me = data().full_bird("PT-1", "F", child);
    // The same data is used again with just the birth date blanked, so the second bird shares both
    // parents and is listed as a sibling with "sem data".
    child.birth_date = "";
    const Bird sister = data().full_bird("", "U", child);
    const Bird mate = data().full_bird("PT-X", "M");
    // The pair starts after the birth and the purchase, so 2025-06-01 is the last activity
    // expected in the label, the summary and the history row.
    const std::int64_t pair = data().pair(mate, me, "2025-06-01");

    auto w = open(*me.id);
    EXPECT_EQ(w->windowTitle(), QString("Ficha da ave #%1 • PT-1").arg(*me.id));
    EXPECT_EQ(status(), QString("Ficha aberta: ave #%1 - ").arg(*me.id));
    EXPECT_EQ(w->data_value("Sexo"), "Fêmea");
    EXPECT_EQ(w->data_value("Compra"), "€20.00 • 2025-05-01");
    EXPECT_EQ(w->data_value("Venda"), "—");
    EXPECT_EQ(w->data_value("Pais"), "Pai: Pai [PT-P] • Mãe: — [PT-M]");
    EXPECT_EQ(w->data_value("Parceiro atual"), "— [PT-X] • ativo");
    EXPECT_EQ(w->data_value("Registo de nascimento"), "Sem registo direto da postura");
    EXPECT_EQ(w->data_value("Última atividade"), "2025-06-01");
    EXPECT_EQ(lines(w->siblings_list()), QStringList{QString("#%1 • Sem nome [sem anilha] • sem data").arg(*sister.id)});
    EXPECT_EQ(lines(w->children_list()), QStringList{"Sem registos."});
    EXPECT_EQ(lines(w->partners_list()), QStringList{QString("Casal #%1 • — [PT-X] • Ativo").arg(pair)});
    EXPECT_EQ(w->count_text("Irmãos"), "1");
    EXPECT_EQ(w->count_text("Parceiros"), "1");
    EXPECT_EQ(w->summary_label()->text(),
              "Resumo: 1 parceiro(s) • 0 postura(s) • 0 filho(s) • última atividade 2025-06-01.");
    EXPECT_EQ(row(w->history_model(), 0),
              (QStringList{QString::number(pair), "— [PT-X]", "2025-06-01 → —", "Sim", "0", "0", "0", "2025-06-01"}));
    // In an active pair even while "Reservada".
    EXPECT_EQ(w->badge()->text(), "EM REPRODUÇÃO");
    // A bird in an active pair cannot start another one, but it can get a clutch and open the pair
    // it has.
    EXPECT_FALSE(w->button("create_pair")->isEnabled());
    EXPECT_TRUE(w->button("new_clutch")->isEnabled());
    EXPECT_TRUE(w->button("open_pair")->isEnabled());
    EXPECT_FALSE(w->button("open_photo")->isEnabled());
    EXPECT_EQ(w->photo_preview_label()->text(), "Sem foto");

    // A double click on the sibling moves there; on "Sem registos." nothing happens.
    const auto double_click = [](QListWidget* list) {
        const QPoint at(8, list->visualItemRect(list->item(0)).center().y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    // The empty list is tried first, while the window still shows the first bird; after the move
    // to the sibling it could no longer show that nothing happened.
    double_click(w->children_list());
    EXPECT_EQ(w->bird_id(), *me.id);
    double_click(w->siblings_list());
    EXPECT_EQ(w->bird_id(), *sister.id);
    // The sister was also given "Reservada" but has no pair, so her badge is the one for an active
    // bird.
    EXPECT_EQ(w->badge()->text(), "ATIVA NO PLANTEL");
    EXPECT_FALSE(w->button("create_pair")->isEnabled());  // sex U
    EXPECT_FALSE(w->button("new_clutch")->isEnabled());
    EXPECT_EQ(w->windowTitle(), QString("Ficha da ave #%1 • Sem anilha").arg(*sister.id));
}

TEST_F(BirdRecordTest, AParentThatNoLongerExistsIsReportedAndTheWindowStays) {
    const Bird father = data().full_bird("PT-P", "M");
    BirdData child;
    child.father_bird_id = father.id;
    const Bird me = data().full_bird("PT-1", "F", child);
    auto w = open(*me.id);
    // Deleted while the window is open: the record on screen still links to the father, and the
    // click finds that he is gone.
    context_->bird_service->delete_bird(*father.id);

    w->button("open_father")->click();
    EXPECT_EQ(boxes().back(), "❌ Erro — Erro | Ave não encontrada.");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->bird_id(), *me.id);
    w->button("open_mother")->click();  // none linked: nothing
    // The count is still one, so a parent that was never linked gives no box at all.
    EXPECT_EQ(boxes().size(), 1u);

    // The shown bird itself gone: the window closes after the box.
    context_->bird_service->delete_bird(*me.id);
    w->button("refresh")->click();
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(BirdRecordTest, SaleDeathAndEditFromTheRecordKeepTheBirdInItsOwnSpecies) {
    // The sale asks for none of these fields. They are set so that a sale that rebuilt the bird
    // from its own answers would be seen to blank them.
    BirdData kept;
    kept.averbamento_ano = "2023";
    kept.cage_no = "C4";
    kept.photo_original = "/fotos/a.png";
    const Bird me = data().full_bird("PT-1", "M", kept);
    const Bird other = data().full_bird("PT-2", "F");
    context_->current_collection_id = other_species_;  // the window shows a bird of another species

    auto w = open(*me.id, [this](std::int64_t id, QWidget* parent) { return controller().edit_bird(id, parent); });
    // The form runs inside the click below, so what to do with it has to be registered beforehand.
    dialogs().answer<modules::BirdFormDialog>([](modules::BirdFormDialog& form) {
        form.text_field("notes")->setText("editada");
        form.save();
    });
    w->button("edit_bird")->click();
    EXPECT_EQ(context_->bird_service->get_bird(*me.id)->notes, "editada");
    EXPECT_EQ(context_->bird_service->get_bird(*me.id)->collection_id, species_);
    EXPECT_EQ(status(), "Ave atualizada com sucesso.");

    // The two texts are used in the order they are asked for: the price, then the date.
    prompter_->set_next_text(QString("45"));
    prompter_->set_next_text(QString("2026-03-10"));
    w->button("mark_sold")->click();
    // Read again from the service, since the earlier bird is a copy from before the sale.
    const Bird sold = *context_->bird_service->get_bird(*me.id);
    EXPECT_EQ(sold.collection_id, species_);
    EXPECT_EQ(sold.status, "Vendida");
    EXPECT_EQ(sold.averbamento_ano, "2023");
    EXPECT_EQ(sold.cage_no, "C4");
    EXPECT_EQ(sold.photo_original, "/fotos/a.png");
    EXPECT_EQ(prompter_->calls().front().title, "Marcar venda");
    EXPECT_EQ(status(), QString("Ave #%1 marcada como vendida.").arg(*me.id));
    EXPECT_EQ(w->badge()->text(), "VENDIDA");
    EXPECT_FALSE(w->button("mark_sold")->isEnabled());

    auto other_window = open(*other.id);
    // Answers yes to the question that comes before a bird is marked as dead.
    prompter_->set_next_answer(true);
    other_window->button("mark_deceased")->click();
    EXPECT_EQ(context_->bird_service->get_bird(*other.id)->collection_id, species_);
    EXPECT_EQ(context_->bird_service->get_bird(*other.id)->status, "Falecida");
    EXPECT_EQ(status(), QString("Ave #%1 marcada como falecida.").arg(*other.id));

    // A refusal of the service is shown and nothing changes.
    auto again = open(*data().full_bird("PT-3").id);
    context_->current_collection_id = species_;
    // Both answers are blank but not cancelled, so the sale goes on to the service, which refuses
    // it for lack of a price.
    prompter_->set_next_text(QString(""));
    prompter_->set_next_text(QString(""));
    again->button("mark_sold")->click();
    EXPECT_EQ(boxes().back(), "❌ Erro — Erro | Se a ave estiver vendida, indica um valor de venda.");
}

TEST_F(BirdRecordTest, PhotoPreviewFollowsItsSizeAndOnlyImagesAreOpened) {
    TempDir files;
    const auto png = [&](const char* name, int w, int h) {
        const fs::path p = files.path() / name;
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::red);
        img.save(QString::fromStdString(p.string()));
        return p.string();
    };
    struct Case {
        std::string path;
        QSize shown;
    };
    // The first two are halved and the third is shown as it is. Halving 400 by 300 gives 200 by
    // 150, smaller than the untouched 300 by 200, so the preview is not stretched to fill a fixed
    // size.
    const std::vector<Case> cases{{png("a.png", 1000, 500), {500, 250}},
                                  {png("b.png", 400, 300), {200, 150}},
                                  {png("c.png", 300, 200), {300, 200}}};
    for (const Case& c : cases) {
        BirdData d;
        d.photo_original = c.path;
        auto w = open(*data().full_bird("", "M", d).id);
        EXPECT_EQ(w->photo_preview_label()->pixmap().size(), c.shown) << c.path;
        EXPECT_EQ(w->photo_path_label()->text().toStdString(), c.path);
    }
    // The content is no real JPEG: the text shown is chosen by the kind of file, whose extension
    // may be in capitals, and the button needs the file to exist.
    std::ofstream(files.path() / "d.JPG") << "jpeg";
    BirdData jpeg;
    jpeg.photo_original = (files.path() / "d.JPG").string();
    auto w = open(*data().full_bird("", "M", jpeg).id);
    EXPECT_EQ(w->photo_preview_label()->text(),
              "Foto registada.\nPreview direto disponível para PNG/GIF.\nUsa \"Abrir foto original\".");
    EXPECT_TRUE(w->button("open_photo")->isEnabled());

    BirdData gone;
    gone.photo_original = (files.path() / "nada.png").string();
    // The window is a temporary that lives until the end of the statement, long enough for its
    // label to be read.
    EXPECT_EQ(open(*data().full_bird("", "M", gone).id)->photo_preview_label()->text(), "Ficheiro da foto não encontrado");

    // A stored path that is no image (a record may come from the cloud) is never handed over.
    const fs::path script = files.path() / "foto.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch " << (files.path() / "ran").string() << "\n";
    // The script gets the right to run, so that a missing "ran" file means it was not started and
    // not that the system refused to start it.
    fs::permissions(script, fs::perms::owner_all);
    BirdData unsafe;
    unsafe.photo_original = script.string();
    auto u = open(*data().full_bird("", "M", unsafe).id);
    u->button("open_photo")->click();
    EXPECT_EQ(boxes().back(), "❌ Erro — Erro | Não foi possível abrir a foto.\n\nSó se abrem ficheiros de imagem "
                              "(PNG, GIF, JPG, JPEG, BMP, WEBP).");
    EXPECT_FALSE(fs::exists(files.path() / "ran"));
    // Capitals do not matter and the last extension decides, so "a.png.exe" is no photo although
    // it contains ".png".
    EXPECT_TRUE(modules::is_photo_file_name("/x/A.WEBP"));
    EXPECT_FALSE(modules::is_photo_file_name("/x/a.png.exe"));
}

TEST_F(BirdRecordTest, PairAndClutchButtonsCloseAndAskForTheirPage) {
    // Both events write to one list, so the order between them is checked as well as their
    // content.
    std::vector<std::string> asked;
    context_->event_bus->subscribe(events::SHOW_MODULE_REQUESTED,
                                   [&](const EventArg& a) { asked.push_back("show " + std::get<std::string>(a)); });
    context_->event_bus->subscribe(events::OPEN_BIRTHS_FOR_PAIR, [&](const EventArg& a) {
        asked.push_back("births_for_pair " + std::to_string(std::get<std::int64_t>(a)));
    });
    const Bird male = data().full_bird("PT-M", "M");
    const Bird female = data().full_bird("PT-F", "F");
    const Bird single = data().full_bird("PT-S", "F");

    auto w = open(*single.id);
    w->button("create_pair")->click();
    EXPECT_EQ(status(), "A abrir o módulo Casais para criares um novo casal com esta ave.");
    EXPECT_FALSE(w->isVisible());
    auto n = open(*single.id);
    // The bird has no pair, so the action is enabled by hand and called directly, to reach the
    // check that the action makes for itself.
    n->button("new_clutch")->setEnabled(true);
    n->new_clutch();
    EXPECT_EQ(boxes().back(), "ℹ️ Informação — Sem casal ativo | Esta ave não está num casal ativo. Cria ou reativa "
                              "um casal primeiro.");
    EXPECT_EQ(status(), "Sem casal ativo para esta ave. Abri o módulo Casais.");

    // The pair is made only now; the bird used above is not in it and stays single.
    const std::int64_t pair = data().pair(male, female);
    auto p = open(*male.id);
    p->button("open_pair")->click();
    EXPECT_EQ(status(), QString("A abrir reprodução do casal #%1.").arg(pair));
    EXPECT_FALSE(p->isVisible());
    auto c = open(*female.id);
    // Called directly because the button is disabled for a bird in an active pair. The action then
    // reports the pair and still opens the pairs page.
    c->create_pair();
    EXPECT_EQ(boxes().back(), "ℹ️ Informação — Casal ativo | Esta ave já está num casal ativo. Vou abrir o módulo Casais.");
    EXPECT_EQ(status(), QString("Ave #%1 já está no casal #%2.").arg(*female.id).arg(pair));
    // In order: create a pair, a clutch without a pair, open the pair, which sends two events, and
    // create a pair for a bird that has one. The births page is asked for before it is told which
    // pair to show.
    EXPECT_EQ(asked, (std::vector<std::string>{"show pairs", "show pairs", "show births",
                                               "births_for_pair " + std::to_string(pair), "show pairs"}));
}

TEST_F(BirdRecordTest, HealthHistoryOpensWithoutWaitingWithTheBirdsTreatments) {
    BirdData named;
    named.name = "Sol";
    const Bird me = data().full_bird("PT-1", "M", named);
    TreatmentPayload t;
    t.collection_id = species_;
    t.name = "Vitaminas";
    t.treatment_type = "Suplemento";
    t.start_date = "2026-03-01";
    t.bird_id = me.id;
    context_->health_service->create_treatment(t);

    auto w = open(*me.id);
    // The click has to return with the history still open; a dialog that waited for its own
    // closing would hold the test here.
    w->button("health_history")->click();
    EXPECT_EQ(status(), QString("Histórico de saúde aberto para a ave #%1.").arg(*me.id));
    // The history is found among the window's children, so it is closed and freed with the record
    // at the latest.
    auto* history = w->findChild<modules::BirdHealthHistoryDialog*>();
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->findChild<QLabel*>("HealthHistoryCaption")->text(), "Log de tratamentos da ave: PT-1 • Sol");
    ASSERT_EQ(history->model().rowCount(), 1);
    // Just the first three cells are compared: the date, the name and the type given to the
    // treatment above.
    EXPECT_EQ(history->model().row(0).mid(0, 3), (QStringList{"2026-03-01", "Vitaminas", "Suplemento"}));
}

}  // namespace
}  // namespace tavrelin::testing
