#include "modules/geral/geral_view.h"

namespace tavrelin::modules {

GeralView::GeralView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("Geral")) {
    setObjectName(QStringLiteral("GeralView"));
}

}  // namespace tavrelin::modules
