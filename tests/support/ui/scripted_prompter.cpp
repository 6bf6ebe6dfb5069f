/*
 * Each question is recorded first, then takes the front of its queue, or a default when that queue
 * is empty. Confirmations, texts and files queue separately, so the order of scripting matters
 * only within one queue. ScopedPrompter makes such a script the program's prompter for as long as
 * it lives.
 */
#include "support/ui/scripted_prompter.h"

namespace tavrelin::testing {

void ScriptedPrompter::message(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) {
    calls_.push_back({Kind::Message, icon, title, text, parent});
}

bool ScriptedPrompter::confirm(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent) {
    calls_.push_back({Kind::Confirm, icon, title, text, parent});
    if (answers_.empty()) return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

std::optional<QString> ScriptedPrompter::ask_text(const QString& title, const QString& label, const QString&,
                                                  QWidget* parent) {
    calls_.push_back({Kind::Text, QMessageBox::NoIcon, title, label, parent});
    if (texts_.empty()) return std::nullopt;
    const TextAnswer answer = texts_.front();
    // A scripted cancellation uses up its place too: no value followed by "Rei" cancels the first
    // prompt and answers the second.
    texts_.pop_front();
    if (answer.cancelled) return std::nullopt;
    return answer.text;
}

QString ScriptedPrompter::choose_open_file(const QString& title, const QString& start_dir, const QString& filters,
                                          QWidget* parent) {
    calls_.push_back({Kind::OpenFile, QMessageBox::NoIcon, title, start_dir, parent, filters});
    if (files_.empty()) return QString();
    QString f = files_.front();
    files_.pop_front();
    return f;
}

QString ScriptedPrompter::choose_save_file(const QString& title, const QString& proposed_path, const QString& filters,
                                          QWidget* parent) {
    calls_.push_back({Kind::SaveFile, QMessageBox::NoIcon, title, proposed_path, parent, filters});
    // The open chooser draws on the same queue, so paths must be queued in the order the two kinds
    // of chooser come.
    if (files_.empty()) return QString();
    QString f = files_.front();
    files_.pop_front();
    return f;
}

ScopedPrompter::ScopedPrompter() : prompter_(std::make_shared<ScriptedPrompter>()) { ui::set_prompter(prompter_); }

// Null is passed rather than the prompter installed before, so scopes do not nest: the end of an
// inner one also ends the outer one's script.
ScopedPrompter::~ScopedPrompter() { ui::set_prompter(nullptr); }

}  // namespace tavrelin::testing
