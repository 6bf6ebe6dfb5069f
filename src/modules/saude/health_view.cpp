#include "modules/saude/health_view.h"

namespace tavrelin::modules {

HealthView::HealthView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("🩺 Saúde & Tratamentos")) {
    setObjectName(QStringLiteral("HealthView"));
}

}  // namespace tavrelin::modules
