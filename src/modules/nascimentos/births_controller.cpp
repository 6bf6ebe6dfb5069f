#include "modules/nascimentos/births_controller.h"

namespace tavrelin::modules {

BirthsController::BirthsController(BirthsView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
