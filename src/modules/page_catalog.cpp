/*
 * Ties the page keys to factories, each made from a view type and the controller type that drives
 * it.
 */
#include "modules/page_catalog.h"

#include "modules/geral/geral_controller.h"
#include "modules/dashboard/dashboard_controller.h"
#include "modules/aves/birds_controller.h"
#include "modules/casais/pairs_controller.h"
#include "modules/nascimentos/births_controller.h"
#include "modules/orcamentos/expenses_controller.h"
#include "modules/saude/health_controller.h"
#include "modules/reproducao/reproduction_controller.h"
#include "modules/settings/settings_controller.h"
#include "shared/ui/page_keys.h"

namespace tavrelin::modules {

ui::PageCatalog default_page_catalog() {
    // A new page needs its controller header included above and an entry here under its own key.
    // The view types are named here too, so a controller header has to bring its view along, as
    // reproduction_controller.h does. Nothing in this function touches a service or a widget
    // directly; it only returns the table.
    return ui::PageCatalog{
        {ui::PAGE_GERAL, ui::page_factory<GeralView, GeralController>()},
        {ui::PAGE_DASHBOARD, ui::page_factory<DashboardView, DashboardController>()},
        {ui::PAGE_BIRDS, ui::page_factory<BirdsView, BirdsController>()},
        {ui::PAGE_PAIRS, ui::page_factory<PairsView, PairsController>()},
        {ui::PAGE_BIRTHS, ui::page_factory<BirthsView, BirthsController>()},
        {ui::PAGE_EXPENSES, ui::page_factory<ExpensesView, ExpensesController>()},
        {ui::PAGE_HEALTH, ui::page_factory<HealthView, HealthController>()},
        {ui::PAGE_REPRODUCTION, ui::page_factory<ReproductionView, ReproductionController>()},
        {ui::PAGE_SETTINGS, ui::page_factory<SettingsView, SettingsController>()},
    };
}

}  // namespace tavrelin::modules
