#include "shared/ui/dialog_runner.h"

#include <QDialog>

namespace tavrelin::ui {

namespace {
DialogRunner& current() {
    static DialogRunner runner;
    return runner;
}
}  // namespace

int run_dialog(QDialog& dialog) {
    // A copy: the runner may be replaced while a dialog it opened is still running.
    const DialogRunner runner = current();
    return runner ? runner(dialog) : dialog.exec();
}

void set_dialog_runner(DialogRunner runner) { current() = std::move(runner); }

}  // namespace tavrelin::ui
