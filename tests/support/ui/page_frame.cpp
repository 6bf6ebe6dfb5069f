/*
 * Builds a small window with a page host above a status line and shows an empty page in it; window
 * owns the widgets through Qt's parent chain.
 */
#include "support/ui/page_frame.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "shared/ui/module_host.h"
#include "shared/ui/page.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::testing {

PageFrame::PageFrame(AppContext& context, QSize size) : window(std::make_unique<QWidget>()) {
    host = new ui::ModuleHost(window.get());
    status = new ui::StatusBar(window.get());
    auto* column = new QVBoxLayout(window.get());
    // Stretch 1 gives the host all spare height.
    column->addWidget(host, 1);
    column->addWidget(status);
    other = new ui::PageView(host, context);
    window->resize(size);
    window->show();
    host->show(other);
}

}  // namespace tavrelin::testing
