#pragma once

#include "modules/orcamentos/expenses_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class ExpensesController : public ui::PageController {
public:
    ExpensesController(ExpensesView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
