#pragma once

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

class HealthView : public ui::PlaceholderPageView {
    Q_OBJECT
public:
    HealthView(ui::ModuleHost* host, AppContext& context);
};

}  // namespace tavrelin::modules
