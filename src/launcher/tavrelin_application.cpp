/*
 * Wraps Qt's event delivery in a catch-all: the exception is reported while still current, and
 * false tells the caller the event was not handled.
 */
#include "launcher/tavrelin_application.h"

#include <exception>

#include "shared/ui/callback_errors.h"

namespace tavrelin::launcher {

TavrelinApplication::TavrelinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TavrelinApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ui::report_callback_error(std::current_exception());
        return false;
    }
}

}  // namespace tavrelin::launcher
