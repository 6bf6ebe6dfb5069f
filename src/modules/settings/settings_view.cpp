#include "modules/settings/settings_view.h"

namespace tavrelin::modules {

SettingsView::SettingsView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("⚙️ Definições")) {
    setObjectName(QStringLiteral("SettingsView"));
}

void SettingsView::set_current_collection_name(const std::optional<QString>& name) { current_collection_name_ = name; }

}  // namespace tavrelin::modules
