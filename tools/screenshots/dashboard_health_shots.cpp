// The dashboard and the health page with their dialogs, over health products and treatments in
// several states added to the demo aviary.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <map>
#include <string>

#include "core/app_context.h"
#include "core/clock.h"
#include "modules/saude/health_controller.h"
#include "modules/saude/product_dialog.h"
#include "modules/saude/product_list_dialog.h"
#include "modules/saude/treatment_dialog.h"
#include "services/health_rules.h"
#include "services/health_service.h"
#include "shell/main_window.h"
#include "shot_kit.h"

using namespace tavrelin;

namespace {

// Fills the demo aviary with health products and treatments, then takes pictures of the dashboard,
// the health page and their dialogs. Treatment dates are offsets from the application clock's
// today, so the treatments keep the same states on whatever day the program runs. seed() has to
// run before shoot(), because the product names, the excluded ring and the completed treatment
// that shoot() shows come from it. Modal dialogs are pictured by arranging the grab first and
// calling exec() afterwards.
std::string days_from_today(int days) { return health::add_days(tavrelin::clock().today_ymd(), days); }

// Products are saved first because the treatments below refer to them by name. The birds must
// already exist, since treatments are tied to them through their ring numbers.
void seed(AppContext& context) {
    HealthService& health = *context.health_service;
    struct Product {
        const char* name;
        const char* type;
        const char* dose;
        const char* days;
        const char* frequency;
        const char* notes;
    };
    // The last product has a name and a type but empty dose, days, frequency and notes, so the
    // product list also shows a row with the optional texts blank.
    for (const Product& p : {Product{"Ivermectina", "Desparasitação", "1 gota na nuca", "5", "1x/dia", "Repetir ao fim de 15 dias."},
                             Product{"Vitamina AD3", "Vitamina", "2 gotas / 10 ml de água", "7", "1x/dia", ""},
                             Product{"Enrofloxacina", "Antibiótico", "0,5 ml / L", "10", "2x/dia", "Só com indicação veterinária."},
                             Product{"Banho de sais", "Preventivo", "", "", "", ""}}) {
        HealthProductData d;
        d.name = p.name;
        d.type = p.type;
        d.default_dose = p.dose;
        d.default_duration_days = p.days;
        d.default_frequency = p.frequency;
        d.notes = p.notes;
        health.save_product(d);
    }
    // Maps ring number to bird id for the current collection, so the treatments below can name
    // birds by ring. A bird without a ring is filed under the empty string.
    std::map<std::string, std::int64_t> by_ring;
    for (const Row& b : health.list_birds_for_collection(context.current_collection_id))
        by_ring[b.text("ring_number").value_or("")] = b.integer("id").value_or(0);

    auto individual = [&](const char* ring, const char* name, const char* product, int start, int end,
                          bool scheduled = false) {
        TreatmentPayload p;
        p.name = name;
        // operator[] inserts and returns 0 for an unknown ring, so each ring used below must
        // belong to a bird in the current collection.
        p.bird_id = by_ring[ring];
        p.treatment_type = "Tratamento";
        p.product_name = product;
        p.dose = "Conforme produto";
        p.frequency = "1x/dia";
        p.start_date = days_from_today(start);
        p.end_date = days_from_today(end);
        p.schedule_enabled = scheduled;
        return health.create_treatment(p);
    };
    // Offsets are start and end in days: -2 to 4 is a course that began two days ago and still has
    // four days to run.
    individual("PT-2025-001", "Vitaminas de muda", "Vitamina AD3", -2, 4);
    individual("PT-2025-002", "Antibiótico respiratório", "Enrofloxacina", -1, 8, true);
    // This course ran from 30 to 26 days ago and is then marked "Concluído". shoot() looks up that
    // status for its detail picture, so removing this treatment would lose the image.
    const auto done = individual("PT-2025-003", "Desparasitação de inverno", "Ivermectina", -30, -26);
    health.set_treatment_status(done, "Concluído");
    const auto cancelled = individual("PT-2025-004", "Banho por engano", "Banho de sais", 0, 0);
    health.set_treatment_status(cancelled, "Cancelado");

    TreatmentPayload general;
    // A general treatment carries no bird_id; it names the rings to leave out instead. Its dates,
    // 10 to 14 days ahead, make it one that has not started yet.
    general.mode = "general";
    general.name = "Desparasitação de primavera";
    general.treatment_type = "Desparasitação";
    general.product_name = "Ivermectina";
    general.dose = "1 gota na nuca";
    general.frequency = "1x/dia";
    general.start_date = days_from_today(10);
    general.end_date = days_from_today(14);
    general.exclude_rings = "PT-2025-007";
    health.create_treatment(general);
}

void shoot(ui::MainWindow& w, AppContext& context, const shots::fs::path& out) {
    w.show_module("dashboard");
    shots::settle();
    shots::save(w.grab().toImage(), out, "30_dashboard_page.png");
    auto* page = w.page_view("dashboard");
    // With no page or no scroll area of that name, the picture of the lower half is skipped and
    // the rest of the set still runs.
    if (auto* scroll = page ? page->findChild<QScrollArea*>(QStringLiteral("DashboardScroll")) : nullptr) {
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        shots::settle();
        shots::save(w.grab().toImage(), out, "30_dashboard_page_lists.png");
        bar->setValue(0);
    }
    // The size is kept so that it can be put back after the 1920 by 1080 pictures; the sets that
    // follow use the same window.
    const QSize normal = w.size();
    w.resize(1920, 1080);
    shots::settle(250);
    shots::save(w.grab().toImage(), out, "30_dashboard_page_large.png");

    w.show_module("health");
    shots::settle(250);
    shots::save(w.grab().toImage(), out, "30_health_page_large.png");
    w.resize(normal);
    shots::settle(250);
    shots::save(w.grab().toImage(), out, "30_health_page.png");

    {
        modules::ProductListDialog list(&w, context);
        // The grab is arranged before exec(), because exec() does not return until the dialog has
        // closed and a later call would find nothing to picture.
        shots::grab_next_modal(out, "30_product_list.png");
        list.exec();
        modules::ProductDialog form(&w, context, std::nullopt);
        shots::grab_next_modal(out, "30_product_form.png");
        form.exec();
    }
    {
        modules::TreatmentDialog individual(&w, context, {});
        individual.product_field()->setCurrentText("Vitamina AD3");
        individual.name_field()->setText("Vitaminas de muda");
        shots::grab_next_modal(out, "30_treatment_individual.png");
        individual.exec();
    }
    {
        modules::TreatmentDialogOptions options;
        options.mode = "general";
        modules::TreatmentDialog general(&w, context, options);
        general.name_field()->setText("Desparasitação geral");
        // Setting "text" as a Qt property reaches the field through a plain QWidget pointer, so
        // this code need not know its concrete class.
        general.findChild<QWidget*>("TreatmentExcludeRings")->setProperty("text", "PT-2025-007");
        // The preview is run before the dialog is executed so that its result is already there
        // when the grab happens.
        general.preview();
        shots::grab_next_modal(out, "30_treatment_general_preview.png");
        general.exec();
    }
    // One completed treatment is enough: the loop ends after its first pass, and with no match it
    // takes no picture.
    for (const Row& t : context.health_service->list_treatments(context.health_scope_collection_id, "", "Concluído")) {
        modules::TreatmentDialogOptions options;
        options.initial = context.health_service->get_treatment(t.integer("id").value_or(0));
        options.scope_collection_id = context.health_scope_collection_id;
        options.read_only = true;
        modules::TreatmentDialog detail(&w, context, options);
        shots::grab_next_modal(out, "30_treatment_detail.png");
        detail.exec();
        break;
    }
}

// The call runs during static initialisation, so main() finds this set through shots::all()
// without naming it.
const bool registered = shots::add({30, "dashboard_health", seed, shoot});

}  // namespace
