#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace tavrelin::ui {

enum class MessageKind { Info, Warning, Error, Confirm };

// "ℹ️ Informação", "⚠️ Atenção", "❌ Erro", "Confirmar ação".
QString message_title_prefix(MessageKind kind);
// The prefix alone for an empty title, else prefix, " — " and the title.
QString compose_message_title(MessageKind kind, const QString& title);
// "info", "error", "warning" or "question" in any letter case; anything else is the question.
QMessageBox::Icon confirm_icon(const QString& name);

// The window the boxes stand over when the caller names none.
void set_main_window(QWidget* window);
QWidget* main_window();

// Modal boxes through the process's prompter; each returns when the user closes it.
void show_info(const QString& title, const QString& message, QWidget* parent = nullptr);
void show_warning(const QString& title, const QString& message, QWidget* parent = nullptr);
void show_error(const QString& title, const QString& message, QWidget* parent = nullptr);
// Yes/no under the "Confirmar ação" prefix; true for yes.
bool ask_confirm(const QString& title, const QString& message, QWidget* parent = nullptr,
                 const QString& icon = QString());

// A box with the caller's own title and no prefix (start-up, update and cloud windows use these).
void show_plain_message(QMessageBox::Icon icon, const QString& title, const QString& message,
                        QWidget* parent = nullptr);

}  // namespace tavrelin::ui
