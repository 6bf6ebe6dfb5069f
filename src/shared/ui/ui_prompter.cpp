/*
 * Keeps the process's prompter in a static made on first use; replacing it lets go of the old one,
 * so don't store the reference.
 */
#include "shared/ui/ui_prompter.h"

#include "shared/ui/qt_ui_prompter.h"

namespace tavrelin::ui {

namespace {
std::shared_ptr<UiPrompter>& current() {
    static std::shared_ptr<UiPrompter> p = std::make_shared<QtUiPrompter>();
    return p;
}
}  // namespace

UiPrompter& prompter() { return *current(); }

void set_prompter(std::shared_ptr<UiPrompter> p) {
    current() = p ? std::move(p) : std::make_shared<QtUiPrompter>();
}

}  // namespace tavrelin::ui
