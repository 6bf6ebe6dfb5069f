/*
 * Checks the health dialogs: the treatment form in its single, general, edit and read-only uses,
 * the product form, and the product list that opens that form. Fields are filled directly and
 * save, preview or the list actions are called as methods, with results read from the dialog, its
 * tables and the payload. Message boxes go to a scripted prompter, and forms opened by the list
 * are filled by handlers queued beforehand. The birds from the set-up differ in state and cage, so
 * that each exclusion rule has one to act on.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

#include "modules/saude/product_dialog.h"
#include "modules/saude/product_list_dialog.h"
#include "modules/saude/treatment_dialog.h"
#include "services/bird_service.h"
#include "services/health_service.h"
#include "support/test_support.h"
#include "support/ui/page_test.h"
#include "support/ui/scripted_dialogs.h"

namespace tavrelin::testing {
namespace {

using modules::ProductDialog;
using modules::ProductListDialog;
using modules::TreatmentDialog;
using modules::TreatmentDialogOptions;

// Three birds belong to Canários: Sol is active in cage A1, Lua active in B2 and Cacau dead in A1.
// Agapornis has none, which makes it the species for the cases without a bird to choose.
class HealthDialogsTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        open_frame();
        canaries_ = data().current_species("Canários");
        empty_ = data().species("Agapornis");
        sol_ = data().bird(BirdSpec().name("Sol").ring("PT-1").status("Ativa").cage("A1")).id.value();
        data().bird(BirdSpec().name("Lua").ring("PT-2").status("Ativa").cage("B2")).id.value();
        data().bird(BirdSpec().name("Cacau").ring("PT-3").status("Falecida").cage("A1")).id.value();
    }

    // The frame is passed as the parent, but the caller owns the dialog through the pointer. The
    // dialog is thus deleted at the end of the test's scope, and Qt then takes it off its parent's
    // list, so the frame doesn't delete it again.
    std::unique_ptr<TreatmentDialog> dialog(const std::string& mode) {
        TreatmentDialogOptions options;
        options.mode = mode;
        return std::make_unique<TreatmentDialog>(frame_.get(), *context_, options);
    }

    std::int64_t canaries_ = 0, empty_ = 0, sol_ = 0;
};

TEST_F(HealthDialogsTest, ANewTreatmentRunsAWeekAndAProductMovesItsEnd) {
    // The arguments are name, dose and duration. One product has both values and the other has
    // neither, to show which fields a choice of product overwrites.
    data().product("Ivermectina", "1 gota", "10");
    data().product("Banho", "", "");
    auto d = dialog("individual");
    EXPECT_EQ(d->windowTitle(), "Novo tratamento individual");
    EXPECT_EQ(d->species_field()->currentText(), "Canários");
    EXPECT_EQ(d->bird_field()->count(), 2);  // the dead bird is left out
    EXPECT_EQ(d->bird_field()->currentText(), "PT-1 • Sol");
    EXPECT_EQ(d->start_field()->text(), "2026-03-15");
    // The end day counts as a treatment day, so a week from the 15th ends on the 21st and not on
    // the 22nd.
    EXPECT_EQ(d->end_field()->text(), "2026-03-21");
    EXPECT_EQ(d->frequency_field()->text(), "1x/dia");

    // Typed by hand so that the next step can tell a dose that was kept from one that was blanked
    // by a product without a dose.
    d->dose_field()->setText("à mão");
    d->product_field()->setCurrentText("Banho");  // no dose, no duration: dose and end stay
    EXPECT_EQ(d->dose_field()->text(), "à mão");
    EXPECT_EQ(d->end_field()->text(), "2026-03-21");
    d->product_field()->setCurrentText("Ivermectina");
    EXPECT_EQ(d->dose_field()->text(), "1 gota");
    EXPECT_EQ(d->frequency_field()->text(), "2x/dia");
    // Ten days counted with the first one: the 15th plus nine is the 24th. The typed dose gives
    // way here because this product does have its own.
    EXPECT_EQ(d->end_field()->text(), "2026-03-24");
    // Moving the start keeps the product's ten days and carries the end along, to 2026-04-10. So
    // whoever sets both fields must set the start first.
    d->start_field()->setText("2026-04-01");
    EXPECT_EQ(d->end_field()->text(), "2026-04-10");
    d->start_field()->setText("amanhã");  // no date: the end stays
    EXPECT_EQ(d->end_field()->text(), "2026-04-10");

    // A species without active birds leaves the choice empty.
    d->species_field()->setCurrentText("Agapornis");
    EXPECT_EQ(d->bird_field()->count(), 0);
}

TEST_F(HealthDialogsTest, SaveRefusesInOrderAndKeepsTheWindowOpen) {
    struct Case {
        const char* species;
        const char* name;
        const char* start;
        const char* end;
        const char* sentence;
    };
    // Each case breaks one rule and keeps the others, so the sentence shown points to that rule
    // alone. Agapornis has no birds, which leaves the bird choice empty. The last case is well
    // formed but names a day that February doesn't have.
    const Case cases[] = {
        {"Canários", "  ", "2026-03-15", "2026-03-16", "Indica o nome do tratamento."},
        {"Agapornis", "Banho", "2026-03-15", "2026-03-16", "Seleciona a ave."},
        {"Canários", "Banho", "15-03-2026", "2026-03-16", "Data inválida. Usa o formato AAAA-MM-DD."},
        {"Canários", "Banho", "2026-03-15", "2026-02-30", "Data inválida. Usa o formato AAAA-MM-DD."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        auto d = dialog("individual");
        d->species_field()->setCurrentText(QString::fromUtf8(c.species));
        d->name_field()->setText(QString::fromUtf8(c.name));
        // The start goes in before the end because changing a valid start recalculates the end.
        // The other way round, the broken end date of the last case would be overwritten before
        // save sees it.
        d->start_field()->setText(QString::fromUtf8(c.start));
        d->end_field()->setText(QString::fromUtf8(c.end));
        d->save();
        // An empty result means the treatment was refused. The typed start must also still be in
        // the field, so the user can correct it instead of starting over.
        EXPECT_FALSE(d->result());
        EXPECT_EQ(prompter_->last().title, "❌ Erro — Saúde & Tratamentos");
        EXPECT_EQ(prompter_->last().text, QString::fromUtf8(c.sentence));
        EXPECT_EQ(d->start_field()->text(), QString::fromUtf8(c.start));
    }
    auto d = dialog("individual");
    d->name_field()->setText(" Banho ");
    d->start_field()->setText("15/03/2026");  // the other form the service reads
    d->save();
    ASSERT_TRUE(d->result());
    EXPECT_EQ(d->result()->name, "Banho");
    // No bird was picked in this test. Sol is saved because the form preselects the first active
    // bird of the current species.
    EXPECT_EQ(d->result()->bird_id, sol_);
}

TEST_F(HealthDialogsTest, GeneralPreviewListsEveryBirdWithItsReasons) {
    context_->health_scope_collection_id.reset();  // on "Geral" the species choice still opens on the current one
    auto d = dialog("general");
    EXPECT_EQ(d->windowTitle(), "Novo tratamento geral");
    EXPECT_EQ(d->species_field()->itemText(0), "Todas as espécies / collections");
    EXPECT_EQ(d->species_field()->currentText(), "Canários");
    // The general form has no bird choice at all, so bird_field gives null in this mode and
    // callers must not use it unchecked.
    EXPECT_EQ(d->bird_field(), nullptr);
    d->findChild<QCheckBox*>("TreatmentExcludeInactive")->setChecked(true);
    // Blanks and lower case are typed on purpose: " a1 " has to match the stored cage "A1". Sol is
    // then left out by its cage and Cacau by its cage and its state, so Lua alone remains.
    d->findChild<QLineEdit*>("TreatmentExcludeCages")->setText(" a1 ");
    d->preview();
    EXPECT_EQ(d->preview_summary()->text(), "Incluídas: 1 • Excluídas: 2");
    // This pointer is used again after the species change, so the test relies on the dialog
    // emptying the same model rather than setting a new one.
    const QAbstractItemModel* table = d->findChild<QTableView*>("TreatmentPreviewTable")->model();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->index(0, 0).data().toString(), "Incluída");
    EXPECT_EQ(table->index(0, 1).data().toString(), "PT-2");
    // The last column serves two ends: for an included bird it shows the state, for an excluded
    // one the reasons, joined by a dot when there are several.
    EXPECT_EQ(table->index(0, 4).data().toString(), "Ativa");
    EXPECT_EQ(table->index(0, 0).data(Qt::BackgroundRole).value<QColor>().name(), "#eef7ea");
    EXPECT_EQ(table->index(2, 0).data().toString(), "Excluída");
    EXPECT_EQ(table->index(2, 4).data().toString(), "estado inativo • gaiola excluída");
    EXPECT_EQ(table->index(2, 0).data(Qt::BackgroundRole).value<QColor>().name(), "#fdecec");

    // Another species clears the preview; "Todas" sends all species.
    d->species_field()->setCurrentIndex(0);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(d->preview_summary()->text().isEmpty());
    const TreatmentPayload p = d->payload();
    EXPECT_TRUE(p.all_collections);
    // All species is expressed by the flag together with an empty collection id, not by a special
    // id. The cage text loses its blanks but keeps the case in which it was typed.
    EXPECT_FALSE(p.collection_id);
    EXPECT_EQ(p.exclude_cages, "a1");
}

TEST_F(HealthDialogsTest, AnEditShowsTheStoredTreatmentAndItsBirdsInTheScope) {
    TreatmentPayload p;
    p.name = "Vitaminas";
    p.bird_id = sol_;
    // No such product was added before. Storing the treatment also puts the name among the
    // products, which is where the next step finds the entry it archives.
    p.product_name = "Arquivado";
    p.treatment_type = "Outro";
    p.start_date = "2026-03-10";
    p.end_date = "2026-03-20";
    const auto id = context_->health_service->create_treatment(p);
    context_->health_service->archive_product(context_->health_service->list_products().at(0).integer("id").value());
    // The treated bird has died since: the edit still names it.
    BirdData dead = BirdData::from_bird(*context_->bird_service->get_bird(sol_));
    dead.status = "Falecida";
    context_->bird_service->update_bird(sol_, dead);

    TreatmentDialogOptions options;
    options.initial = context_->health_service->get_treatment(id);
    options.scope_collection_id = canaries_;
    options.editing = true;
    TreatmentDialog d(frame_.get(), *context_, options);
    EXPECT_EQ(d.windowTitle(), "Editar tratamento individual");
    // A new form leaves dead birds out of its choice, so the edit has to bring in the treated bird
    // itself. Otherwise saving could move the treatment to another bird or lose it.
    EXPECT_EQ(d.bird_field()->currentText(), "PT-1 • Sol");
    EXPECT_EQ(d.type_field()->currentText(), "Outro");
    // The archived name must still be shown for the same reason: an edit that dropped it would
    // change an old record on the next save.
    EXPECT_EQ(d.product_field()->currentText(), "Arquivado");
    EXPECT_EQ(d.end_field()->text(), "2026-03-20");  // applying the record moves nothing
    EXPECT_FALSE(d.schedule_field()->isChecked());
    ASSERT_EQ(d.covered_model()->rows().size(), 1u);
    EXPECT_EQ(d.covered_model()->rows()[0].text("ring_number"), "PT-1");
    d.save();
    ASSERT_TRUE(d.result());
    // The payload above never set a state. It is "Em curso" in the saved result, with the period
    // from the 10th to the 20th around the test day, the 15th.
    EXPECT_EQ(d.result()->status, "Em curso");
    EXPECT_EQ(d.result()->bird_id, sol_);

    // Out of the scope the bird is not listed.
    options.scope_collection_id = empty_;
    options.editing = false;
    // The same options are used again with the stored treatment still in them, so the detail view
    // differs in its scope and its mode alone.
    options.read_only = true;
    TreatmentDialog detail(frame_.get(), *context_, options);
    // The one row here is a placeholder text and not a bird, so the number of rows can't be taken
    // as the number of birds covered.
    ASSERT_EQ(detail.covered_model()->rows().size(), 1u);
    EXPECT_EQ(detail.covered_model()->rows()[0].text("display_name"), "Sem aves abrangidas nesta vista");
}

TEST_F(HealthDialogsTest, ProductFormDefaultsAndRefusals) {
    ProductDialog form(frame_.get(), *context_, std::nullopt);
    EXPECT_EQ(form.windowTitle(), "Adicionar produto");
    EXPECT_EQ(form.duration_field()->text(), "7");
    EXPECT_EQ(form.frequency_field()->text(), "1x/dia");
    EXPECT_EQ(form.type_field()->currentText(), "Tratamento");
    struct Case {
        const char* name;
        const char* duration;
        const char* sentence;  // nullptr: accepted
    };
    // The decimal comma is read as a number. "0,5" is refused while "1,5" passes, which fits the
    // list test below, where 1,5 is shown as one whole day. An empty duration is allowed and
    // differs from "0", which is refused.
    const Case cases[] = {
        {" ", "7", "Indica o nome do produto."},
        {"Banho", "0", "A duração tem de ser um número de dias maior que zero."},
        {"Banho", "0,5", "A duração tem de ser um número de dias maior que zero."},
        {"Banho", "uma", "A duração tem de ser um número de dias maior que zero."},
        {"Banho", "1,5", nullptr},
        {"Banho", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.duration);
        ProductDialog f(frame_.get(), *context_, std::nullopt);
        f.name_field()->setText(QString::fromUtf8(c.name));
        f.duration_field()->setText(QString::fromUtf8(c.duration));
        // The number of boxes before saving is kept so that a refusal can be shown to open exactly
        // one more. Looking at the last box alone could match one left by an earlier case.
        const auto boxes = prompter_->calls().size();
        f.save();
        if (c.sentence) {
            EXPECT_FALSE(f.result());
            ASSERT_EQ(prompter_->calls().size(), boxes + 1);
            EXPECT_EQ(prompter_->last().title, "❌ Erro — Produto");
            EXPECT_EQ(prompter_->last().text, QString::fromUtf8(c.sentence));
        } else {
            ASSERT_TRUE(f.result());
            // The form hands the duration on as it was typed, so "1,5" keeps its comma here and
            // the reading as a number is left to later steps.
            EXPECT_EQ(f.result()->default_duration_days, c.duration);
        }
    }
}

TEST_F(HealthDialogsTest, ProductListAddsEditsAndArchives) {
    data().product("Banho", "", "");
    ProductListDialog list(frame_.get(), *context_);
    // Taken once and read after each action, so the list has to refresh this same model when
    // products are added or archived.
    const QAbstractItemModel* table = list.table()->model();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->index(0, 3).data().toString(), "—");

    // No row is selected yet, so the action must stop with a notice and not open the form. No
    // handler has been queued for a form at this point.
    list.edit_product();
    EXPECT_EQ(prompter_->last().title, "⚠️ Atenção — Produtos de saúde");
    EXPECT_EQ(prompter_->last().text, "Seleciona um produto primeiro.");

    // A new product through the form, stored with a duration typed with a decimal comma.
    dialogs().answer<ProductDialog>([](ProductDialog& form) {
        form.name_field()->setText("Vitamina A");
        form.duration_field()->setText("1,5");
        form.save();
    });
    // The handler has to be queued before this call, because the form is opened and answered
    // inside it. The table already holds the new product when it returns.
    list.new_product();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->index(1, 1).data().toString(), "Vitamina A");
    EXPECT_EQ(table->index(1, 4).data().toString(), "1 dia(s)");

    // Renaming onto another live product is refused and the list stays.
    list.table()->selectRow(1);
    // "banho" differs from the stored "Banho" in its first letter's case alone, so the refusal
    // shows that names are compared without regard to case.
    dialogs().answer<ProductDialog>([](ProductDialog& form) {
        EXPECT_EQ(form.windowTitle(), "Editar produto");
        form.name_field()->setText("banho");
        form.save();
    });
    list.edit_product();
    // The title is that of the list, not the "Produto" title of the form. The form itself accepts
    // the name, and the clash comes up when the list tries to store it.
    EXPECT_EQ(prompter_->last().title, "❌ Erro — Produtos de saúde");
    EXPECT_EQ(prompter_->last().text, "Já existe outro produto com esse nome.");
    EXPECT_EQ(table->rowCount(), 2);

    // The yes must be set before the action, as the question is asked and answered within
    // archive_product.
    prompter_->set_next_answer(true);
    list.table()->selectRow(0);
    list.archive_product();
    EXPECT_EQ(prompter_->last().title, "Confirmar ação — Arquivar produto");
    EXPECT_EQ(prompter_->last().text,
              "Arquivar o produto \"Banho\"?\n\nOs tratamentos antigos continuam com o nome/dose guardados.");
    // The archived product leaves the list and the remaining one moves up to row 0, so row numbers
    // used before the action no longer hold.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->index(0, 1).data().toString(), "Vitamina A");
}

}  // namespace
}  // namespace tavrelin::testing
