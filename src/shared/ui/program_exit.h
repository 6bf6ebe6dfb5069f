#pragma once

#include <functional>

namespace tavrelin::ui {

// How the program ends after a restore: the main window goes at once, without the close
// sequence (no backup, clean-ups or cloud export, which would work on the restored file), while
// the crash marker is still marked closed and the lock released. The launcher installs the way;
// without one the main window is only hidden.
void set_exit_without_close_sequence(std::function<void()> handler);
void exit_without_close_sequence();

}  // namespace tavrelin::ui
