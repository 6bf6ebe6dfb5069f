#include "modules/orcamentos/expenses_view.h"

namespace tavrelin::modules {

ExpensesView::ExpensesView(ui::ModuleHost* host, AppContext& context)
    : PlaceholderPageView(host, context, QStringLiteral("💰 Finanças")) {
    setObjectName(QStringLiteral("ExpensesView"));
}

}  // namespace tavrelin::modules
