#include "modules/reproducao/reproduction_view.h"

namespace tavrelin::modules {

ReproductionView::ReproductionView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("🧬 Reprodução")) {
    setObjectName(QStringLiteral("ReproductionView"));
}

}  // namespace tavrelin::modules
