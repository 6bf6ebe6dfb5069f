#include "modules/saude/health_controller.h"

namespace tavrelin::modules {

HealthController::HealthController(HealthView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
