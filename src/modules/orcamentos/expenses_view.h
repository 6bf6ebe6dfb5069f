#pragma once

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

class ExpensesView : public ui::PlaceholderPageView {
    Q_OBJECT
public:
    ExpensesView(ui::ModuleHost* host, AppContext& context);
};

}  // namespace tavrelin::modules
