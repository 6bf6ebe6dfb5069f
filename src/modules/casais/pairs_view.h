#pragma once

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

class PairsView : public ui::PlaceholderPageView {
    Q_OBJECT
public:
    PairsView(ui::ModuleHost* host, AppContext& context);
};

}  // namespace tavrelin::modules
