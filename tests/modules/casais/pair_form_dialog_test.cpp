/*
 * Builds the pair form and the termination dialog directly, operates them through widgets found by
 * object name, and reads back result(). That result stays empty until a save is accepted, so a
 * refused save, a cancel and an Escape are all recognised by its absence. Error messages are
 * captured by the scripted prompter held in the fixture, and the fixture's bird lists supply the
 * options of the form's two drop-down lists.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "modules/casais/pair_form_dialog.h"
#include "modules/casais/pair_termination_dialog.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {
namespace {

using modules::PairFormDialog;

class PairFormDialogTest : public UiTest {
protected:
    static Bird make(std::int64_t id, const std::string& name, const std::string& ring) {
        Bird b;
        b.id = id;
        b.name = name;
        b.ring_number = ring;
        return b;
    }
    ScopedPrompter prompter_;
    // One male lacks a name and the other lacks a ring, so the option texts show what happens to
    // either part when it is blank.
    std::vector<Bird> males_{make(7, "", "PT-7"), make(8, "Rei", "")};
    std::vector<Bird> females_{make(9, "Bela", "PT-9")};
};

TEST_F(PairFormDialogTest, DatesAreCheckedAndHandedBackZeroPadded) {
    struct Case {
        QString start, end;
        std::string sentence;  // empty: accepted
        std::string start_out;
    };
    // 2024-3-7 is accepted and returned as 2024-03-07, so callers get one fixed width. Equal start
    // and end dates pass; an end one day earlier, 2024-03-06 against 2024-03-07, is refused.
    for (const Case& c : std::vector<Case>{
             {"2024-3-7", "", "", "2024-03-07"},
             {"07/03/2024", "", "Data inválida. Usa o formato AAAA-MM-DD.", ""},
             {"2024-03-07", "2024-03-07", "", "2024-03-07"},
             {"2024-03-07", "2024-03-06", "data de fim não pode ser anterior a data de início.", ""},
         }) {
        SCOPED_TRACE(c.start.toStdString() + " / " + c.end.toStdString());
        PairFormDialog d(nullptr, QStringLiteral("Novo Casal"), males_, females_);
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("start_date_entry")), c.start);
        QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("end_date_entry")), c.end);
        d.save();
        if (c.sentence.empty()) {
            // ASSERT stops the test here when the save was refused, before the next line
            // dereferences an empty optional.
            ASSERT_TRUE(d.result().has_value());
            EXPECT_EQ(d.result()->start_date, c.start_out);
        } else {
            EXPECT_FALSE(d.result().has_value());
            EXPECT_EQ(prompter_->last().title, QStringLiteral("❌ Erro — Validação"));
            EXPECT_EQ(prompter_->last().text.toStdString(), c.sentence);
        }
    }
}

TEST_F(PairFormDialogTest, OptionsNameTheBirdsAndABirdNotOfferedStartsEmpty) {
    PairData initial;
    initial.male_bird_id = 99;  // sold: no longer offered
    initial.female_bird_id = 9;
    initial.cage_no = "G-1";
    initial.is_active = false;
    PairFormDialog d(nullptr, QStringLiteral("Editar Casal"), males_, females_, initial);
    auto* males = d.findChild<QComboBox*>(QStringLiteral("male_combo"));
    EXPECT_EQ(males->itemText(0), QStringLiteral("7 -  (PT-7)"));
    EXPECT_EQ(males->itemText(1), QStringLiteral("8 - Rei ()"));
    // Id 99 matches neither 7 nor 8, so nothing is selected. Falling back to the first entry would
    // silently put another bird into the pair on save.
    EXPECT_EQ(males->currentIndex(), -1);
    EXPECT_FALSE(d.findChild<QCheckBox*>(QStringLiteral("active_check"))->isChecked());
    d.save();
    ASSERT_TRUE(d.result().has_value());
    // The form accepts a missing male and hands back nullopt; it does not itself demand both
    // birds.
    EXPECT_EQ(d.result()->male_bird_id, std::nullopt);
    EXPECT_EQ(d.result()->female_bird_id, 9);
    EXPECT_EQ(d.result()->cage_no, "G-1");
    EXPECT_FALSE(d.result()->is_active);
}

TEST_F(PairFormDialogTest, TheTerminationHandsBackTheCagesAsTheyStand) {
    modules::PairTerminateDialog kept(nullptr, "Rei [PT-1]", " [s/anilha]", "G-1", "G-2");
    kept.save();
    ASSERT_TRUE(kept.result().has_value());
    EXPECT_EQ(kept.result()->male_cage_no, QStringLiteral("G-1"));
    EXPECT_EQ(kept.result()->female_cage_no, QStringLiteral("G-2"));

    modules::PairTerminateDialog cleared(nullptr, "Rei [PT-1]", " [s/anilha]", "G-1", "G-2");
    cleared.findChild<QLineEdit*>(QStringLiteral("female_cage_entry"))->clear();
    cleared.save();
    // Qt compares a null and an empty QString as equal, so this only shows that the initial G-2
    // did not survive the clearing.
    EXPECT_EQ(cleared.result()->female_cage_no, QString());
    modules::PairTerminateDialog cancelled(nullptr, "a", "b");
    cancelled.cancel();
    EXPECT_FALSE(cancelled.result().has_value());
}

}  // namespace
}  // namespace tavrelin::testing

namespace tavrelin::testing {
namespace {

TEST_F(PairFormDialogTest, ReturnSavesOutsideTheListsAndEscapeCancels) {
    {
        PairFormDialog d(nullptr, QStringLiteral("Novo Casal"), males_, females_);
        d.show();
        d.activateWindow();
        // setFocus takes effect only in an active window, so the keyboard checks wait for
        // activation first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        auto* males = d.findChild<QComboBox*>(QStringLiteral("male_combo"));
        males->setFocus();
        // Checked before the notes field, because a result left by an earlier save would hide a
        // wrong save from the list.
        QTest::keyClick(males, Qt::Key_Return);
        EXPECT_FALSE(d.result().has_value()) << "Return on a drop-down list does not save";
        auto* notes = d.findChild<QLineEdit*>(QStringLiteral("notes_entry"));
        notes->setFocus();
        QTest::keyClick(notes, Qt::Key_Return);
        EXPECT_TRUE(d.result().has_value());
    }
    {
        PairFormDialog d(nullptr, QStringLiteral("Novo Casal"), males_, females_);
        d.show();
        QTest::keyClick(d.findChild<QLineEdit*>(QStringLiteral("notes_entry")), Qt::Key_Escape);
        EXPECT_FALSE(d.result().has_value());
        EXPECT_FALSE(d.isVisible());
    }
    modules::PairTerminateDialog t(nullptr, "a", "b", "G-1", "");
    t.show();
    // The termination dialog also saves on Return from a cage field, and the unchanged G-1 comes
    // back.
    QTest::keyClick(t.findChild<QLineEdit*>(QStringLiteral("male_cage_entry")), Qt::Key_Return);
    ASSERT_TRUE(t.result().has_value());
    EXPECT_EQ(t.result()->male_cage_no, QStringLiteral("G-1"));
}

}  // namespace
}  // namespace tavrelin::testing
