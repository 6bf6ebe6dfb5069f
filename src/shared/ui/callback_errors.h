#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace tavrelin::ui {

// What happens to an error that escapes a window callback (a click, a key, a timer, an event
// handler run from one): start-up installs the handler that logs it and tells the user.
using CallbackErrorHandler = std::function<void(std::exception_ptr error)>;

// Replaces the handler; an empty one restores the default, which only logs.
void set_callback_error_handler(CallbackErrorHandler handler);
// Hands the error to the handler. Never throws.
void report_callback_error(std::exception_ptr error) noexcept;

// Runs a callback body; whatever it throws goes to the handler and the program goes on.
template <class F>
void run_guarded(F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        report_callback_error(std::current_exception());
    }
}

// A callback that runs `body` guarded, for connecting to signals and timers.
template <class F>
auto guarded(F body) {
    return [body = std::move(body)](auto&&... args) mutable {
        run_guarded([&] { body(std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace tavrelin::ui
