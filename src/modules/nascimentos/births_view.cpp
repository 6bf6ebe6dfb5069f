#include "modules/nascimentos/births_view.h"

namespace tavrelin::modules {

BirthsView::BirthsView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("🥚 Posturas / Filhos")) {
    setObjectName(QStringLiteral("BirthsView"));
}

}  // namespace tavrelin::modules
