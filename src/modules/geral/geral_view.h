#pragma once

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

class GeralView : public ui::PlaceholderPageView {
    Q_OBJECT
public:
    GeralView(ui::ModuleHost* host, AppContext& context);
};

}  // namespace tavrelin::modules
