#pragma once

#include "modules/reproducao/reproduction_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class ReproductionController : public ui::PageController {
public:
    ReproductionController(ReproductionView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
