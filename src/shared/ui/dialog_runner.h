#pragma once

#include <functional>

class QDialog;

namespace tavrelin::ui {

// Every page runs its modal dialogs (forms, record windows, lists) through this one hook and reads
// the dialog's own state afterwards, so a test answers any dialog of any page the same way: it
// installs a runner that fills the dialog and closes it, where the program would wait in exec().
// The runner gives the dialog's result code (QDialog::Accepted or Rejected, or the box's button).
using DialogRunner = std::function<int(QDialog& dialog)>;

// Runs `dialog` through the process's runner (exec() unless replaced).
int run_dialog(QDialog& dialog);
// Replaces the runner; an empty one restores exec().
void set_dialog_runner(DialogRunner runner);

}  // namespace tavrelin::ui
