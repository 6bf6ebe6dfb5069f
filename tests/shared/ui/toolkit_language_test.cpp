/*
 * Checks that texts supplied by Qt itself, and not by the program's own code, appear in European
 * Portuguese. The fixture brings up the application with its translations and locale; the tests
 * then build standard Qt widgets without showing them and read their labels, buttons, menu entries
 * and month name.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <memory>
#include <QPushButton>

#include "shared/ui/date_picker_popup.h"
#include "support/ui/ui_test.h"

namespace tavrelin::ui {
namespace {

// The test program sets up its application as the program does.
class ToolkitLanguageTest : public testing::UiTest {};

TEST_F(ToolkitLanguageTest, FileChooserSpeaksPortugueseOfPortugal) {
    QFileDialog chooser(nullptr, QStringLiteral("Escolher foto da ave"));
    // A native dialog is drawn by the system and has no Qt labels or buttons to find, so Qt's own
    // version is requested.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    // The names looked up are those Qt gives to the dialog's inner labels. A missing label yields
    // "(none)", so the comparison fails with a readable text instead of following a null pointer.
    const auto label = [&](const char* name) {
        auto* l = chooser.findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(label("lookInLabel"), QStringLiteral("Procurar em:"));
    EXPECT_EQ(label("fileNameLabel"), QStringLiteral("&Nome do Ficheiro:")) << "Portugal's wording, not Brazil's";
    QStringList buttons;
    for (auto* b : chooser.findChildren<QPushButton*>()) buttons << b->text();
    // The dialog contains other buttons too, so the test looks for the wanted labels among them
    // and prints the full list on failure.
    EXPECT_TRUE(buttons.contains(QStringLiteral("&Abrir"))) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancelar"))) << buttons.join('|').toStdString();
}

TEST_F(ToolkitLanguageTest, StandardButtonsReadAsInPortugal) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tavrelin"), QStringLiteral("?"),
                    QMessageBox::Save | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No | QMessageBox::Close);
    const std::pair<QMessageBox::StandardButton, const char*> cases[] = {
        {QMessageBox::Save, "Guardar"}, {QMessageBox::Cancel, "Cancelar"}, {QMessageBox::Yes, "&Sim"},
        {QMessageBox::No, "&Não"},      {QMessageBox::Close, "Fechar"},
    };
    // The "&" marks the shortcut letter and is part of the translated text, so it has to match as
    // well.
    for (const auto& [button, text] : cases) EXPECT_EQ(box.button(button)->text(), QString::fromUtf8(text));
}

TEST_F(ToolkitLanguageTest, TextFieldsMenuIsInPortuguese) {
    QLineEdit field(QStringLiteral("Kiko"));
    // Qt hands the menu over to the caller, who must delete it.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    // An entry's text may carry its shortcut after a tab, as in "&Copiar\tCtrl+C"; the part before
    // the tab is the label.
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text().section(QLatin1Char('\t'), 0, 0);  // without the shortcut
    for (const char* expected : {"&Desfazer", "Cor&tar", "&Copiar", "Co&lar", "Apagar"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << " in " << texts.join('|').toStdString();
}

TEST_F(ToolkitLanguageTest, CalendarNamesTheMonthInPortuguese) {
    // The month name is taken to follow the default locale, so that is checked first; a wrong
    // locale then shows up as such and not just as a wrong title.
    EXPECT_EQ(QLocale().name(), QStringLiteral("pt_PT"));
    QLineEdit owner;
    const DatePickerPopup popup(&owner, QStringLiteral("2026-12-03"));
    EXPECT_EQ(popup.title_text(), QStringLiteral("dezembro 2026"));
}

}  // namespace
}  // namespace tavrelin::ui
