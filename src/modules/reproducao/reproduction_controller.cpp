#include "modules/reproducao/reproduction_controller.h"

namespace tavrelin::modules {

ReproductionController::ReproductionController(ReproductionView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
