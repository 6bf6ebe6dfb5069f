#include "shared/ui/page.h"

#include "assets/styles/theme.h"
#include "shared/ui/module_host.h"

namespace tavrelin::ui {

PageView::PageView(ModuleHost* host, AppContext& context) : QFrame(host), context_(context) {
    setAttribute(Qt::WA_StyledBackground, true);
    styles::set_style_class(this, styles::FRAME_STYLE);
    // Built pages wait hidden until the host shows them.
    hide();
}

PageController::PageController(PageView& view, AppContext& context, StatusBar& statusbar)
    : view_(view), context_(context), statusbar_(statusbar) {}

PageController::~PageController() = default;

}  // namespace tavrelin::ui
