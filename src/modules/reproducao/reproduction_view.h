#pragma once

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

class ReproductionView : public ui::PlaceholderPageView {
    Q_OBJECT
public:
    ReproductionView(ui::ModuleHost* host, AppContext& context);
};

}  // namespace tavrelin::modules
