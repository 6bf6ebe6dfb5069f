#include "modules/casais/pairs_controller.h"

namespace tavrelin::modules {

PairsController::PairsController(PairsView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
