#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"

class QWidget;

namespace tavrelin::modules {

// Runs a page's service call; a refusal or failure is shown in an "Erro" box over `parent` (a
// rule's own sentence, never a library's text) and false comes back, leaving the page as it was.
template <class F>
bool call_or_show_error(QWidget* parent, F&& call, const char* logger_name = "ui.pages") {
    try {
        std::forward<F>(call)();
        return true;
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), ui::user_error_text(std::current_exception(), logger_name), parent);
        return false;
    }
}

}  // namespace tavrelin::modules
