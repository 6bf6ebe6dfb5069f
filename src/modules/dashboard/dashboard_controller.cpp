#include "modules/dashboard/dashboard_controller.h"

namespace tavrelin::modules {

DashboardController::DashboardController(DashboardView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
