/*
 * Tests the queue of scripted answers that stands in for a user when a dialog is run. Answers are
 * queued first and used up one per run, in order, each on the dialog then shown. A run with no
 * answer, or with one for another type, is a test failure and ends as rejected.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include "shared/ui/dialog_runner.h"
#include "support/ui/scripted_dialogs.h"

namespace tavrelin::testing {
namespace {

// The widget tests answer every dialog the program runs through the kit's hook.
TEST(DialogRunnerTest, AnswersRunInOrderOnTheShownDialogAndGiveItsResult) {
    bool shown = false;
    dialogs().answer<QDialog>([&](QDialog& d) {
        shown = d.isVisible();
        d.accept();
    });
    dialogs().answer<QDialog>([](QDialog&) {});  // left open: cancelled
    dialogs().answer<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    QDialog first, second;
    QMessageBox box(QMessageBox::Question, "T", "?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(ui::run_dialog(first), QDialog::Accepted);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ui::run_dialog(second), QDialog::Rejected);
    EXPECT_FALSE(second.isVisible());
    // The return value is not used: which button was clicked is read from the box itself.
    ui::run_dialog(box);
    EXPECT_EQ(box.standardButton(box.clickedButton()), QMessageBox::No);
    EXPECT_EQ(dialogs().runs(), (std::vector<QString>{"QDialog", "QDialog", "QMessageBox"}));
}

TEST(DialogRunnerTest, ADialogNobodyAnswersOrOfAnotherTypeFailsAndIsCancelled) {
    QDialog plain;
    // The failure is part of the expected behaviour, so it is caught here and its text checked
    // instead of failing this test.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(ui::run_dialog(plain), QDialog::Rejected), "a dialog nobody answers");
    bool acted = false;
    dialogs().answer<QMessageBox>([&](QMessageBox&) { acted = true; });
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(ui::run_dialog(plain), QDialog::Rejected), "QMessageBox was expected");
    // The mismatched answer is not run, yet it is taken off the queue, so it cannot spill over
    // into a later dialog.
    EXPECT_FALSE(acted);
    EXPECT_EQ(dialogs().pending(), 0u);
}

}  // namespace
}  // namespace tavrelin::testing
