#include "modules/settings/settings_controller.h"

namespace tavrelin::modules {

SettingsController::SettingsController(SettingsView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar) {}

}  // namespace tavrelin::modules
