/*
 * Composes titles and icons for message boxes and passes them to the shared prompter, which does
 * the showing. The info, warning and error calls meet in one helper that derives both from the
 * kind; a confirmation takes its icon from a name, and a plain message keeps the caller's title.
 * All of them fall back on one registered main window when no parent is given.
 */
#include "shared/ui/message_box.h"

#include <QPointer>
#include <QWidget>

#include "shared/ui/ui_prompter.h"

namespace tavrelin::ui {

namespace {
// A function-local static exists from its first use, whatever the initialisation order of other
// sources. QPointer becomes null when the widget is destroyed, so no dangling parent is handed
// out.
QPointer<QWidget>& registered_main_window() {
    static QPointer<QWidget> w;
    return w;
}

// With no parent and no registered window the result is null, and the box is requested without a
// parent.
QWidget* parent_or_main(QWidget* parent) { return parent ? parent : main_window(); }

QMessageBox::Icon icon_of(MessageKind kind) {
    switch (kind) {
        case MessageKind::Info: return QMessageBox::Information;
        case MessageKind::Warning: return QMessageBox::Warning;
        case MessageKind::Error: return QMessageBox::Critical;
        case MessageKind::Confirm: return QMessageBox::Question;
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets compilers
    // warn when a new kind is not handled.
    return QMessageBox::NoIcon;
}

void show_kind(MessageKind kind, const QString& title, const QString& message, QWidget* parent) {
    prompter().message(icon_of(kind), compose_message_title(kind, title), message, parent_or_main(parent));
}
}  // namespace

QString message_title_prefix(MessageKind kind) {
    switch (kind) {
        case MessageKind::Info: return QStringLiteral("ℹ️ Informação");
        case MessageKind::Warning: return QStringLiteral("⚠️ Atenção");
        case MessageKind::Error: return QStringLiteral("❌ Erro");
        case MessageKind::Confirm: return QStringLiteral("Confirmar ação");
    }
    return QString();
}

// For example, Error with "Gravar" gives "❌ Erro — Gravar".
QString compose_message_title(MessageKind kind, const QString& title) {
    const QString prefix = message_title_prefix(kind);
    if (title.isEmpty()) return prefix;
    return prefix + QStringLiteral(" — ") + title;
}

QMessageBox::Icon confirm_icon(const QString& name) {
    const QString n = name.toLower();
    if (n == QLatin1String("info")) return QMessageBox::Information;
    if (n == QLatin1String("error")) return QMessageBox::Critical;
    if (n == QLatin1String("warning")) return QMessageBox::Warning;
    // This also covers ask_confirm's default argument, which matches none of the names above.
    return QMessageBox::Question;
}

// Ownership stays with the caller, and passing null clears the registration.
void set_main_window(QWidget* window) { registered_main_window() = window; }
QWidget* main_window() { return registered_main_window().data(); }

void show_info(const QString& title, const QString& message, QWidget* parent) {
    show_kind(MessageKind::Info, title, message, parent);
}
void show_warning(const QString& title, const QString& message, QWidget* parent) {
    show_kind(MessageKind::Warning, title, message, parent);
}
void show_error(const QString& title, const QString& message, QWidget* parent) {
    show_kind(MessageKind::Error, title, message, parent);
}

bool ask_confirm(const QString& title, const QString& message, QWidget* parent, const QString& icon) {
    // The icon name changes only the icon: a confirmation with "warning" still carries the Confirm
    // prefix in its title.
    return prompter().confirm(confirm_icon(icon), compose_message_title(MessageKind::Confirm, title), message,
                              parent_or_main(parent));
}

void show_plain_message(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent) {
    prompter().message(icon, title, message, parent_or_main(parent));
}

}  // namespace tavrelin::ui
