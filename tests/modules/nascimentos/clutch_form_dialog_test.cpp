/*
 * Drives the clutch editor with key presses, clicks and signals, and checks the function that
 * validates its data. The fixture prepares a species and one pair, and open() hands out a dialog
 * whose opening rules have already run, so they cannot mix with later typing. The tests fill row
 * fields found by object name and read back what the rules derived from them. A successful save or
 * close leaves its outcome in result(), which stays empty after a refusal or a cancel. Refusals
 * are read from the scripted prompter, while the validation table needs no window at all.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "core/domain_error.h"
#include "modules/nascimentos/clutch_form_dialog.h"
#include "services/pair_service.h"
#include "shared/ui/date_picker_popup.h"
#include "support/ui/modal_driver.h"
#include "support/ui/page_test.h"

namespace tavrelin::testing {
namespace {

using modules::ClutchEditorInitial;
using modules::ClutchFormDialog;

// Rows are counted from 1 here, as in the object names, while the egg lists in the data are
// indexed from 0: the field egg_1_lay belongs to eggs[0].
class ClutchFormDialogTest : public PageTest {
protected:
    // The pair is read last because get_pair() is dereferenced without a check, so pair_id_ must
    // already name a stored pair.
    void SetUp() override {
        PageTest::SetUp();
        open_window_on_species();
        add_first_pair();
        pair_ = *context_->pair_service->get_pair(pair_id_);
    }

    // Gives a visible dialog without a parent, so the returned pointer is its sole owner. With no
    // arguments it edits a new clutch of the fixture's pair; an empty pair list stands for that
    // pair and cannot be used to test a dialog without pairs.
    std::unique_ptr<ClutchFormDialog> open(ClutchEditorInitial initial = {}, std::vector<Pair> pairs = {}) {
        if (pairs.empty()) pairs = {pair_};
        // An initial with an id is an edit and keeps its pair as given, even a missing one; the
        // default goes to new clutches alone.
        if (!initial.id && !initial.data.pair_id) initial.data.pair_id = pair_id_;
        auto dialog = std::make_unique<ClutchFormDialog>(nullptr, QStringLiteral("Nova Postura"), std::move(pairs),
                                                         std::move(initial), *context_->clutch_service);
        dialog->show();
        // Past the rules run on opening, however loaded the machine.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->opening_rules_ran(); }, 5000));
        return dialog;
    }
    // A name that matches no child of the asked type gives null, and row_text() relies on that to
    // tell line edits from combo boxes.
    QLineEdit* entry(ClutchFormDialog& d, const QString& name) { return d.findChild<QLineEdit*>(name); }
    QComboBox* combo(ClutchFormDialog& d, const QString& name) { return d.findChild<QComboBox*>(name); }
    // Reads a row's field whichever widget it is: egg_1_lay is tried as a line edit first, then as
    // a combo box. The combo box is not checked for null, so a misspelt field name crashes the
    // test instead of failing it.
    QString row_text(ClutchFormDialog& d, int row, const char* field) {
        const QString name = QStringLiteral("egg_%1_%2").arg(row).arg(QString::fromLatin1(field));
        if (auto* e = entry(d, name)) return e->text();
        return combo(d, name)->currentText();
    }
    // A field's editing ends as when the focus leaves it.
    void leave(QLineEdit* field) { Q_EMIT field->editingFinished(); }

    // A copy taken in SetUp(). A test that changes the stored pair afterwards has to read it
    // again, as the one with the ended pair does.
    Pair pair_;
};

// What row 1 holds: incubation start, expected date, hatch date, chick status, egg status.
struct Row1 {
    // Kept as the text on screen and not as dates, so 2026-3-15 and 2026-03-15 count as different
    // values.
    QString incubation, expected, hatch, bird_status, egg_status;
    bool operator==(const Row1&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row1.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Row1& r, std::ostream* os) {
    *os << "{" << r.incubation.toStdString() << ", " << r.expected.toStdString() << ", " << r.hatch.toStdString()
        << ", " << r.bird_status.toStdString() << ", " << r.egg_status.toStdString() << "}";
}

// Types a date one key at a time and compares the derived fields after each key, then the whole
// row both before and after the field is left. A rule that acted too early, or once too often on
// leaving, would show up here.
TEST_F(ClutchFormDialogTest, TypedDatesFillTheRowOnlyWithWholeDatesAtEveryKeystroke) {
    struct Case {
        const char* name;
        QString days;        // typed key by key into "Dias incubação" first (empty: left at 18)
        const char* field;   // the row-1 field typed key by key
        QString typed;
        Row1 settled;        // once the field's editing ends
    };
    // Lengths from 1 to 60 are used as typed: 15 March plus 21 days is 5 April, and plus 60 days
    // is 14 May. With 0, 61, text or the largest 64-bit integer the row falls back to 18 days,
    // which gives 2 April. The incubation start copies the lay date as typed, so 2026-3-15 stays
    // unpadded there while the computed date is padded.
    const std::vector<Case> cases{
        {"lay date, 18 days", {}, "lay", "2026-03-15", {"2026-03-15", "2026-04-02", "", "", ""}},
        {"lay date, 21 days", "21", "lay", "2026-03-15", {"2026-03-15", "2026-04-05", "", "", ""}},
        {"lay date, 0 days", "0", "lay", "2026-03-15", {"2026-03-15", "2026-04-02", "", "", ""}},
        {"lay date, days as text", "x", "lay", "2026-03-15", {"2026-03-15", "2026-04-02", "", "", ""}},
        {"lay date, 60 days", "60", "lay", "2026-03-15", {"2026-03-15", "2026-05-14", "", "", ""}},
        {"lay date, 61 days", "61", "lay", "2026-03-15", {"2026-03-15", "2026-04-02", "", "", ""}},
        {"lay date, days at the integer's end", "9223372036854775807", "lay", "2026-03-15",
         {"2026-03-15", "2026-04-02", "", "", ""}},
        {"one-digit month", {}, "lay", "2026-3-15", {"2026-3-15", "2026-04-02", "", "", ""}},
        {"hatch date", {}, "hatch", "2026-03-20", {"", "", "2026-03-20", "Nasceu", "Fecundado"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = open();
        if (!c.days.isEmpty()) {
            QLineEdit* days = entry(*d, QStringLiteral("incubation_days_entry"));
            // The field already holds a length, so it is selected for the typed keys to replace
            // it; otherwise 21 would be added to the 18 already there.
            days->selectAll();
            QTest::keyClicks(days, c.days);
            leave(days);
        }
        QLineEdit* field = entry(*d, QStringLiteral("egg_1_%1").arg(QString::fromLatin1(c.field)));
        QString typed;
        // Single keys let the rules see each partial text. A date can be whole before its last
        // key, so a value derived early has to be written again when the next digit arrives.
        for (QChar ch : c.typed) {
            typed += ch;
            QTest::keyClicks(field, QString(ch));
            // While typed, what the rules wrote follows the text: only a whole date is ever copied.
            const bool whole = !ClutchService::add_days(typed.toStdString(), 0).empty();
            // Each trigger has its own witness: a lay date fills the incubation start, and a hatch
            // date fills the chick status.
            const QString derived = std::string(c.field) == "lay" ? row_text(*d, 1, "incubation") : row_text(*d, 1, "bird_status");
            EXPECT_EQ(derived.isEmpty(), !whole) << "after typing \"" << typed.toStdString() << "\"";
        }
        // The row must be complete before editingFinished is sent, so the filling cannot depend on
        // the focus leaving the field.
        EXPECT_EQ((Row1{row_text(*d, 1, "incubation"), row_text(*d, 1, "expected"), row_text(*d, 1, "hatch"),
                        row_text(*d, 1, "bird_status"), row_text(*d, 1, "egg_status")}),
                  c.settled)
            << "before the field is left";
        // Leaving the field must change nothing further, hence the same expected row a second
        // time.
        leave(field);
        EXPECT_EQ((Row1{row_text(*d, 1, "incubation"), row_text(*d, 1, "expected"), row_text(*d, 1, "hatch"),
                        row_text(*d, 1, "bird_status"), row_text(*d, 1, "egg_status")}),
                  c.settled);
        d->cancel();
    }
}

// Follows one dialog through several edits, so the order of the steps counts: row 1 is filled with
// 18 days, row 2 with 21, and the summary later counts what the earlier steps left behind.
TEST_F(ClutchFormDialogTest, SettledValuesStayAndOnlyEmptyFieldsTakeANewIncubationLength) {
    auto d = open();
    QLineEdit* lay1 = entry(*d, QStringLiteral("egg_1_lay"));
    QTest::keyClicks(lay1, QStringLiteral("2026-03-01"));
    leave(lay1);
    // The incubation length typed afterwards, key by key, leaves the settled row as it is.
    QLineEdit* days = entry(*d, QStringLiteral("incubation_days_entry"));
    days->selectAll();
    QTest::keyClicks(days, QStringLiteral("21"));
    leave(days);
    // 1 March plus the 18 days in force when it was typed. Recomputing with 21 would give 22
    // March.
    EXPECT_EQ(row_text(*d, 1, "expected"), QStringLiteral("2026-03-19"));
    // A date picked from the calendar fills at once, with the new length.
    QLineEdit* lay2 = entry(*d, QStringLiteral("egg_2_lay"));
    QTest::mouseClick(lay2, Qt::LeftButton);
    ui::DatePickerPopup* popup = ui::DatePickerPopup::open_popup();
    ASSERT_NE(popup, nullptr);
    QTest::mouseClick(popup->day_button(12), Qt::LeftButton);
    EXPECT_EQ(row_text(*d, 2, "incubation"), QStringLiteral("2026-03-12"));
    // 12 March plus the new length of 21 days is 2 April; with the old 18 it would be 30 March.
    EXPECT_EQ(row_text(*d, 2, "expected"), QStringLiteral("2026-04-02"));
    // A typed value of the breeder's own is never replaced.
    QLineEdit* start2 = entry(*d, QStringLiteral("egg_2_incubation"));
    start2->selectAll();
    QTest::keyClicks(start2, QStringLiteral("2026-03-13"));
    leave(start2);
    // 13 March plus 21 days would be 3 April, but the expected date was already filled and so
    // stays.
    EXPECT_EQ(row_text(*d, 2, "expected"), QStringLiteral("2026-04-02"));

    // A chick status picked in a row with an expected date takes it as the hatch date.
    combo(*d, QStringLiteral("egg_1_bird_status"))->setCurrentText(QStringLiteral("Nasceu"));
    EXPECT_EQ(row_text(*d, 1, "hatch"), QStringLiteral("2026-03-19"));
    EXPECT_EQ(row_text(*d, 1, "egg_status"), QStringLiteral("Fecundado"));
    // In an empty row it changes nothing else.
    combo(*d, QStringLiteral("egg_3_bird_status"))->setCurrentText(QStringLiteral("Nasceu"));
    // Row 3 has no expected date to take over, so the hatch date and the egg status stay empty
    // although the chick status is set.
    EXPECT_EQ(row_text(*d, 3, "hatch"), QString());
    EXPECT_EQ(row_text(*d, 3, "egg_status"), QString());
    // Row 3 counts as a filled egg through its chick status alone, which makes three filled rows,
    // and rows 1 and 3 are the two born.
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("summary_label"))->text(),
              QStringLiteral("3 ovos preenchidos • 2 nascidos • 0 elegíveis para criar aves"));

    // "Limpar" empties the row.
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("egg_1_clear")), Qt::LeftButton);
    EXPECT_EQ(row_text(*d, 1, "lay"), QString());
    // The sex goes back to U and not to an empty text, the same value that an untouched row is
    // saved with.
    EXPECT_EQ(row_text(*d, 1, "sex"), QStringLiteral("U"));
    d->cancel();
}

// Opens an existing clutch and saves it without touching a field, so a difference between what
// went in and what came out is the dialog's own doing.
TEST_F(ClutchFormDialogTest, OpeningFillsStoredRowsAtOnceAndSavingKeepsWhatHasNoField) {
    ClutchEggData stored;
    stored.incubation_start = "2026-03-01";
    stored.notes = "marcado a azul";
    stored.sex = "F";
    // With an id set, open() does not supply the pair, so it is given on the next line.
    ClutchEditorInitial initial{42, {}};
    initial.data.pair_id = pair_id_;
    initial.data.ninhada_no = "N-7";
    initial.data.incubation_days = "21";
    initial.data.is_closed = true;
    initial.data.lay_date = "2026-3-1";
    initial.data.eggs = {ClutchEggData{}, stored};
    auto d = open(initial);
    // The second egg has an incubation start but no lay date, and the opening rules count from
    // that start: 1 March plus 21 days.
    EXPECT_EQ(row_text(*d, 2, "expected"), QStringLiteral("2026-03-22"));

    d->save();
    ASSERT_TRUE(d->result().has_value());
    const ClutchData& r = d->result()->data;
    // This flag tells whether the dialog has just closed the clutch. It is separate from is_closed
    // below, which is carried over from the initial data.
    EXPECT_FALSE(d->result()->closed);
    EXPECT_EQ(r.pair_id, pair_id_);
    EXPECT_EQ(r.ninhada_no, "N-7");
    EXPECT_TRUE(r.is_closed);
    EXPECT_EQ(r.lay_date, "2026-03-01");
    EXPECT_EQ(r.incubation_days, "21");
    // Two eggs went in and eight come out, one for each row of the form, the untouched ones
    // included.
    ASSERT_EQ(r.eggs.size(), 8u);
    // Notes have no field in the row, so they survive only if the save starts from the stored egg.
    EXPECT_EQ(r.eggs[1].notes, "marcado a azul");
    EXPECT_EQ(r.eggs[1].sex, "F");
    EXPECT_EQ(r.eggs[7].sex, "U");
}

// Breaks one rule at a time in otherwise valid data and compares the exact sentence. An empty
// sentence means that the check must let the data through.
TEST(ClutchFormCheck, EachBrokenRuleGivesItsSentence) {
    struct Case {
        const char* name;
        std::function<void(ClutchData&)> change;
        bool closing;
        std::string sentence;
    };
    // Takes the egg number as the sentences print it, so row(d, 3) changes eggs[2] and the message
    // speaks of egg 3.
    const auto row = [](ClutchData& d, int i) -> ClutchEggData& { return d.eggs[static_cast<std::size_t>(i - 1)]; };
    // A length of 61 gets the sentence for text that is no whole number, as do values at or beyond
    // the 64-bit limit, while 60 passes even with spaces around it. The last two entries share the
    // same row: a hatched chick without a ring stops a closing but not a plain save.
    const std::vector<Case> cases{
        {"no pair", [](ClutchData& d) { d.pair_id.reset(); }, false, "Seleciona um casal."},
        {"day-first lay date", [](ClutchData& d) { d.lay_date = "01/03/2026"; }, false,
         "Data inválida. Usa o formato AAAA-MM-DD."},
        {"days as text", [](ClutchData& d) { d.incubation_days = "dez"; }, false,
         "Dias de incubação deve ser um número inteiro."},
        {"days zero", [](ClutchData& d) { d.incubation_days = "0"; }, false, "Dias de incubação deve ser superior a zero."},
        {"days negative", [](ClutchData& d) { d.incubation_days = "-5"; }, false,
         "Dias de incubação deve ser superior a zero."},
        {"days past the longest incubation", [](ClutchData& d) { d.incubation_days = "61"; }, false,
         "Dias de incubação deve ser um número inteiro."},
        {"days at the integer's end", [](ClutchData& d) { d.incubation_days = "9223372036854775807"; }, false,
         "Dias de incubação deve ser um número inteiro."},
        {"days beyond the integer", [](ClutchData& d) { d.incubation_days = "9999999999999999999"; }, false,
         "Dias de incubação deve ser um número inteiro."},
        {"days at the longest incubation", [](ClutchData& d) { d.incubation_days = " 60 "; }, false, ""},
        {"start before lay",
         [&](ClutchData& d) {
             row(d, 3).lay_date = "2026-03-05";
             row(d, 3).incubation_start = "2026-03-04";
         },
         false, "incubação do ovo 3 não pode ser anterior a lay date do ovo 3."},
        {"hatch before expected",
         [&](ClutchData& d) {
             row(d, 1).expected_hatch_date = "2026-03-19";
             row(d, 1).hatch_date = "2026-03-18";
         },
         false, "nascimento do ovo 1 não pode ser anterior a previsão de nascimento do ovo 1."},
        {"ring too long", [&](ClutchData& d) { row(d, 4).ring_number = std::string(81, 'a'); }, false,
         "A anilha do ovo 4 é demasiado longa."},
        {"ring twice",
         [&](ClutchData& d) {
             row(d, 2).ring_number = "PT-9";
             // The rings differ only in case and still collide. The sentence quotes the later
             // spelling and names both eggs in row order.
             row(d, 5).ring_number = "pt-9";
         },
         false, "Anilha duplicada dentro da postura: pt-9 (ovos 2 e 5)."},
        {"born without hatch date", [&](ClutchData& d) { row(d, 1).bird_status = "Retido"; }, false,
         "O ovo 1 tem estado de ave preenchido mas falta a data de nascimento."},
        {"sold without ring",
         [&](ClutchData& d) { row(d, 2) = TestData::egg("", "2026-03-19", "", "Vendido"); }, false,
         "O ovo 2 está como Vendido mas não tem anilha."},
        {"empty egg born",
         [&](ClutchData& d) {
             row(d, 6) = TestData::egg("", "2026-03-19", "R-6", "Nasceu");
             // The ring and the date are filled in so that the clash between an unfertilised egg
             // and a born chick is the rule left to break.
             row(d, 6).egg_status = "Não fecundado";
         },
         false, "O ovo 6 tem estado incompatível entre ovo e ave."},
        {"hatched without ring, closing", [&](ClutchData& d) { row(d, 7) = TestData::egg("", "2026-03-19", "", "Nasceu"); }, true,
         "Não podes fechar a postura com o ovo 7 marcado como Nasceu sem anilha."},
        {"hatched without ring, saving", [&](ClutchData& d) { row(d, 7) = TestData::egg("", "2026-03-19", "", "Nasceu"); }, false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClutchData d;
        d.pair_id = 1;
        d.lay_date = "2026-03-01";
        // The eggs have to exist before the change runs, since row() indexes them without a check.
        d.eggs.resize(8);
        c.change(d);
        std::string got;
        try {
            modules::check_clutch_form(d, c.closing);
        } catch (const DomainError& e) {
            // Without an exception the text stays empty, which is how the passing cases match
            // their empty sentence. An exception of another type is not caught here and fails the
            // test.
            got = e.what();
        }
        EXPECT_EQ(got, c.sentence);
    }
}

// The pair is ended before the dialog opens, so the fields themselves are in order and the refusal
// comes from the pair's state.
TEST_F(ClutchFormDialogTest, ARefusedSaveKeepsTheEditorOpenWithItsSentence) {
    data().end_pair(pair_id_);
    // Read again after the pair was ended, because pair_ still holds the state from SetUp().
    const Pair ended = *context_->pair_service->get_pair(pair_id_);
    auto d = open({}, {ended});
    QTest::keyClicks(entry(*d, QStringLiteral("egg_1_lay")), QStringLiteral("2026-03-01"));
    d->save();
    EXPECT_FALSE(d->result().has_value());
    EXPECT_TRUE(d->isVisible());
    // Stops the test here if nothing was prompted, before last() is read.
    ASSERT_FALSE(prompter_->calls().empty());
    EXPECT_EQ(prompter_->last().title, QStringLiteral("❌ Erro — Validação"));
    EXPECT_EQ(prompter_->last().text, QStringLiteral("Só podes criar postura num casal ativo."));
    d->cancel();
}

// Return has to save the date although leave() is not called, so the derived fields must be up to
// date at that moment.
TEST_F(ClutchFormDialogTest, ReturnInAFieldSavesWithTheDateJustTypedAndEscapeCancels) {
    auto d = open();
    // Past the dialog's first focus on the pair, however loaded the machine; then in the field,
    // as a breeder typing there is.
    QComboBox* pair = combo(*d, QStringLiteral("pair_combo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->focusWidget() == pair; }, 5000));
    QLineEdit* lay = entry(*d, QStringLiteral("egg_1_lay"));
    lay->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(lay, QStringLiteral("2026-03-01"));
    QTest::keyClick(lay, Qt::Key_Return);
    ASSERT_TRUE(d->result().has_value());
    EXPECT_EQ(d->result()->data.eggs[0].expected_hatch_date, "2026-03-19");

    auto other = open();
    QTest::keyClick(entry(*other, QStringLiteral("reg_entry")), Qt::Key_Escape);
    EXPECT_FALSE(other->result().has_value());
    EXPECT_FALSE(other->isVisible());
}

// Tries to close the same dialog twice: first without a ring, which must leave the stored clutch
// open, then with one.
TEST_F(ClutchFormDialogTest, ClosingChecksTheRingsThenStoresTheClosedClutchWithItsChicks) {
    const std::int64_t id = data().clutch(pair_id_, {TestData::egg("2026-03-01", "2026-03-19", "", "Nasceu")});
    auto d = open(modules::editor_initial_for(*context_->clutch_service->get_clutch(id)));
    // The answer is set before the click because the prompt is answered while the click is still
    // being handled.
    prompter_->set_next_answer(true);
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("DangerButton")), Qt::LeftButton);
    EXPECT_EQ(prompter_->last().title, QStringLiteral("❌ Erro — Erro"));
    EXPECT_EQ(prompter_->last().text,
              QStringLiteral("Não podes fechar a postura com o ovo 1 marcado como Nasceu sem anilha."));
    EXPECT_FALSE(d->result().has_value());
    // Read from the service and not from the dialog, to show that the refused closing wrote
    // nothing.
    EXPECT_EQ(context_->clutch_service->get_clutch(id)->is_closed, 0);

    QTest::keyClicks(entry(*d, QStringLiteral("egg_1_ring")), QStringLiteral("PT-26-1"));
    prompter_->set_next_answer(true);
    d->close_clutch();
    ASSERT_TRUE(d->result().has_value());
    EXPECT_TRUE(d->result()->closed);
    EXPECT_EQ(d->result()->id, id);
    EXPECT_EQ(context_->clutch_service->get_clutch(id)->is_closed, 1);
    // The form has eight rows, but just the one hatched egg becomes a chick.
    EXPECT_EQ(d->result()->created_chicks.size(), 1u);
}

}  // namespace
}  // namespace tavrelin::testing
