#pragma once

#include "modules/casais/pairs_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class PairsController : public ui::PageController {
public:
    PairsController(PairsView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
