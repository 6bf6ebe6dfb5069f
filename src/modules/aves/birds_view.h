#pragma once

#include "shared/ui/placeholder_page_view.h"

namespace tavrelin::modules {

class BirdsView : public ui::PlaceholderPageView {
    Q_OBJECT
public:
    BirdsView(ui::ModuleHost* host, AppContext& context);
};

}  // namespace tavrelin::modules
