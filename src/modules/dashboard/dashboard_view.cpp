#include "modules/dashboard/dashboard_view.h"

namespace tavrelin::modules {

DashboardView::DashboardView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("📊 Dashboard")) {
    setObjectName(QStringLiteral("DashboardView"));
}

}  // namespace tavrelin::modules
