#pragma once

#include "modules/dashboard/dashboard_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class DashboardController : public ui::PageController {
public:
    DashboardController(DashboardView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
