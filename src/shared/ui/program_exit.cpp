/*
 * Keeps one exit handler for the whole process, so the code that ends the program needs no link to
 * whoever installed it.
 */
#include "shared/ui/program_exit.h"

#include <QWidget>
#include <utility>

#include "shared/ui/message_box.h"

namespace tavrelin::ui {

namespace {
std::function<void()>& exit_handler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void set_exit_without_close_sequence(std::function<void()> handler) { exit_handler() = std::move(handler); }

void exit_without_close_sequence() {
    if (exit_handler()) {
        exit_handler()();
        return;
    }
    // With no registered window, or one already destroyed, the call does nothing.
    if (QWidget* window = main_window()) window->hide();
}

}  // namespace tavrelin::ui
