// The birds page and its windows over the demo aviary: the page (both tabs, normal and large),
// the bird form with its species suggestions, a bird's record, its pedigree and health history.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/app_context.h"
#include "modules/aves/bird_form_dialog.h"
#include "modules/aves/bird_health_history_dialog.h"
#include "modules/aves/bird_record_window.h"
#include "modules/aves/birds_view.h"
#include "modules/aves/pedigree_window.h"
#include "modules/aves/species_autocomplete.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/health_service.h"
#include "services/pair_service.h"
#include "services/treatment_payload.h"
#include "shell/main_window.h"
#include "shared/ui/window_state_store.h"
#include "shot_kit.h"

using namespace tavrelin;
namespace fs = std::filesystem;

namespace {

// Both ids are filled by seed() and read by shoot(), so seed() has to run first on the same data.
std::optional<std::int64_t> g_record_bird;   // the bird whose record the shots open
std::optional<std::int64_t> g_breeder_bird;  // one with a pair and a clutch

// A drawn photo in the photos folder, so the record shows a preview.
std::string demo_photo(const fs::path& photos) {
    fs::create_directories(photos);
    QImage image(720, 480, QImage::Format_RGB32);
    QPainter p(&image);
    // A QImage of a given size starts with undefined pixels, so the background has to cover the
    // whole rectangle before anything else is drawn.
    p.fillRect(image.rect(), QColor("#cfe8f5"));
    p.setBrush(QColor("#f2c230"));
    p.setPen(Qt::NoPen);
    // Centre and radii: the body spans x 190 to 530 and the head x 420 to 580, so they overlap
    // into one shape. The beak starts at x 570, just inside the head's edge.
    p.drawEllipse(QPoint(360, 260), 170, 120);
    p.drawEllipse(QPoint(500, 170), 80, 70);
    p.setBrush(QColor("#e07b1f"));
    p.drawPolygon(QPolygon({QPoint(570, 160), QPoint(630, 175), QPoint(570, 190)}));
    p.setBrush(QColor("#222222"));
    p.drawEllipse(QPoint(520, 150), 10, 10);
    // Ends painting before the image is saved; the painter would otherwise stay active on it until
    // the function returns.
    p.end();
    const fs::path file = photos / "mirra.png";
    image.save(QString::fromStdString(file.string()));
    return file.string();
}

// Builds a family from the oldest down, because a bird refers to its parents by id and the ids
// exist only once create_bird() has returned. Rubi and Pérola are the parents of Cobre, Rubi is
// also the father of Canela, and Cobre and Canela are the parents of Mirra and Alfazema, so the
// pedigree has three generations to show.
void seed(AppContext& ctx) {
    const BirdService& birds = *ctx.bird_service;
    const Bird rubi = birds.create_bird(shots::demo_bird("Rubi", "PT-2023-101", "M", "Amarelo intenso", "2023-03-02", "B2"));
    const Bird perola = birds.create_bird(shots::demo_bird("Pérola", "PT-2023-102", "F", "Branco dominante", "2023-03-10", "B2"));
    BirdData cobre = shots::demo_bird("Cobre", "PT-2024-103", "M", "Canela", "2024-04-05", "B2");
    cobre.father_bird_id = rubi.id;
    cobre.mother_bird_id = perola.id;
    const Bird father = birds.create_bird(cobre);
    g_breeder_bird = father.id;
    BirdData canela = shots::demo_bird("Canela", "PT-2024-104", "F", "Ágata", "2024-04-20", "B2");
    canela.father_bird_id = rubi.id;
    canela.origin = "Criada";
    const Bird mother = birds.create_bird(canela);
    PairData pair;
    pair.male_bird_id = father.id;
    pair.female_bird_id = mother.id;
    pair.start_date = "2025-02-01";
    pair.cage_no = "B2";
    const Pair p = ctx.pair_service->create_pair(pair);
    ClutchData clutch;
    clutch.pair_id = p.id;
    clutch.lay_date = "2025-03-01";
    clutch.is_closed = true;
    clutch.eggs.resize(8);
    // The same ring number is given to Mirra below, whose date is eighteen days after the lay
    // date, so the clutch and the bird tell one story. Six of the eight eggs keep their default
    // state.
    clutch.eggs[0].ring_number = "PT-2025-105";
    clutch.eggs[0].egg_status = "Fecundado";
    clutch.eggs[1].egg_status = "Não fecundado";
    ctx.clutch_service->create_clutch(clutch);

    BirdData mirra = shots::demo_bird("Mirra", "PT-2025-105", "F", "Isabel", "2025-03-19", "B2");
    mirra.father_bird_id = father.id;
    mirra.mother_bird_id = mother.id;
    mirra.status = "Reservada";
    mirra.cites_name = "Serinus canaria domestica";
    mirra.notes = "Boa cantora; reservada para a exposição.";
    mirra.photo_original = demo_photo(ctx.db->db_path().parent_path() / "photos");
    // The thumbnail field points at the full picture; no smaller copy is made.
    mirra.photo_thumb = mirra.photo_original;
    const Bird chick = birds.create_bird(mirra);
    BirdData sister = shots::demo_bird("Alfazema", "PT-2025-106", "F", "Isabel", "2025-03-19", "B2");
    sister.father_bird_id = father.id;
    sister.mother_bird_id = mother.id;
    birds.create_bird(sister);
    g_record_bird = chick.id;

    // shoot() opens row 0 of the archived model, so the seed has to leave at least one bird there.
    // Jade is sold and Bruma is dead.
    BirdData sold = shots::demo_bird("Jade", "PT-2024-110", "M", "Verde", "2024-05-01", "B2");
    sold.status = "Vendida";
    sold.sale_price = "120";
    sold.sale_date = "2025-09-14";
    birds.create_bird(sold);
    BirdData dead = shots::demo_bird("Bruma", "PT-2022-090", "F", "Cinza", "2022-04-11", "B2");
    dead.status = "Falecida";
    birds.create_bird(dead);
    // Without name, ring or date, and with sex "U", this bird shows how the page looks when most
    // columns are blank.
    BirdData bought = shots::demo_bird("", "", "U", "Vermelho", "", "B2");
    bought.origin = "Comprada";
    bought.purchase_price = "35";
    bought.purchase_date = "2025-10-02";
    birds.create_bird(bought);

    TreatmentPayload t;
    t.collection_id = ctx.current_collection_id;
    t.name = "Vitaminas de muda";
    t.treatment_type = "Suplemento";
    t.product_name = "Multivitamínico";
    t.start_date = "2025-09-01";
    t.end_date = "2025-09-10";
    // Tied to the bird whose record is opened, so that her health history has an entry to show.
    t.bird_id = chick.id;
    t.notes = "Na água de bebida";
    ctx.health_service->create_treatment(t);

    // The record windows at their own default sizes rather than the small offscreen screen.
    const ui::WindowStateStore store(ctx.db->db_path().parent_path() / ui::WindowStateStore::FILE_NAME);
    // Has to be written before the windows are first opened. The geometry reads width x height + x
    // + y, so the record window is 1340 by 860 at the top left.
    store.store("bird_details_dialog", {{"state", "normal"}, {"geometry", "1340x860+0+0"}});
    store.store("genealogy_dialog", {{"state", "normal"}, {"geometry", "1080x640+0+0"}});
}

// Runs `then` on the next modal window of type T once it is up.
template <class T>
void when_modal(std::function<void(T*)> then) {
    // Has to be called before the action that opens the window: a modal window holds its caller
    // until it closes, and the timer keeps firing inside the window's own event loop.
    auto* poll = new QTimer;
    poll->setInterval(40);
    QObject::connect(poll, &QTimer::timeout, [poll, then] {
        // The cast gives null both when no modal window is up and when it is of another type, so
        // polling simply goes on past other dialogs.
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal) return;
        // Stopped before the delay below; otherwise the next tick, 40 ms later, would find the
        // same window and run the callback again.
        poll->stop();
        poll->deleteLater();
        // Gives the window 200 ms to lay itself out and paint. With the window as context, the
        // call is dropped if it is destroyed in the meantime.
        QTimer::singleShot(200, modal, [modal, then] { then(modal); });
    });
    poll->start();
}

void shoot(ui::MainWindow& w, AppContext&, const fs::path& out) {
    w.show_module("birds");
    shots::settle(300);
    auto* page = static_cast<modules::BirdsView*>(w.page_view("birds"));
    shots::save(w.grab().toImage(), out, "10_birds_page.png");
        page->select_bird(page->model("archived").row(0).id, "archived");
    shots::settle();
    shots::save(w.grab().toImage(), out, "10_birds_page_archive.png");
    // Back to the first tab, so that the large picture shows the same list as the first one.
    page->findChild<QTabWidget*>(QStringLiteral("birds_tabs"))->setCurrentIndex(0);

    const QSize normal = w.size();
    // Leaves any maximised state so that the resize takes effect; the size noted above is put back
    // after the picture.
    w.showNormal();
    w.resize(1920, 1080);
    shots::settle(300);
    shots::save(w.grab().toImage(), out, "10_birds_page_large.png");
    w.resize(normal);
    shots::settle();

    // The new-bird form with the species suggestions open.
    when_modal<modules::BirdFormDialog>([out](modules::BirdFormDialog* form) {
        QLineEdit* entry = form->species_field()->line_edit();
        entry->setFocus();
        entry->setText("agapornis");
        shots::settle(200);
        shots::save(shots::with_title(form), out, "10_bird_form_suggestions.png");
        // Closes the form without saving, which lets the click() below return.
        form->reject();
    });
    page->findChild<QPushButton*>(QStringLiteral("new_bird"))->click();

    // A bird's record, its pedigree and its health history.
    page->select_bird(g_record_bird.value_or(0), "active");
    // The steps nest because each window blocks the one that opened it: record, then pedigree,
    // then health history, then the edit form, and last the record again on another bird. Each
    // callback is armed just before its window opens and must close it, or the chain stops there.
    when_modal<modules::BirdDetailsDialog>([out](modules::BirdDetailsDialog* record) {
        shots::save(shots::with_title(record), out, "10_bird_record.png");
        when_modal<modules::GenealogyDialog>([out](modules::GenealogyDialog* pedigree) {
            shots::save(shots::with_title(pedigree), out, "10_bird_pedigree.png");
            pedigree->reject();
        });
        record->open_genealogy();
        when_modal<modules::BirdHealthHistoryDialog>([out, record](modules::BirdHealthHistoryDialog* history) {
            shots::save(shots::with_title(history), out, "10_bird_health_history.png");
            history->reject();
            when_modal<modules::BirdFormDialog>([out](modules::BirdFormDialog* form) {
                shots::save(shots::with_title(form), out, "10_bird_form_edit.png");
                form->reject();
            });
            // Runs from the record's own loop after the history has closed. edit() comes back once
            // the form armed above has been pictured and rejected, and only then does the record
            // move on to the breeder, which has the pair and the clutch.
            QTimer::singleShot(100, record, [record, out] {
                record->edit();
                record->move_to(g_breeder_bird);
                shots::settle();
                shots::save(shots::with_title(record), out, "10_bird_record_breeder.png");
                record->reject();
            });
        });
        record->open_health_history();
    });
    page->findChild<QPushButton*>(QStringLiteral("bird_details"))->click();
    shots::settle();
}

// Initialising this constant registers the shots when the program starts, so nothing has to call
// this code by name. The 10 matches the prefix of the picture names.
const bool registered = shots::add({10, "birds", seed, shoot});

}  // namespace
