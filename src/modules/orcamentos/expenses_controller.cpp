#include "modules/orcamentos/expenses_controller.h"

namespace tavrelin::modules {

ExpensesController::ExpensesController(ExpensesView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
