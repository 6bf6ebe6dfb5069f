#pragma once

#include <QSize>
#include <QWidget>
#include <memory>

namespace tavrelin {
struct AppContext;
namespace ui {
class ModuleHost;
class PageView;
class StatusBar;
}  // namespace ui
}  // namespace tavrelin

namespace tavrelin::testing {

// A shown window laid out as the main window holds its pages: the module host over the status
// line, with an empty page on show, so a page under test can be hidden and shown again.
struct PageFrame {
    explicit PageFrame(AppContext& context, QSize size = QSize(1180, 760));

    std::unique_ptr<QWidget> window;
    ui::ModuleHost* host = nullptr;
    ui::StatusBar* status = nullptr;
    ui::PageView* other = nullptr;
};

}  // namespace tavrelin::testing
