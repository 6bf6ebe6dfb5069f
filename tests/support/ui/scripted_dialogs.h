#pragma once

#include <QDialog>
#include <QString>
#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace tavrelin::testing {

// Answers the dialogs the program runs through ui::run_dialog in place of the user, in the order
// they come. The widget tests install it for the whole run (install_scripted_dialogs): a dialog
// with no answer waiting fails the test and is cancelled, so no test waits for ever in exec(), and
// an answer still waiting when a test ends fails that test.
class ScriptedDialogs {
public:
    // Answers the next dialog, which must be a T: it is shown, `act` fills it in and closes it as
    // the user would (save, a button, accept or reject); a dialog it leaves open is cancelled.
    // `act` may run the page further; the dialogs that opens take the answers after this one.
    template <class T>
    void answer(std::function<void(T&)> act) {
        answers_.push_back({QString::fromLatin1(T::staticMetaObject.className()),
                            [act = std::move(act)](QDialog& dialog) {
                                T* typed = qobject_cast<T*>(&dialog);
                                if (!typed) return false;
                                act(*typed);
                                return true;
                            }});
    }
    // Cancels the next dialog, which must be a T.
    template <class T>
    void cancel() {
        answer<T>([](T& dialog) { dialog.reject(); });
    }

    // The class of every dialog run since the test began, answered or not.
    const std::vector<QString>& runs() const { return runs_; }
    // The answers not used yet.
    std::size_t pending() const { return answers_.size(); }

    int run(QDialog& dialog);
    // Forgets the runs and drops the answers left; gives how many were left.
    std::size_t reset();

private:
    struct Answer {
        QString expected;
        std::function<bool(QDialog&)> act;
    };
    std::deque<Answer> answers_;
    std::vector<QString> runs_;
};

// The process's scripted dialogs.
ScriptedDialogs& dialogs();
// Makes them the program's dialog runner and checks them at the end of every test.
void install_scripted_dialogs();

}  // namespace tavrelin::testing
