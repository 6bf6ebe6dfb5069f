#pragma once

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

class DashboardView : public ui::PlaceholderPageView {
    Q_OBJECT
public:
    DashboardView(ui::ModuleHost* host, AppContext& context);
};

}  // namespace tavrelin::modules
