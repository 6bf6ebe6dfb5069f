#include "modules/casais/pairs_view.h"

namespace tavrelin::modules {

PairsView::PairsView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("❤️ Casais")) {
    setObjectName(QStringLiteral("PairsView"));
}

}  // namespace tavrelin::modules
