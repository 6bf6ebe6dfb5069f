#pragma once

#include <QString>
#include <exception>
#include <string>

namespace tavrelin::ui {

// What an error is, for the user and for the log.
struct ErrorDescription {
    // A rule's own sentence; for any other error a plain sentence, never the library's text.
    QString user_text;
    // The error's own text and its type, for the log and the details of a box.
    std::string raw_text;
    std::string type_name;
    bool is_domain_error = false;

    std::string log_text() const;
};

ErrorDescription describe_error(std::exception_ptr error);

// The sentence an error box shows for an error: a DomainError's own sentence, else a plain one.
// Errors other than DomainError are logged under `logger_name`.
QString user_error_text(std::exception_ptr error, const char* logger_name = "ui.errors");

}  // namespace tavrelin::ui
