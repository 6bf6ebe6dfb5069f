#pragma once

#include "modules/nascimentos/births_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class BirthsController : public ui::PageController {
public:
    BirthsController(BirthsView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
