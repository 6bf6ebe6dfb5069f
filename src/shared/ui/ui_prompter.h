#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace tavrelin::ui {

// Every modal question the program puts to the user goes through this one interface, so tests
// can answer in place of the user (tests/ui/support/scripted_prompter.h).
class UiPrompter {
public:
    virtual ~UiPrompter() = default;

    // A modal box with one OK button; `title` is final (any prefix already added).
    virtual void message(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) = 0;
    // A modal yes/no box; true when the answer is yes.
    virtual bool confirm(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) = 0;
    // The one-line text prompt; no value when cancelled.
    virtual std::optional<QString> ask_text(const QString& title, const QString& label, const QString& initial,
                                            QWidget* parent) = 0;
    // File choosers (filters in Qt's "Name (*.a *.b);;Other (*.*)" form); empty when cancelled.
    virtual QString choose_open_file(const QString& title, const QString& start_dir, const QString& filters,
                                     QWidget* parent) = 0;
    virtual QString choose_save_file(const QString& title, const QString& proposed_path, const QString& filters,
                                     QWidget* parent) = 0;
};

// The process's prompter (the Qt one unless replaced).
UiPrompter& prompter();
// Replaces it; nullptr restores the Qt prompter.
void set_prompter(std::shared_ptr<UiPrompter> p);

}  // namespace tavrelin::ui
