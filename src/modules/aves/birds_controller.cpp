#include "modules/aves/birds_controller.h"

namespace tavrelin::modules {

BirdsController::BirdsController(BirdsView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
