#pragma once

#include "modules/saude/health_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class HealthController : public ui::PageController {
public:
    HealthController(HealthView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
