#pragma once

#include "modules/aves/birds_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class BirdsController : public ui::PageController {
public:
    BirdsController(BirdsView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
