/*
 * Keeps one process-wide handler for errors that escape window callbacks, and writes them to the
 * log while none is installed.
 */
#include "shared/ui/callback_errors.h"

#include "shared/ui/error_text.h"
#include "core/logger.h"

namespace tavrelin::ui {

namespace {
CallbackErrorHandler& handler() {
    static CallbackErrorHandler h;
    return h;
}
}  // namespace

void set_callback_error_handler(CallbackErrorHandler h) { handler() = std::move(h); }

void report_callback_error(std::exception_ptr error) noexcept {
    try {
        if (handler()) {
            // The copy keeps the running handler alive even if it installs another one through
            // set_callback_error_handler.
            const CallbackErrorHandler h = handler();
            h(error);
            return;
        }
        logging::get("ui.callbacks")->error("Erro numa ação da janela: {}", describe_error(error).log_text());
    } catch (...) {
        // The handler's own failure must not reach the event loop.
    }
}

}  // namespace tavrelin::ui
