// The pairs and clutches screens: the pairs page, the pair form and termination dialog, the pair
// record, the clutch editor and the clutches page, over clutches in every state of the list.

#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <chrono>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/clock.h"
#include "modules/casais/pair_record_window.h"
#include "modules/casais/pair_termination_dialog.h"
#include "modules/casais/pairs_view.h"
#include "modules/nascimentos/births_view.h"
#include "modules/nascimentos/clutch_form_dialog.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shared/validation/validation.h"
#include "shell/main_window.h"
#include "shot_kit.h"
#include "shared/ui/window_fit.h"

using namespace tavrelin;

namespace {

// Today plus a number of days, as the breeder's dates are written.
std::string day(int offset) {
    // Going through sys_days makes the offset count calendar days across month and year ends,
    // which year_month_day cannot do itself. From 2 March, an offset of -5 gives 25 February in a
    // common year.
    const auto today = std::chrono::sys_days(tavrelin::clock().today_ymd());
    return validation::format_iso_date(std::chrono::year_month_day(today + std::chrono::days(offset)));
}

// Takes the first match of a search by ring. The bird must exist, since neither the list nor the
// id is checked before use.
std::int64_t find_bird(AppContext& c, const std::string& ring) { return *c.bird_service->list_birds(ring).front().id; }

// The birth date is fixed, unlike the pair and clutch dates, which move with today.
std::int64_t add_bird(AppContext& c, const std::string& name, const std::string& ring, const std::string& sex,
                      const std::string& mutation) {
    return *c.bird_service->create_bird(shots::demo_bird(name, ring, sex, mutation, "2025-05-02", "")).id;
}

// Returns the new pair's id so that calls can be nested straight into add_clutch. The start date
// is always 60 days before today.
std::int64_t add_pair(AppContext& c, std::int64_t male, std::int64_t female, const std::string& cage,
                      const std::string& notes) {
    PairData d;
    d.male_bird_id = male;
    d.female_bird_id = female;
    d.start_date = day(-60);
    d.cage_no = cage;
    d.notes = notes;
    return *c.pair_service->create_pair(d).id;
}

// Builds one egg from the number of days since it was laid. A hatch date also marks the egg
// "Fecundado"; without one the egg status stays empty. So laid(18) is an undecided egg of unknown
// sex, while laid(26, day(-8), "", "Nasceu", "M") is a male chick hatched eight days ago and not
// yet ringed.
ClutchEggData laid(int days_ago, const std::string& hatch = "", const std::string& ring = "",
                   const std::string& bird_status = "", const std::string& sex = "U") {
    ClutchEggData e;
    e.lay_date = day(-days_ago);
    e.hatch_date = hatch;
    e.ring_number = ring;
    e.bird_status = bird_status;
    e.egg_status = hatch.empty() ? "" : "Fecundado";
    e.sex = sex;
    return e;
}

// The clutch has its own lay date, separate from those of its eggs. Callers pass the age of the
// oldest egg, as with 18 for eggs laid 18, 18 and 17 days ago.
std::int64_t add_clutch(AppContext& c, std::int64_t pair_id, const std::string& reg, int laid_days_ago,
                        std::vector<ClutchEggData> eggs) {
    ClutchData d;
    d.pair_id = pair_id;
    d.reg_number = reg;
    d.viveiro_no = "V1";
    d.lay_date = day(-laid_days_ago);
    d.eggs = std::move(eggs);
    return *c.clutch_service->create_clutch(d).id;
}

// seed() stores these ids and shoot() opens the pair record and the clutch editor with them. They
// stay 0 until seed() has run, so both must run in the same process and in that order.
std::int64_t g_record_pair = 0;
std::int64_t g_editor_clutch = 0;

// Builds on the birds of the demo aviary, found by ring, and adds five more so that each of the
// six pairs has two birds of its own. All dates are relative to today, which keeps every clutch in
// its intended state on any run date.
void seed(AppContext& c) {
    const std::int64_t sol = find_bird(c, "PT-2025-001"), lua = find_bird(c, "PT-2025-002");
    const std::int64_t trigo = find_bird(c, "PT-2025-003"), mel = find_bird(c, "PT-2025-004");
    const std::int64_t faisca = find_bird(c, "PT-2025-006"), brisa = find_bird(c, "PT-2025-005");
    const std::int64_t cacau = find_bird(c, "PT-2024-011");
    const std::int64_t rubi = add_bird(c, "Rubi", "PT-2025-012", "M", "Vermelho intenso");
    const std::int64_t jade = add_bird(c, "Jade", "PT-2025-013", "F", "Verde");
    const std::int64_t onix = add_bird(c, "Ónix", "PT-2024-020", "M", "Negro");
    const std::int64_t neve = add_bird(c, "Neve", "PT-2024-021", "F", "Branco recessivo");
    const std::int64_t aurora = add_bird(c, "Aurora", "PT-2025-014", "F", "Amarelo mosaico");

    // Hatching today; late by two days; candling due; a chick to ring and one due in five days; in progress.
    add_clutch(c, add_pair(c, sol, lua, "A1", "Linha amarela"), "R-101", 18, {laid(18), laid(18), laid(17)});
    add_clutch(c, add_pair(c, trigo, mel, "A2", ""), "R-102", 20, {laid(20), laid(20)});
    add_clutch(c, add_pair(c, faisca, brisa, "A3", "Primeira época"), "R-103", 5, {laid(5), laid(5), laid(4)});
    g_record_pair = add_pair(c, rubi, jade, "B1", "Casal forte");
    // The two hatched eggs took 26 - 8 = 18 days. By the same count the egg laid 13 days ago has
    // five days left. One chick has no ring yet and the other already has one, so the editor shows
    // both cases.
    g_editor_clutch = add_clutch(c, g_record_pair, "R-104", 26,
                                 {laid(26, day(-8), "", "Nasceu", "M"), laid(26, day(-8), "PT-2026-301", "Retido", "F"),
                                  laid(13), laid(26)});
    // laid() cannot produce an egg that failed, so the saved clutch is read back, changed and
    // stored again. Starting from the stored clutch keeps its other values in the update.
    ClutchData with_empty_egg = ClutchData::from_clutch(*c.clutch_service->get_clutch(g_editor_clutch));
    // Index 3 is the fourth egg in the list above, the second of those laid 26 days ago without
    // hatching. Reordering that list means changing this index.
    with_empty_egg.eggs[3].egg_status = "Não fecundado";
    c.clutch_service->update_clutch(g_editor_clutch, with_empty_egg);
    add_clutch(c, add_pair(c, cacau, aurora, "B2", ""), "R-105", 9, {laid(9), laid(9), laid(8), laid(8)});

    // A pair of last season, ended, whose clutch was closed with its chicks made.
    const std::int64_t old_pair = add_pair(c, onix, neve, "C1", "Época 2025");
    // Two eggs hatched 90 - 72 = 18 days after laying and have ringed chicks; the third never got
    // a hatch date.
    const std::int64_t old_clutch = add_clutch(
        c, old_pair, "R-090", 90,
        {laid(90, day(-72), "PT-2025-201", "Nasceu", "M"), laid(90, day(-72), "PT-2025-202", "Nasceu", "F"), laid(89)});
    // An earlier clutch of the record's pair, closed, so its figures and timeline have history.
    c.clutch_service->close_clutch(old_clutch);
    // The pair is ended after its clutch has been closed, with an end date 30 days ago that falls
    // well after the hatching.
    c.pair_service->terminate_pair(old_pair, day(-30), "C7", "C8");
}

// Walks through the pairs page, its dialogs and the clutches page in one window. Sizes and the
// selected clutch tab are put back because later sets use the same window.
void shoot(ui::MainWindow& w, AppContext& c, const shots::fs::path& out) {
    w.show_module("pairs");
    shots::settle();
    auto* pairs_table = w.findChild<QTableView*>(QStringLiteral("pairs_table"));
    if (pairs_table) pairs_table->selectRow(2);
    shots::settle();
    shots::save(w.grab().toImage(), out, "20_pairs_page.png");
    // The click changes which pairs are listed, so the normal picture above has to be taken before
    // it.
    w.findChild<QPushButton*>(QStringLiteral("btn_show_all"))->click();
    const QSize normal = w.size();
    w.resize(1920, 1080);
    shots::settle();
    shots::save(w.grab().toImage(), out, "21_pairs_page_all_1920.png");
    w.resize(normal);
    shots::settle();

    // Has to precede the click, which opens the form.
    shots::grab_next_modal(out, "22_pair_form.png");
    w.findChild<QPushButton*>(QStringLiteral("btn_new_pair"))->click();
    shots::settle();

    // Shown with show() instead of exec(), so the code runs on and can grab the dialog directly.
    // WA_DeleteOnClose makes it delete itself when closed, which is why it is created with new and
    // must not be used after that.
    auto* terminate = new modules::PairTerminateDialog(&w, QStringLiteral("Rubi [PT-2025-012]"),
                                                       QStringLiteral("Jade [PT-2025-013]"), QStringLiteral("B1"),
                                                       QStringLiteral("B1"));
    terminate->setAttribute(Qt::WA_DeleteOnClose);
    terminate->show();
    shots::grab_window(terminate, out, "23_pair_termination.png");

    // The record is opened on the pair with a half-hatched clutch. The lookup is dereferenced
    // unchecked and relies on the id stored by seed().
    auto* record = new modules::PairDetailsDialog(&w, c, *c.pair_service->get_pair(g_record_pair), w.statusbar());
    record->setAttribute(Qt::WA_DeleteOnClose);
    record->showNormal();
    // The wanted 1360 by 880 is fitted to the space available on the screen, so the picture can
    // come out smaller on a small one.
    record->resize(ui::fit_size(QSize(1360, 880), ui::usable_client_size(ui::available_area(record))));
    shots::grab_window(record, out, "24_pair_record.png");

    // The list of pairs to choose from holds just the pair that owns the clutch being edited.
    auto* editor = new modules::ClutchFormDialog(&w, QStringLiteral("Editar Postura"),
                                                 {*c.pair_service->get_pair(g_record_pair)},
                                                 modules::editor_initial_for(*c.clutch_service->get_clutch(g_editor_clutch)),
                                                 *c.clutch_service);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->showNormal();
    editor->resize(ui::fit_size(QSize(1260, 860), ui::usable_client_size(ui::available_area(editor))));
    shots::grab_window(editor, out, "25_clutch_editor.png");

    w.show_module("births");
    shots::settle();
    shots::save(w.grab().toImage(), out, "26_clutches_page.png");
    w.resize(1920, 1080);
    shots::settle();
    shots::save(w.grab().toImage(), out, "27_clutches_page_1920.png");
    if (auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("clutch_tabs"))) tabs->setCurrentIndex(1);
    shots::settle();
    shots::save(w.grab().toImage(), out, "28_clutches_history_1920.png");
    // Returns to the first tab so that the history is not what the next visitor of this page sees.
    if (auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("clutch_tabs"))) tabs->setCurrentIndex(0);
    w.resize(normal);
    shots::settle();
}

const bool registered = shots::add({20, "pairs", seed, shoot});

}  // namespace
