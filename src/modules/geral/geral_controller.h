#pragma once

#include "modules/geral/geral_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class GeralController : public ui::PageController {
public:
    GeralController(GeralView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
