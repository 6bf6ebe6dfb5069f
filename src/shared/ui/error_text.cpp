/*
 * Turns a caught exception into the sentence a user sees and the text a log keeps. describe_error
 * rethrows the exception to sort it by type, and user_error_text logs whatever is not a
 * DomainError before it returns the sentence. The user's sentence carries an exception's own text
 * just for a DomainError.
 */
#include "shared/ui/error_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/domain_error.h"
#include "core/logger.h"

namespace tavrelin::ui {

namespace {
std::string demangled(const std::type_info* type) {
    if (!type) return "desconhecido";
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so it is released with std::free, not delete.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}
}  // namespace

std::string ErrorDescription::log_text() const { return raw_text + " [" + type_name + "]"; }

ErrorDescription describe_error(std::exception_ptr error) {
    ErrorDescription d;
    d.user_text = QStringLiteral("Ocorreu um erro inesperado. Os detalhes ficaram no ficheiro de log.");
    if (!error) {
        d.raw_text = "sem detalhe";
        d.type_name = "desconhecido";
        return d;
    }
    try {
        std::rethrow_exception(error);
    } catch (const DomainError& e) {
        d.is_domain_error = true;
        d.user_text = QString::fromStdString(e.what());
        d.raw_text = e.what();
        d.type_name = demangled(&typeid(e));
    } catch (const std::exception& e) {
        // A std::runtime_error("x") keeps the plain user_text, and log_text gives "x
        // [std::runtime_error]".
        d.raw_text = e.what();
        d.type_name = demangled(&typeid(e));
    } catch (...) {
        d.raw_text = "erro sem descrição";
        // A thrown int, say, has no what(), so its type is the one detail left to record.
        d.type_name = demangled(abi::__cxa_current_exception_type());
    }
    return d;
}

QString user_error_text(std::exception_ptr error, const char* logger_name) {
    const ErrorDescription d = describe_error(error);
    if (!d.is_domain_error) logging::get(logger_name)->error("Falha inesperada: {}", d.log_text());
    return d.user_text;
}

}  // namespace tavrelin::ui
