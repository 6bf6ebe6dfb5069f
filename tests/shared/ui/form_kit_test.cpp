/*
 * Tests the building blocks of the record forms: shell, grid rows, button bar, shortcuts and
 * scrollable body. The fixture puts together a small form whose callbacks add a word to a shared
 * list, so tests can check both which action ran and in what order. The callbacks record and do
 * nothing else, which is why the dialog stays open after a save or a cancel.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "shared/ui/form_kit.h"
#include "support/ui/ui_test.h"

namespace tavrelin::ui {
namespace {

// A small record form built the way the real ones are.
class FormKitTest : public testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        dialog.setWindowTitle(QStringLiteral("Ave"));
        const DialogShell shell = create_dialog_shell(&dialog, QStringLiteral("Nova ave"), subtitle);
        QGridLayout* grid = configure_form_grid(shell.body);
        name = new QLineEdit(QStringLiteral("Kiko"), shell.body);
        sex = new QComboBox(shell.body);
        sex->addItems({QStringLiteral("Macho"), QStringLiteral("Fêmea")});
        add_form_row(grid, 0, QStringLiteral("Nome"), name);
        add_form_row(grid, 1, QStringLiteral("Sexo"), sex);
        QWidget* bar = create_button_bar(shell.body);
        buttons = add_action_buttons(
            bar, [this] { events << QStringLiteral("save"); }, [this] { events << QStringLiteral("cancel"); });
        // The field's own reaction to Return is recorded too, so its place before the save can be
        // checked.
        QObject::connect(name, &QLineEdit::returnPressed, [this] { events << QStringLiteral("field"); });
        bind_dialog_shortcuts(&dialog, [this] { events << QStringLiteral("save"); },
                              [this] { events << QStringLiteral("cancel"); }, name);
        dialog.show();
        dialog.activateWindow();
        // Key and focus tests need an active window. A failure here is fatal in SetUp, so the test
        // body does not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    QString subtitle = QStringLiteral("Dados da ave");
    QDialog dialog;
    QLineEdit* name = nullptr;
    QComboBox* sex = nullptr;
    ActionButtons buttons{};
    // Filled by the callbacks in the order they run; tests clear it between steps.
    QStringList events;
};

TEST_F(FormKitTest, ReturnSavesAfterTheFieldHadItButNotFromADropDownList) {
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(events, (QStringList{"field", "save"}));

    events.clear();
    sex->setFocus();
    QTest::keyClick(sex, Qt::Key_Return);
    // Neither plain Return nor Ctrl+Return may save while the drop-down list has the focus.
    QTest::keyClick(sex, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(events.isEmpty()) << events.join(',').toStdString();

    buttons.cancel->setFocus();  // a focused button does not take Return from the form
    QTest::keyClick(buttons.cancel, Qt::Key_Return, Qt::ControlModifier);
    // Only "save" may appear: had the focused cancel button reacted to the key, "cancel" would be
    // in the list.
    EXPECT_EQ(events, (QStringList{"save"}));
}

TEST_F(FormKitTest, EscapeAndTheCloseButtonCancel) {
    sex->setFocus();
    QTest::keyClick(sex, Qt::Key_Escape);
    // Closing the window takes the same path as Escape, hence two equal entries. As the callback
    // does not hide the dialog, it must still be visible.
    dialog.close();
    EXPECT_EQ(events, (QStringList{"cancel", "cancel"}));
    EXPECT_TRUE(dialog.isVisible()) << "closing is the form's cancel's business";
}

TEST_F(FormKitTest, FirstFieldGetsTheFocusWithTheCursorAtTheEnd) {
    // Focus and cursor are first moved away, so the checks pass only if the form sets them itself.
    sex->setFocus();
    name->setCursorPosition(0);
    // The focus arrives a little after the form is shown, so the event loop has to run for a
    // moment before it is checked.
    QTest::qWait(200);
    EXPECT_EQ(dialog.focusWidget(), name);
    EXPECT_EQ(name->cursorPosition(), name->text().size());
}

TEST_F(FormKitTest, ButtonsStandCancelRightmostSaveBesideItAndTheDangerOnlyWhenAskedFor) {
    EXPECT_EQ(buttons.danger, nullptr);
    EXPECT_EQ(buttons.save->text(), QStringLiteral("💾 Guardar"));
    EXPECT_EQ(buttons.cancel->text(), QStringLiteral("✖ Cancelar"));
    // Compares the right edge of one button with the left edge of the next, which proves both the
    // order and that they do not overlap.
    EXPECT_LT(buttons.save->geometry().right(), buttons.cancel->geometry().left());
    QTest::mouseClick(buttons.save, Qt::LeftButton);
    EXPECT_EQ(events, (QStringList{"save"}));

    QWidget other;
    QWidget* bar = create_button_bar(&other);
    // The last text is given but no action, and no button may come of it; a danger button needs
    // both.
    EXPECT_EQ(add_action_buttons(bar, {}, {}, "⛔ Terminar casal", "✖ Cancelar", "📦 Fechar postura").danger, nullptr)
        << "a danger text without an action gives no button";
    int closed = 0;
    const ActionButtons three =
        add_action_buttons(create_button_bar(&other), {}, {}, "💾 Guardar", "✖ Cancelar", "📦 Fechar postura",
                           [&] { ++closed; });
    // Positions mean something only after the bar has been laid out, so the window is sized and
    // shown before they are compared.
    other.resize(600, 200);
    other.show();
    ASSERT_NE(three.danger, nullptr);
    EXPECT_LT(three.danger->geometry().right(), three.save->geometry().left());
    QTest::mouseClick(three.danger, Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}

TEST_F(FormKitTest, TheSubtitleLineExistsOnlyWhenThereIsOne) {
    EXPECT_NE(dialog.findChild<QLabel*>("FormSubtitle"), nullptr);
    QDialog bare;
    // The subtitle is left out here, and its label must then be absent, not just empty.
    create_dialog_shell(&bare, QStringLiteral("Terminar casal"));
    EXPECT_EQ(bare.findChild<QLabel*>("FormTitle")->text(), QStringLiteral("Terminar casal"));
    EXPECT_EQ(bare.findChild<QLabel*>("FormSubtitle"), nullptr);
}

TEST_F(FormKitTest, ScrollableBodyContentFollowsTheWidthOfTheForm) {
    QDialog form;
    const DialogShell shell = create_dialog_shell(&form, QStringLiteral("Postura"));
    const ScrollableBody body = create_scrollable_body(shell.body);
    configure_form_grid(body.inner);
    auto* tall = new QWidget(body.inner);
    // Much taller than the 500 pixels of the form, so the content has to scroll vertically while
    // its width is still tied to the viewport.
    tall->setMinimumHeight(2000);
    body.inner->layout()->addWidget(tall);
    form.resize(600, 500);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(body.inner->width(), body.canvas->viewport()->width());
    // Kept to show that the content really grew: equal widths alone would also hold if neither had
    // changed.
    const int before = body.inner->width();
    form.resize(900, 500);
    QApplication::processEvents();
    EXPECT_EQ(body.inner->width(), body.canvas->viewport()->width());
    EXPECT_GT(body.inner->width(), before);
}

}  // namespace
}  // namespace tavrelin::ui
