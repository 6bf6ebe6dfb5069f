#pragma once

#include "modules/settings/settings_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class SettingsController : public ui::PageController {
public:
    SettingsController(SettingsView& view, AppContext& context, ui::StatusBar& statusbar);
};

}  // namespace tavrelin::modules
