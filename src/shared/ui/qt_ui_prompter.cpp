/*
 * Shows each prompt as a modal Qt dialog, so a call returns only once the user has answered or
 * dismissed it. The captions of the message, confirmation and text buttons are set here and do not
 * depend on Qt's translations. Dismissal has its own result for each kind of question: false for a
 * confirmation, no value for a text and an empty string for a file.
 */
#include "shared/ui/qt_ui_prompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include "shared/ui/window_fit.h"

namespace tavrelin::ui {

void QtUiPrompter::message(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

bool QtUiPrompter::confirm(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) {
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("ConfirmBox"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Não"));
    // Enter answers yes, while Escape or closing the box answers no.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Accepting an empty field returns an empty string, which callers must tell apart from the missing
// value of a cancelled dialog.
std::optional<QString> QtUiPrompter::ask_text(const QString& title, const QString& label, const QString& initial,
                                              QWidget* parent) {
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("TextPrompt"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(initial);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancelar"));
    // The dialog sizes itself from its content, so the field carries the title's width.
    keep_title_whole(&dialog);
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        const QMargins m = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
        // The field lies inside the layout's margins, so they come off the dialog's width: a
        // minimum of 400 with 10 on each side leaves 380. Without a layout the margins count as
        // zero.
        field->setMinimumWidth(dialog.minimumWidth() - m.left() - m.right());
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

QString QtUiPrompter::choose_open_file(const QString& title, const QString& start_dir, const QString& filters,
                                       QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, title, start_dir, filters);
}

QString QtUiPrompter::choose_save_file(const QString& title, const QString& proposed_path, const QString& filters,
                                       QWidget* parent) {
    // The chosen file need not exist; by default Qt itself asks before an existing one is accepted
    // for overwriting.
    return QFileDialog::getSaveFileName(parent, title, proposed_path, filters);
}

}  // namespace tavrelin::ui
