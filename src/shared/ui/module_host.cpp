/*
 * Adds a page view to a one-at-a-time stack when it is first shown and only switches to it
 * afterwards.
 */
#include "shared/ui/module_host.h"

#include <QStackedLayout>

#include "assets/styles/theme.h"

namespace tavrelin::ui {

ModuleHost::ModuleHost(QWidget* master) : QWidget(master), stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("ModuleHost"));
    setAttribute(Qt::WA_StyledBackground, true);
    styles::set_style_class(this, styles::FRAME_STYLE);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setStackingMode(QStackedLayout::StackOne);
}

void ModuleHost::show(QWidget* view) {
    if (!view) return;
    // Adding a view also makes the host its parent, so it is done once per view.
    if (stack_->indexOf(view) < 0) stack_->addWidget(view);
    // Set before the switch, so code that reacts to the view's show event already finds it in
    // current().
    current_ = view;
    view->setAttribute(Qt::WA_StyledBackground, true);
    styles::set_style_class(view, styles::FRAME_STYLE);
    stack_->setCurrentWidget(view);
}

}  // namespace tavrelin::ui
