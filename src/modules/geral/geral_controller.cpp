#include "modules/geral/geral_controller.h"

namespace tavrelin::modules {

GeralController::GeralController(GeralView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
