/*
 * Installs two process-wide hooks that lead to the log. The terminate handler records the escaped
 * exception, tells the user where a box is possible and aborts; the Qt message handler forwards
 * each toolkit message with its severity. Installing either one replaces the handler set before
 * it.
 */
#include "launcher/exception_hooks.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdlib>
#include <exception>

#include "core/logger.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"

namespace tavrelin::launcher {

namespace {

[[noreturn]] void last_resort() {
    try {
        logging::get("launcher.main")
            ->critical("Exceção não tratada: {}", ui::describe_error(std::current_exception()).log_text());
        logging::flush();
    } catch (...) {
    }
    // A second try block of its own, so that a failure while logging does not cost the user the
    // box, and a failing box still reaches abort().
    try {
        auto* app = QCoreApplication::instance();
        // Widgets may be used only on the application's own thread, so an error that ends a worker
        // thread is logged without a box.
        if (qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread())
            ui::show_plain_message(QMessageBox::Critical, QStringLiteral("Erro inesperado"),
                                   QStringLiteral("Ocorreu um erro inesperado.\n\nFoi criado registo em "
                                                  "data/logs/tavrelin.log."));
    } catch (...) {
    }
    std::abort();
}

void toolkit_message(QtMsgType type, const QMessageLogContext&, const QString& text) {
    using logging::PlatformMessage;
    PlatformMessage kind = PlatformMessage::debug;
    switch (type) {
        case QtDebugMsg: kind = PlatformMessage::debug; break;
        case QtInfoMsg: kind = PlatformMessage::info; break;
        case QtWarningMsg: kind = PlatformMessage::warning; break;
        case QtCriticalMsg: kind = PlatformMessage::critical; break;
        case QtFatalMsg: kind = PlatformMessage::fatal; break;
    }
    logging::platform_message(kind, text.toStdString());
}

}  // namespace

void install_exception_hooks() { std::set_terminate(last_resort); }

void install_toolkit_log_handler() { qInstallMessageHandler(toolkit_message); }

}  // namespace tavrelin::launcher
