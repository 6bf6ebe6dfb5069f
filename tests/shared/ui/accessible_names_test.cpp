/*
 * Checks that input fields in the program's forms and pages give a screen reader a readable name.
 * Two helpers carry the work: one compares widgets found by object name with a table of expected
 * labels, the other walks a whole widget tree and demands a non-blank and, unless told otherwise,
 * unique name. The fixture opens the main window on a species before each test, while the dialogs
 * are built on the spot without a parent and are never shown here. The last test leaves the
 * helpers aside and follows Qt's own label relation from a value to its caption.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <memory>

#include "modules/aves/bird_form_dialog.h"
#include "modules/aves/bird_record_window.h"
#include "modules/casais/pair_form_dialog.h"
#include "modules/casais/pair_termination_dialog.h"
#include "modules/casais/pairs_view.h"
#include "modules/nascimentos/births_view.h"
#include "modules/nascimentos/clutch_form_dialog.h"
#include "modules/orcamentos/finance_entry_dialog.h"
#include "modules/saude/product_dialog.h"
#include "modules/saude/treatment_dialog.h"
#include "services/bird_service.h"
#include "services/pair_service.h"
#include "shared/ui/global_search_dialog.h"
#include "support/ui/accessibility.h"
#include "support/ui/modal_driver.h"
#include "support/ui/page_test.h"

namespace tavrelin::testing {
namespace {

// One row of an expectation table: the widget's object name and the name it must expose. Both
// point to string literals, so nothing is owned. The object name is read as Latin-1 and the label
// as UTF-8, because labels carry accents, as in "Fêmea".
struct Named {
    const char* object;
    const char* name;
};

// Each field found by object name is read by its label's text.
void expect_names(const QWidget& root, std::initializer_list<Named> table) {
    for (const Named& n : table) {
        // findChild searches the whole subtree and gives back a single match, so an entry only
        // means something if its object name is unique below root.
        QWidget* w = root.findChild<QWidget*>(QString::fromLatin1(n.object));
        // A missing widget is recorded and the loop goes on, so one run reports all the absent
        // fields of a table and the comparison below has a real widget to read.
        if (!w) {
            ADD_FAILURE() << "no field " << n.object;
            continue;
        }
        EXPECT_EQ(accessible_name(w), QString::fromUtf8(n.name)) << n.object;
    }
}

// Every field of the window has a name, and no two share one.
void expect_every_field_named(const QWidget& root, bool distinct = true) {
    // Lives for one call, so two different windows may use the same name without a failure.
    QSet<QString> seen;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!is_field(w)) continue;
        const QString name = accessible_name(w);
        // Trimming makes a name of nothing but spaces count as missing. The window's and the
        // widget's object names go into the message, since the failing widget has no readable name
        // to show.
        EXPECT_FALSE(name.trimmed().isEmpty()) << root.objectName().toStdString() << ": "
                                               << w->objectName().toStdString() << " has no name";
        // Empty names stay out of the set; otherwise two unnamed fields would also be reported as
        // sharing a name. With the names Anilha, Sexo, Anilha, the first two are stored and the
        // third fails.
        if (distinct && !name.isEmpty()) {
            EXPECT_FALSE(seen.contains(name)) << root.objectName().toStdString() << ": "
                                              << w->objectName().toStdString() << " shares the name " << name.toStdString();
            seen.insert(name);
        }
    }
}

class AccessibleNamesTest : public PageTest {
protected:
    // The base set-up must run before the window is opened, as the window is part of the page
    // environment it prepares.
    void SetUp() override {
        PageTest::SetUp();
        open_window_on_species();
    }
    Pair first_pair() {
        add_first_pair();
        return *context_->pair_service->get_pair(pair_id_);
    }
    // The caller owns the editor: it has no Qt parent, so the unique_ptr alone deletes it. Its
    // list of pairs holds just the one that first_pair() gives.
    std::unique_ptr<modules::ClutchFormDialog> clutch_editor() {
        modules::ClutchEditorInitial initial;
        initial.data.pair_id = pair_id_;
        return std::make_unique<modules::ClutchFormDialog>(nullptr, QStringLiteral("Nova Postura"),
                                                           std::vector<Pair>{first_pair()}, std::move(initial),
                                                           *context_->clutch_service);
    }
};

TEST_F(AccessibleNamesTest, TheRecordFormsNameEachFieldByItsLabel) {
    // The form is searched straight after construction, so the names have to be in place when the
    // constructor returns and may not wait for the first show.
    const modules::BirdFormDialog bird(nullptr, QStringLiteral("Nova Ave"), {}, dir_.path() / "fotos", QStringList{});
    expect_names(bird, {{"ring_number", "Anilha"},
                        {"species", "Espécie"},
                        {"mutation_visual", "Mutação visual"},
                        {"mutation_genetic", "Mutação genética"},
                        {"purchase_price", "Preço compra (€)"},
                        {"sale_price", "Preço venda (€)"},
                        {"cage_no", "Nº gaiola"},
                        {"cites_name", "CITES"},
                        {"averbamento_ano", "Averbamento/ano"},
                        {"notes", "Notas"},
                        {"birth_date", "Data nascimento"},
                        {"purchase_date", "Data compra"},
                        {"sale_date", "Data venda"},
                        {"photo_original", "Foto"},
                        {"origin", "Origem"},
                        {"status", "Estado"},
                        {"sex", "Sexo"}});

    const modules::PairFormDialog pair(nullptr, QStringLiteral("Novo Casal"), {}, {});
    expect_names(pair, {{"male_combo", "Macho"},
                        {"female_combo", "Fêmea"},
                        {"start_date_entry", "Data início"},
                        {"end_date_entry", "Data fim / histórico"},
                        {"cage_entry", "Nº gaiola"},
                        {"notes_entry", "Notas"}});

    const modules::FinanceEntryDialog money(nullptr, QStringLiteral("Novo movimento"), {});
    // The calendar button's expected name joins its purpose to the label of its field,
    // "Calendário: Data", which keeps it apart from the date field, named plain "Data".
    expect_names(money, {{"FinanceTypeBox", "Tipo"},
                         {"FinanceDateField", "Data"},
                         {"FinanceCategoryBox", "Categoria"},
                         {"FinanceDescriptionField", "Descrição"},
                         {"FinanceAmountField", "Valor (€)"},
                         {"FinanceNotesField", "Notas"},
                         {"FinanceBirdBox", "Ave ligada"},
                         {"CalendarButton", "Calendário: Data"}});

    const modules::PairTerminateDialog end(nullptr, QStringLiteral("Rei [M-1]"), QStringLiteral("[F-1]"));
    // These names are put together from the constructor's arguments: the sex, a colon and the
    // bird's text. "Rei [M-1]" becomes "Macho: Rei [M-1]", and a bird given only by its ring still
    // reads "Fêmea: [F-1]".
    expect_names(end, {{"male_cage_entry", "Macho: Rei [M-1]"}, {"female_cage_entry", "Fêmea: [F-1]"}});
}

// A cell in the egg table takes its name from its row and column: the object egg_3_ring must read
// "Ovo 3 — Anilha". Row 3 is checked across its columns, rows 1 and 8 by one cell each.
TEST_F(AccessibleNamesTest, TheClutchEditorsCellsAreNamedByEggAndColumn) {
    const auto editor = clutch_editor();
    expect_names(*editor, {{"pair_combo", "Casal"},
                           {"reg_entry", "Registo"},
                           {"viveiro_entry", "Viveiro"},
                           {"lay_date_entry", "Data postura"},
                           {"incubation_days_entry", "Dias incubação"},
                           {"notes_entry", "Notas"},
                           {"egg_1_lay", "Ovo 1 — Dt. postura"},
                           {"egg_3_lay", "Ovo 3 — Dt. postura"},
                           {"egg_3_incubation", "Ovo 3 — Incubação"},
                           {"egg_3_expected", "Ovo 3 — Prev. nasc."},
                           {"egg_3_hatch", "Ovo 3 — Dt. nasc."},
                           {"egg_3_ring", "Ovo 3 — Anilha"},
                           {"egg_3_sex", "Ovo 3 — Sexo"},
                           {"egg_3_egg_status", "Ovo 3 — Estado ovo"},
                           {"egg_8_bird_status", "Ovo 8 — Estado ave"}});
    // The clear button needs the egg's number as well, or the button of one row could not be told
    // by ear from that of the next.
    EXPECT_EQ(accessible_name(editor->findChild<QWidget*>("egg_3_clear")), "Ovo 3 — Limpar");
}

TEST_F(AccessibleNamesTest, ThePagesNameTheirSearchAndDataFields) {
    // These fields are looked up from the window itself; findChild reaches descendants whether or
    // not they are visible, so no page has to be brought to the front first.
    expect_names(*window_, {{"GlobalSearchEntry", "Pesquisa global"}, {"OverviewRingField", "Anilha"},
                            {"OverviewYearBox", "Ano"}, {"TemplatePathField", "Livro modelo"},
                            {"TransferRingsText", "Anilhas a ceder"}});
    // The object name search_entry is used by both pages, so each lookup starts at its own page
    // view. From the window, it would be unclear which of the two was found.
    expect_names(page_view<modules::PairsView>("pairs"), {{"search_entry", "Pesquisar"}});
    expect_names(page_view<modules::BirthsView>("births"), {{"search_entry", "Pesquisar"}});
    // Each row is used twice, once per prefix: nif stands for BreederField_nif and
    // BreederField_buyer_nif, and both must read "NIF".
    const Named breeder[] = {{"name", "NOME"},
                             {"nif", "NIF"},
                             {"bi_cc", "BI ou CC"},
                             {"phone", "TEL/TELEMÓVEL"},
                             {"address", "ENDEREÇO"},
                             {"postal_code", "CÓDIGO POSTAL"},
                             {"locality", "LOCALIDADE"},
                             {"email", "E-MAIL"},
                             {"district", "DISTRITO"},
                             {"cites_number", "Nº DE REGISTO NACIONAL CITES"}};
    int found = 0;
    for (const Named& n : breeder)
        for (const QString& prefix : {QStringLiteral("BreederField_"), QStringLiteral("BreederField_buyer_")}) {
            auto* field = window_->findChild<QLineEdit*>(prefix + QString::fromLatin1(n.object));
            // A fatal check, because the next line reads the field; a missing one ends the test
            // here.
            ASSERT_NE(field, nullptr) << n.object;
            EXPECT_EQ(accessible_name(field), QString::fromUtf8(n.name)) << prefix.toStdString() << n.object;
            ++found;
        }
    // Ten rows times two prefixes. A row dropped from the table would show up here, though the
    // loop itself would still pass.
    EXPECT_EQ(found, 20);
    // The two sets of fields carry equal names, so the names of the cards around them are what
    // tells the breeder from the new owner.
    expect_names(*window_, {{"CreatorCard", "Dados do criador"}, {"BuyerCard", "Dados do novo dono"}});
}

TEST_F(AccessibleNamesTest, EveryFieldOfEveryFormAndPageHasAName) {
    const modules::BirdFormDialog bird(nullptr, QStringLiteral("Nova Ave"), {}, dir_.path() / "fotos", QStringList{});
    expect_every_field_named(bird);
    // The temporary dialog lives until the end of the full expression, so it is there for the
    // whole walk and gone before the next form is built. The same holds for the other dialogs
    // built inside the call.
    expect_every_field_named(modules::PairFormDialog(nullptr, QStringLiteral("Novo Casal"), {}, {}));
    expect_every_field_named(modules::FinanceEntryDialog(nullptr, QStringLiteral("Novo movimento"), {}));
    expect_every_field_named(*clutch_editor());
    expect_every_field_named(modules::PairTerminateDialog(nullptr, QStringLiteral("Rei"), QStringLiteral("Rainha")));
    // Each mode gets a new dialog, so the fields of both are walked.
    for (const char* mode : {"individual", "general"}) {
        modules::TreatmentDialogOptions options;
        options.mode = mode;
        expect_every_field_named(modules::TreatmentDialog(nullptr, *context_, options));
    }
    expect_every_field_named(modules::ProductDialog(nullptr, *context_, std::nullopt));
    // The callback for opening a result does nothing, since no result is chosen in this test.
    expect_every_field_named(ui::GlobalSearchDialog(nullptr, *context_, [](const ui::SearchResult&) {}));
    // The pages: the breeder's and the new owner's cards share their labels.
    expect_every_field_named(*window_, false);
}

TEST_F(AccessibleNamesTest, TheBirdRecordReadsEachValueWithItsCaptionAsLabel) {
    BirdData d;
    d.ring_number = "PT-77";
    d.name = "Kiko";
    d.species = "Canário";
    // The id is an optional that the record window needs, so the bird must have been created for
    // the test to go on.
    const std::int64_t id = *context_->bird_service->create_bird(d).id;
    modules::BirdDetailsDialog record(nullptr, *context_, id, nullptr);
    auto* ring = record.findChild<QLabel*>("RecordValue_0");
    ASSERT_NE(ring, nullptr);
    // Qt keeps this interface in its cache and owns it, so it must not be deleted here.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(ring);
    EXPECT_EQ(i->text(QAccessible::Name), "PT-77");
    // Each relation is a pair of an interface and a relation kind; asking for Label gives the
    // objects that label the value. The list has to be non-empty before first() may be called.
    const auto labels = i->relations(QAccessible::Label);
    ASSERT_FALSE(labels.isEmpty());
    // The caption is read with its colon, "Anilha:", unlike the form fields above, whose expected
    // names have none.
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), "Anilha:");
}

}  // namespace
}  // namespace tavrelin::testing
