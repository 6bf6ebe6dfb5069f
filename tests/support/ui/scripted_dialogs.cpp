#include "support/ui/scripted_dialogs.h"

#include <gtest/gtest.h>

#include "shared/ui/dialog_runner.h"

namespace tavrelin::testing {

int ScriptedDialogs::run(QDialog& dialog) {
    const QString name = QString::fromLatin1(dialog.metaObject()->className());
    runs_.push_back(name);
    dialog.setResult(0);
    if (answers_.empty()) {
        ADD_FAILURE() << "a dialog nobody answers: " << name.toStdString() << " \""
                      << dialog.windowTitle().toStdString() << "\"";
        dialog.reject();
        return dialog.result();
    }
    const Answer next = std::move(answers_.front());
    answers_.pop_front();
    dialog.show();
    if (!next.act(dialog))
        ADD_FAILURE() << "the dialog " << next.expected.toStdString() << " was expected, "
                      << name.toStdString() << " came";
    if (dialog.isVisible()) dialog.reject();
    return dialog.result();
}

std::size_t ScriptedDialogs::reset() {
    const std::size_t left = answers_.size();
    answers_.clear();
    runs_.clear();
    return left;
}

ScriptedDialogs& dialogs() {
    static ScriptedDialogs scripted;
    return scripted;
}

namespace {

// Fails a test that leaves answers unused (a dialog it waited for never came) and starts the next
// one with none.
class DialogCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { dialogs().reset(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (const std::size_t left = dialogs().reset())
            ADD_FAILURE() << left << " dialog answer(s) left unused: the dialog never came";
    }
};

}  // namespace

void install_scripted_dialogs() {
    ui::set_dialog_runner([](QDialog& dialog) { return dialogs().run(dialog); });
    // Appended after the result printer, so it checks before the printer writes the verdict.
    ::testing::UnitTest::GetInstance()->listeners().Append(new DialogCheck);
}

}  // namespace tavrelin::testing
