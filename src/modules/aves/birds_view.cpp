#include "modules/aves/birds_view.h"

namespace tavrelin::modules {

BirdsView::BirdsView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("🐦 Aves")) {
    setObjectName(QStringLiteral("BirdsView"));
}

}  // namespace tavrelin::modules
