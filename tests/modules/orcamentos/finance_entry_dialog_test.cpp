/*
 * Opens the dialog for one income or expense entry and checks what it shows, accepts and hands
 * back. The bird choices are passed in directly, so no entries need to be stored. save() either
 * fills result_values() and hides the dialog, or prompts a refusal and leaves it open with the
 * typed text. Cancelling leaves the result empty.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "modules/orcamentos/finance_entry_dialog.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin::modules {
namespace {

using testing::FrozenClock;
using testing::ScopedPrompter;

class FinanceEntryDialogTest : public testing::UiTest {
protected:
    // The dialog has no parent and belongs to the caller. When initial is given, its own type wins
    // over the type argument.
    std::unique_ptr<FinanceEntryDialog> open(const std::string& type = "expense",
                                             std::optional<FinanceEntryValues> initial = std::nullopt) {
        auto d = std::make_unique<FinanceEntryDialog>(nullptr, QStringLiteral("Novo movimento"), choices_, type,
                                                      std::move(initial));
        d->show();
        return d;
    }
    // Setting the index from code does not make Qt send activated(), which is kept for the user's
    // own choices, so the helper sends it as a real pick would.
    static void pick_type(FinanceEntryDialog& d, int index) {
        d.type_box()->setCurrentIndex(index);
        Q_EMIT d.type_box()->activated(index);
    }

    ScopedPrompter prompter_;
    // Frozen five minutes before midnight, so a dialog reading the real clock would show another
    // date.
    FrozenClock clock_{"2026-03-15 23:55:00"};
    // The id comes first, then the label shown in the box. The label is what a typed text is
    // matched against.
    std::vector<BirdChoice> choices_{{4, QStringLiteral("#4 • Sol [PT-1]")}, {2, QStringLiteral("#2 • Lua [sem anilha]")}};
};

TEST_F(FinanceEntryDialogTest, OpensWithTheTypeItWasGivenAndTodaysLocalDate) {
    // Just after midnight nine hours ahead of UTC, where it is still the day before.
    testing::ScopedTimeZone tokyo("JST-9");
    // In this zone 00:20 on 16 March is 15:20 UTC on the 15th, so a date taken in UTC would be one
    // day short.
    clock_.set("2026-03-16 00:20:00");
    auto d = open("revenue");
    EXPECT_EQ(d->type_box()->currentText(), "revenue");
    EXPECT_TRUE(d->type_box()->isEnabled());
    EXPECT_EQ(d->category_box()->currentText(), "Venda de ave");
    EXPECT_EQ(d->date_field()->text(), "2026-03-16");
    EXPECT_EQ(d->bird_box()->currentText(), "");
    EXPECT_EQ(d->windowTitle(), "Novo movimento");
}

TEST_F(FinanceEntryDialogTest, ChangingTheTypeKeepsOnlyACategoryBothListsHold) {
    struct Case {
        const char* chosen;
        const char* after;
    };
    // Ração is missing from the revenue list, so the box falls back to Venda de ave, while Outros
    // stands in both lists and is kept.
    for (const Case& c : {Case{"Ração", "Venda de ave"}, Case{"Outros", "Outros"}}) {
        auto d = open();
        d->category_box()->setCurrentText(QString::fromUtf8(c.chosen));
        pick_type(*d, 1);
        EXPECT_EQ(d->category_box()->currentText(), QString::fromUtf8(c.after)) << c.chosen;
        // Five entries after the change mean that the list was replaced and not added to.
        EXPECT_EQ(d->category_box()->count(), 5) << c.chosen;
    }
}

TEST_F(FinanceEntryDialogTest, SavesTheDateZeroPaddedAndRefusesAnyOtherForm) {
    struct Case {
        const char* typed;
        const char* saved;    // nullptr: refused
        const char* refusal;
    };
    // One-digit months and days are accepted and padded. Blanks count as a missing date and get a
    // sentence of their own, apart from the one for a wrong format.
    const Case cases[] = {
        {"2026-3-7", "2026-03-07", nullptr},
        {"07/03/2026", nullptr, "Data inválida. Usa o formato AAAA-MM-DD."},
        {"  ", nullptr, "Data é obrigatória."},
    };
    for (const Case& c : cases) {
        auto d = open();
        d->date_field()->setText(QString::fromUtf8(c.typed));
        d->amount_field()->setText(QStringLiteral(" 12,5 "));
        d->save();
        if (c.saved) {
            ASSERT_TRUE(d->result_values()) << c.typed;
            EXPECT_EQ(d->result_values()->entry_date, c.saved);
            // The spaces are trimmed but the comma stays: the amount is handed back as text and
            // not turned into a number here.
            EXPECT_EQ(d->result_values()->amount, "12,5");
            EXPECT_FALSE(d->isVisible());
        } else {
            EXPECT_FALSE(d->result_values()) << c.typed;
            EXPECT_TRUE(d->isVisible()) << c.typed;
            // A refused date is left as typed, so the user can correct it.
            EXPECT_EQ(d->date_field()->text(), QString::fromUtf8(c.typed));
            EXPECT_EQ(prompter_->last().title, "❌ Erro — Validação");
            EXPECT_EQ(prompter_->last().text, QString::fromUtf8(c.refusal));
        }
    }
}

// The whole label has to match once the spaces around it are trimmed. Part of it, such as Lua
// alone, links no bird, yet the save still goes through.
TEST_F(FinanceEntryDialogTest, TheBirdIsTheChoiceWhoseLabelWasTypedElseNone) {
    struct Case {
        QString typed;
        Id bird;
    };
    for (const Case& c : {Case{QStringLiteral(" #2 • Lua [sem anilha] "), 2}, Case{QStringLiteral("Lua"), std::nullopt},
                          Case{QString(), std::nullopt}}) {
        auto d = open();
        d->bird_box()->setEditText(c.typed);
        d->save();
        ASSERT_TRUE(d->result_values());
        EXPECT_EQ(d->result_values()->related_bird_id, c.bird) << c.typed.toStdString();
    }
}

TEST_F(FinanceEntryDialogTest, AnEditShowsItsValuesWithTheTypeFixed) {
    FinanceEntryValues initial;
    initial.entry_type = "revenue";
    initial.entry_date = "2025-11-02";
    initial.category = "Venda antiga";  // outside the list, as an imported entry may be
    initial.amount = "80.00";
    initial.related_bird_id = 4;
    // The type passed here differs from the initial's on purpose: the dialog has to show revenue.
    auto d = open("expense", initial);
    EXPECT_EQ(d->type_box()->currentText(), "revenue");
    EXPECT_FALSE(d->type_box()->isEnabled());
    EXPECT_EQ(d->category_box()->currentText(), "Venda antiga");
    EXPECT_EQ(d->amount_field()->text(), "80.00");
    EXPECT_EQ(d->bird_box()->currentText(), "#4 • Sol [PT-1]");
    d->save();
    ASSERT_TRUE(d->result_values());
    // The box holds a label, so the id 4 has to be found again from it when saving.
    EXPECT_EQ(d->result_values()->related_bird_id, Id{4});
    EXPECT_EQ(d->result_values()->entry_type, "revenue");
}

TEST_F(FinanceEntryDialogTest, ReturnSavesEscapeCancels) {
    auto d = open();
    d->description_field()->setFocus();
    QTest::keyClick(d->description_field(), Qt::Key_Return);
    EXPECT_TRUE(d->result_values());

    // A second dialog, because the first one already holds a result and could not show that Escape
    // gives none.
    auto e = open();
    e->description_field()->setFocus();
    QTest::keyClick(e->description_field(), Qt::Key_Escape);
    EXPECT_FALSE(e->result_values());
    EXPECT_FALSE(e->isVisible());
}

}  // namespace
}  // namespace tavrelin::modules
