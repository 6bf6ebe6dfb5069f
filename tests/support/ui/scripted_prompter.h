#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "shared/ui/ui_prompter.h"

namespace tavrelin::testing {

// Answers the program's questions in place of the user and records every box it was shown.
// Unscripted questions get "no", a cancelled prompt and no file.
class ScriptedPrompter final : public ui::UiPrompter {
public:
    enum class Kind { Message, Confirm, Text, OpenFile, SaveFile };
    struct Call {
        Kind kind;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;  // the message, the prompt's label, or a chooser's starting folder or proposed file
        QPointer<QWidget> parent;
        QString filters = {};  // a file chooser's
    };

    void set_next_answer(bool yes) { answers_.push_back(yes); }
    // No value: the user cancels the prompt.
    void set_next_text(std::optional<QString> text) {
        texts_.push_back({!text.has_value(), text.value_or(QString())});
    }
    void set_next_file(QString path) { files_.push_back(std::move(path)); }

    const std::vector<Call>& calls() const { return calls_; }
    const Call& last() const { return calls_.back(); }

    void message(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) override;
    bool confirm(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) override;
    std::optional<QString> ask_text(const QString& title, const QString& label, const QString& initial,
                                    QWidget* parent) override;
    QString choose_open_file(const QString& title, const QString& start_dir, const QString& filters,
                             QWidget* parent) override;
    QString choose_save_file(const QString& title, const QString& proposed_path, const QString& filters,
                             QWidget* parent) override;

private:
    std::vector<Call> calls_;
    std::deque<bool> answers_;
    struct TextAnswer {
        bool cancelled;
        QString text;
    };
    std::deque<TextAnswer> texts_;
    std::deque<QString> files_;
};

// Installs a scripted prompter for the life of a test and puts the Qt one back afterwards.
class ScopedPrompter {
public:
    ScopedPrompter();
    ~ScopedPrompter();
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;
    ScriptedPrompter& operator*() const { return *prompter_; }
    ScriptedPrompter* operator->() const { return prompter_.get(); }

private:
    std::shared_ptr<ScriptedPrompter> prompter_;
};

}  // namespace tavrelin::testing
