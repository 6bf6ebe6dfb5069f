/*
 * Types into, clicks through and saves the bird form with simulated keys and mouse, and checks the
 * species suggestions behind it. The ranking and loading of names are tested as plain functions
 * first; the form tests then build a dialog over a short list of names and the photos folder of
 * the temporary data. A form ends with result() filled when it saved, or empty when it was
 * cancelled or refused. File choices are queued on the scripted prompter before the call that asks
 * for them, and its boxes add up through a test, so the newest one is read with back().
 */
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "modules/aves/bird_form_dialog.h"
#include "modules/aves/bird_photo.h"
#include "modules/aves/species_autocomplete.h"
#include "support/ui/page_test.h"

namespace tavrelin::testing {
namespace {

namespace fs = std::filesystem;
using modules::AutocompleteEntry;
using modules::BirdFields;
using modules::BirdFormDialog;

// The order matters: the Agapornis names are not alphabetical, so a sorted result would differ
// from one in list order, and "Serinus canaria" is both a full name and the start of another.
const QStringList NAMES{"Agapornis roseicollis", "Agapornis personatus", "Serinus canaria", "Agapornis fischeri",
                        "Psittacula krameri", "Serinus canaria domestica"};

// The parent folders come first because an ofstream does not create them. Binary mode keeps the
// "\r\n" of a test text as written, and the temporary stream closes the file at the end of its
// statement, so the next read sees all of it.
void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// ---- the names and their ranking ------------------------------------------------------------

TEST(SpeciesSuggestions, EqualThenPrefixThenInsideInListOrderAtMostEight) {
    struct Case {
        const char* typed;
        QStringList expected;
    };
    // The typed text is trimmed and its capitals are ignored. "personatus" matches in the middle
    // of a name, and three spaces count as nothing typed, so they give no names instead of all
    // six.
    const std::vector<Case> cases{
        {"agapornis r", {"Agapornis roseicollis"}},
        {"personatus", {"Agapornis personatus"}},
        {"  SERINUS CANARIA ", {"Serinus canaria", "Serinus canaria domestica"}},
        {"canaria", {"Serinus canaria", "Serinus canaria domestica"}},
        {"agapornis", {"Agapornis roseicollis", "Agapornis personatus", "Agapornis fischeri"}},
        {"domestica", {"Serinus canaria domestica"}},
        {"   ", {}},
        {"xyz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(modules::match_species(NAMES, c.typed), c.expected) << c.typed;
    // The equal name comes before the names it begins.
    EXPECT_EQ(modules::match_species({"Serinus canaria domestica", "Serinus canaria"}, "serinus canaria"),
              (QStringList{"Serinus canaria", "Serinus canaria domestica"}));
    // All twelve names begin with "ave", so a result of eight can come from the limit alone.
    QStringList many;
    for (int i = 0; i < 12; ++i) many << QString("Ave %1").arg(i);
    EXPECT_EQ(modules::match_species(many, "ave").size(), 8);
}

TEST(SpeciesSuggestions, TheListBesideTheProgramAndItsFallback) {
    TempDir dir;
    const fs::path program = dir.path();
    // With no list in either place the result is an empty list, not an error.
    EXPECT_TRUE(modules::load_species_suggestions(program).isEmpty());
    write_file(program / modules::SPECIES_LIST_FILE, "Serinus canaria\n");
    EXPECT_EQ(modules::load_species_suggestions(program), QStringList{"Serinus canaria"});
    // The templates folder wins; blank lines and a repeat in other capitals are dropped.
    write_file(program / "assets" / "templates" / modules::SPECIES_LIST_FILE,
               "  Agapornis fischeri \n\nAGAPORNIS FISCHERI\nÁguia-real\r\náguia-real\n");
    // Four lines with text give two names: the first spelling is kept, the spaces and the "\r" are
    // trimmed, and "águia-real" equals "Águia-real" only if accented capitals are folded too.
    // "Serinus canaria" is absent because the two files are not merged.
    EXPECT_EQ(modules::load_species_suggestions(program), (QStringList{"Agapornis fischeri", "Águia-real"}));

    // The list the program ships: a few hundred names, each once.
    const QStringList shipped = modules::load_species_suggestions(fs::path(QT_TESTCASE_SOURCEDIR).parent_path());
    // A lower bound, so that names can be added to the list without touching this test.
    EXPECT_GT(shipped.size(), 300);
    EXPECT_TRUE(shipped.contains("Serinus canaria"));
    EXPECT_TRUE(shipped.contains("Melopsittacus undulatus"));
}

// ---- the form -----------------------------------------------------------------------------

class BirdFormTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        add_two_species();
    }
    fs::path photos() const { return dir_.paths().photo_dir(); }
    // Key presses and focus checks need an active window, so the form is shown, exposed and
    // activated before a test gets it. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<BirdFormDialog> form(const BirdFields& initial = {}) {
        auto f = std::make_unique<BirdFormDialog>(nullptr, "Nova Ave", initial, photos(), NAMES);
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        f->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
        return f;
    }
    QLineEdit* species_entry(BirdFormDialog& f) { return f.species_field()->line_edit(); }
    // The keys are added to the text already in the field; a test that must replace the text uses
    // setText or clears the field first.
    void type(QWidget* w, const QString& text) {
        w->setFocus();
        QTest::keyClicks(w, text);
    }
};

TEST_F(BirdFormTest, SavesTrimmedTextsNormalisedDatesAndTheNameItWasGiven) {
    // The name is given here and never typed, so finding it in the result shows that initial
    // values pass through the form.
    auto f = form({{"name", "Sol"}, {"status", "Doente"}, {"sex", ""}, {"purchase_price", "12.50"}});
    type(f->text_field("ring_number"), "  PT-7 ");
    type(f->text_field("notes"), " manso ");
    type(f->text_field("birth_date"), "2024-1-5");
    type(f->text_field("purchase_date"), "2024-02-01");
    f->origin_field()->setCurrentText(" Comprada ");
    EXPECT_EQ(f->status_field()->currentText(), "Doente");  // a stored word the list lacks stays
    EXPECT_EQ(f->sex_field()->currentText(), "U");
    // Return in a plain text field saves, so the result is read without a call to save().
    QTest::keyClick(f->text_field("notes"), Qt::Key_Return);
    ASSERT_TRUE(f->result());
    const BirdFields& r = *f->result();
    EXPECT_EQ(r.at("name"), "Sol");
    EXPECT_EQ(r.at("ring_number"), "PT-7");
    EXPECT_EQ(r.at("notes"), "manso");
    EXPECT_EQ(r.at("birth_date"), "2024-01-05");
    EXPECT_EQ(r.at("origin"), "Comprada");
    EXPECT_EQ(r.at("status"), "Doente");
    EXPECT_EQ(r.at("sex"), "U");
    EXPECT_EQ(r.at("purchase_price"), "12.50");
    EXPECT_EQ(r.at("species"), "");
    // The result holds every key, also for fields left blank such as the species, so a reader can
    // use at() without a missing key. A field added to the form changes this number.
    EXPECT_EQ(r.size(), 19u);
    EXPECT_FALSE(f->isVisible());
}

TEST_F(BirdFormTest, DateRefusalsStayInTheFormWithWhatWasTyped) {
    struct Case {
        const char *birth, *purchase, *sale, *sentence;
    };
    // Each row breaks one rule. In the first, "2024-1-5" is read as 5 January, one day after the
    // purchase; in the last two a blank date is left out of the comparison.
    const std::vector<Case> cases{
        {"2024-1-5", "2024-01-04", "", "data de compra não pode ser anterior a data de nascimento."},
        {"", "31/12/2023", "", "Data inválida. Usa o formato AAAA-MM-DD."},
        {"2024-03-01", "", "2024-02-01", "data de venda não pode ser anterior a data de nascimento."},
        {"", "2024-05-01", "2024-04-30", "data de venda não pode ser anterior a data de compra."},
    };
    for (const Case& c : cases) {
        // A new form for each row, so that no text or result is carried over from the row before.
        auto f = form();
        f->text_field("birth_date")->setText(c.birth);
        f->text_field("purchase_date")->setText(c.purchase);
        f->text_field("sale_date")->setText(c.sale);
        f->save();
        EXPECT_EQ(boxes().back(), QString("❌ Erro — Validação | ") + c.sentence) << c.purchase;
        EXPECT_FALSE(f->result());
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->text_field("purchase_date")->text(), c.purchase);
    }
}

TEST_F(BirdFormTest, KeysSaveAndCancelButNotFromADropDown) {
    auto f = form();
    f->origin_field()->setFocus();
    // Return on a drop-down must leave the form open, or choosing an entry by keyboard would save
    // it half filled.
    QTest::keyClick(f->origin_field(), Qt::Key_Return);
    EXPECT_TRUE(f->isVisible());
    type(f->text_field("cage_no"), "G1");
    QTest::keyClick(f->text_field("cage_no"), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(f->result());
    EXPECT_EQ(f->result()->at("cage_no"), "G1");

    auto g = form();
    type(g->text_field("cage_no"), "G2");
    QTest::keyClick(g->text_field("cage_no"), Qt::Key_Escape);
    EXPECT_FALSE(g->result());
    EXPECT_FALSE(g->isVisible());
}

TEST_F(BirdFormTest, PhotoIsCopiedAtOnceUnderAFreeNameAndAFailedCopyKeepsTheOldOne) {
    TempDir source;
    const fs::path png = source.path() / "ave.png";
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(png.string()));
    // The source is dated two days back so that a copy that keeps the file's time can be told from
    // one stamped with the time of copying.
    const auto old_time = fs::last_write_time(png) - std::chrono::hours(48);
    fs::last_write_time(png, old_time);
    write_file(source.path() / "foto", "jpeg bytes");

    auto f = form({{"photo_original", "/antiga.png"}, {"photo_thumb", "/antiga_t.png"}});
    // The same picture is chosen twice: "ave.png" is then taken and the second copy becomes
    // "ave_1.png". The file "foto" has no extension and its copy gets ".jpg". The last choice is
    // the one left in the form.
    for (const fs::path& chosen : {png, png, source.path() / "foto"}) {
        prompter_->set_next_file(QString::fromStdString(chosen.string()));
        f->choose_photo();
    }
    EXPECT_EQ(prompter_->calls().front().title, "Escolher foto da ave");
    for (const char* name : {"ave.png", "ave_1.png", "foto.jpg"}) EXPECT_TRUE(fs::exists(photos() / name)) << name;
    EXPECT_EQ(fs::last_write_time(photos() / "ave_1.png"), old_time);
    const std::string copy = (photos() / "foto.jpg").string();
    EXPECT_EQ(f->text_field("photo_original")->text().toStdString(), copy);
    EXPECT_EQ(f->photo_thumb(), copy);

    f->choose_photo();  // cancelled: nothing changes
    EXPECT_EQ(f->photo_thumb(), copy);

    // A photos folder that cannot be made: said in Portuguese, and the form keeps the photo it had.
    fs::remove_all(photos());
    // A plain file now stands where the folder should be, so the folder cannot be made. The real
    // folder has to be removed first, since a file cannot be written over it.
    write_file(photos(), "not a folder");
    prompter_->set_next_file(QString::fromStdString(png.string()));
    f->choose_photo();
    EXPECT_EQ(boxes().back(),
              "❌ Erro — Foto | Não foi possível copiar a foto para a pasta das fotos. A foto anterior foi mantida.");
    EXPECT_EQ(f->text_field("photo_original")->text().toStdString(), copy);

    // Clearing empties both the photo and its thumbnail, and both are saved as empty texts.
    f->clear_photo();
    f->save();
    ASSERT_TRUE(f->result());
    EXPECT_EQ(f->result()->at("photo_original"), "");
    EXPECT_EQ(f->result()->at("photo_thumb"), "");
}

// ---- the suggestions popup in the form ------------------------------------------------------

TEST_F(BirdFormTest, SuggestionsShowUnderTheEntryAndDownReturnPickOne) {
    auto f = form();
    QLineEdit* entry = species_entry(*f);
    QTRY_COMPARE(QApplication::focusWidget(), entry);  // the species field gets the focus first
    QTest::keyClicks(entry, "agapornis");
    AutocompleteEntry* species = f->species_field();
    ASSERT_TRUE(species->popup_visible());
    EXPECT_EQ(species->list()->count(), 3);
    EXPECT_EQ(species->popup()->width(), entry->width());
    // Each row counts 24 pixels and the frame 4, so three names give 76.
    EXPECT_EQ(species->popup()->height(), 24 * 3 + 4);
    EXPECT_EQ(species->popup()->mapToGlobal(QPoint(0, 0)), entry->mapToGlobal(QPoint(0, entry->height())));

    // The first Down moves the focus into the list with its first name current; the second goes on
    // to "Agapornis personatus".
    QTest::keyClick(entry, Qt::Key_Down);
    QTRY_COMPARE(QApplication::focusWidget(), species->list());
    QTest::keyClick(species->list(), Qt::Key_Down);
    QTest::keyClick(species->list(), Qt::Key_Return);
    EXPECT_EQ(species->get(), "Agapornis personatus");
    EXPECT_FALSE(species->popup_visible());
    QTRY_COMPARE(QApplication::focusWidget(), entry);
    EXPECT_TRUE(f->isVisible());  // choosing in the list does not save

    // Return in the entry takes the list's spelling of the text and saves.
    entry->clear();
    QTest::keyClicks(entry, "serinus CANARIA");
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(f->result());
    EXPECT_EQ(f->result()->at("species"), "Serinus canaria");
}

TEST_F(BirdFormTest, EscapeWithSuggestionsShownClosesOnlyTheSuggestions) {
    auto f = form();
    QLineEdit* entry = species_entry(*f);
    QTRY_COMPARE(QApplication::focusWidget(), entry);
    QTest::keyClicks(entry, "serinus");
    ASSERT_TRUE(f->species_field()->popup_visible());
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_FALSE(f->species_field()->popup_visible());
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(entry->text(), "serinus");
    // With no suggestions shown, Escape cancels the form.
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->result());
}

TEST_F(BirdFormTest, ClickingASuggestionAndLeavingTheFieldHideThePopup) {
    auto f = form();
    QLineEdit* entry = species_entry(*f);
    QTRY_COMPARE(QApplication::focusWidget(), entry);
    QTest::keyClicks(entry, "krameri");
    AutocompleteEntry* species = f->species_field();
    ASSERT_EQ(species->list()->count(), 1);
    QListWidget* list = species->list();
    // An item view takes its mouse events on the viewport, and visualItemRect is given in the
    // viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(species->get(), "Psittacula krameri");
    EXPECT_FALSE(species->popup_visible());
    QTRY_COMPARE(QApplication::focusWidget(), entry);

    species->set("agap");  // written by the program: no suggestions
    // Runs the event loop for a moment, so that a popup opened late would be caught by the next
    // check.
    QTest::qWait(20);
    EXPECT_FALSE(species->popup_visible());
    // One typed letter makes the text "agapo", and typing brings the suggestions back where set()
    // did not.
    QTest::keyClicks(entry, "o");
    ASSERT_TRUE(species->popup_visible());
    f->text_field("notes")->setFocus();
    QTRY_VERIFY(!species->popup_visible());
}

}  // namespace
}  // namespace tavrelin::testing
