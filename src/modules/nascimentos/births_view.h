#pragma once

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

class BirthsView : public ui::PlaceholderPageView {
    Q_OBJECT
public:
    BirthsView(ui::ModuleHost* host, AppContext& context);
};

}  // namespace tavrelin::modules
