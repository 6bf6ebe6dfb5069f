/*
 * Checks the message helpers at two levels. In the first two tests a ScopedPrompter stands in for
 * the screen: show_info, show_warning, show_error and ask_confirm end up as recorded calls, whose
 * title, icon and parent are compared, and confirmations are answered from a script. The last test
 * uses QtUiPrompter itself, opens real modal boxes and presses their buttons from a timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "shared/ui/message_box.h"
#include "shared/ui/qt_ui_prompter.h"
#include "support/ui/qt_printers.h"
#include "support/ui/scripted_prompter.h"

namespace tavrelin::ui {
namespace {

using testing::ScopedPrompter;
using testing::ScriptedPrompter;

TEST(MessageBoxes, TitleCarriesTheKindsPrefixAndDefaultsToTheMainWindow) {
    ScopedPrompter prompter;
    QWidget main;
    // Becomes the parent of boxes shown without one; the warning below names its own parent, which
    // must win.
    set_main_window(&main);
    QWidget dialog;

    // With an empty title the prefix stands alone, without the dash that joins it to a title.
    show_info("", "Guardado.");
    show_warning("Atenção", "Cuidado.", &dialog);
    show_error("Validação", "Nome obrigatório.");

    struct Expected {
        QMessageBox::Icon icon;
        QString title;
        QWidget* parent;
    };
    const Expected expected[] = {
        {QMessageBox::Information, QStringLiteral("ℹ️ Informação"), &main},
        {QMessageBox::Warning, QStringLiteral("⚠️ Atenção — Atenção"), &dialog},
        {QMessageBox::Critical, QStringLiteral("❌ Erro — Validação"), &main},
    };
    ASSERT_EQ(prompter->calls().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& call = prompter->calls()[i];
        EXPECT_EQ(call.kind, ScriptedPrompter::Kind::Message);
        EXPECT_EQ(call.icon, expected[i].icon) << i;
        EXPECT_EQ(call.title, expected[i].title) << i;
        EXPECT_EQ(call.parent, expected[i].parent) << i;
    }
    EXPECT_EQ(prompter->calls()[1].text, QStringLiteral("Cuidado."));
    // The registration outlasts this test while the widget does not, so it is taken back before
    // the widget is destroyed.
    set_main_window(nullptr);
}

TEST(MessageBoxes, ConfirmTakesTheIconNameInAnyCaseAndReturnsTheAnswer) {
    ScopedPrompter prompter;
    QWidget page;
    // Answers are used up in the order they are set: the first question gets yes, the second no.
    prompter->set_next_answer(true);
    prompter->set_next_answer(false);

    EXPECT_TRUE(ask_confirm("Apagar espécie", "Apagar?", &page, "WARNING"));
    // An unknown icon name falls back to the question icon, the same one used when no name is
    // given.
    EXPECT_FALSE(ask_confirm("Arquivar", "Arquivar?", &page, "nonsense"));
    EXPECT_FALSE(ask_confirm("Sem resposta", "?", &page));  // unscripted: no

    const auto& calls = prompter->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Confirmar ação — Apagar espécie"));
    EXPECT_EQ(calls[0].icon, QMessageBox::Warning);
    EXPECT_EQ(calls[1].icon, QMessageBox::Question);
    EXPECT_EQ(calls[2].icon, QMessageBox::Question);
    EXPECT_EQ(confirm_icon("Info"), QMessageBox::Information);
    EXPECT_EQ(confirm_icon("eRRor"), QMessageBox::Critical);
}

TEST(MessageBoxes, RealBoxesSpeakPortuguese) {
    QtUiPrompter prompter;
    QStringList seen;
    // Queued before the box opens, because confirm() does not return until the box is answered.
    // The box's own event loop runs the timer, which finds the box as the active modal widget and
    // clicks it; without that the test would wait forever.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (auto* b : box->buttons()) seen << b->text();
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(prompter.confirm(QMessageBox::Question, "Confirmar ação", "Continuar?", nullptr));
    // The order of buttons in a box depends on the platform's style, so the labels are compared
    // sorted.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));

    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("❌ Erro"));
        EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
        box->button(QMessageBox::Ok)->click();
    });
    prompter.message(QMessageBox::Critical, QStringLiteral("❌ Erro"), "Falhou.", nullptr);
}

}  // namespace
}  // namespace tavrelin::ui
