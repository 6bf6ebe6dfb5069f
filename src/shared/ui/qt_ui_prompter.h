#pragma once

#include "shared/ui/ui_prompter.h"

namespace tavrelin::ui {

// The real boxes, with their standard buttons relabelled in Portuguese.
class QtUiPrompter final : public UiPrompter {
public:
    void message(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) override;
    bool confirm(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) override;
    std::optional<QString> ask_text(const QString& title, const QString& label, const QString& initial,
                                    QWidget* parent) override;
    QString choose_open_file(const QString& title, const QString& start_dir, const QString& filters,
                             QWidget* parent) override;
    QString choose_save_file(const QString& title, const QString& proposed_path, const QString& filters,
                             QWidget* parent) override;
};

}  // namespace tavrelin::ui
