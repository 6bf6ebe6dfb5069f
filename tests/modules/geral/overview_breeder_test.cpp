/*
 * Tests the breeder part of the general page: saving the creator's data, choosing the Excel
 * template and filling the declaration. The fixture gives the context an export service with a
 * temporary template folder and an opener that only notes paths in opened_. Each test then calls
 * open(), which builds the view and controller anew on the same context. A second open() stands
 * for a restart, as only what was stored in the database can come back. Dialogs are answered and
 * remembered by the scripted prompter.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/app_context.h"
#include "modules/geral/geral_controller.h"
#include "services/export_service.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"
#include "support/export_support.h"
#include "support/test_support.h"
#include "support/ui/page_test.h"

namespace tavrelin::modules {
namespace {

namespace fs = std::filesystem;
using Kind = testing::ScriptedPrompter::Kind;

class OverviewBreederTest : public testing::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        data().current_species("Canários");
        templates_ = dir_.path() / "install" / "assets" / "templates";
        fs::create_directories(templates_);
        // Done before open() builds a page, so that the page meets this service. The opener
        // reports success without starting a program, which lets a test check what would have been
        // opened.
        context_->export_service = std::make_shared<ExportService>(
            [ctx = context_.get()] { return ctx; },
            ExportService::Settings{templates_, dir_.path(), [this](const fs::path& p) {
                                        opened_.push_back(p);
                                        return true;
                                    }});
    }

    // A page built as at a start of the program.
    void open() {
        // The controller was built on the old frame's view and status bar, so it goes before that
        // frame is closed.
        controller_.reset();
        close_frame();
        open_frame(QSize(1180, 760));
        spare_page();
        view_ = new GeralView(host_, *context_);
        controller_ = std::make_unique<GeralController>(*view_, *context_, *status_);
        host_->show(view_);
    }

    // The content is a single letter, so a file made here is a workbook by name only. An existing
    // file of that name is overwritten.
    fs::path touch(const std::string& name) const {
        const fs::path p = dir_.path() / name;
        std::ofstream(p) << "x";
        return p;
    }
    fs::path default_template() const { return templates_ / ExportService::DEFAULT_TEMPLATE_NAME; }
    // A null column reads as "<null>", which keeps it apart from an empty text.
    std::string stored(const std::string& key) const {
        return context_->db->get_breeder_info().text(key).value_or("<null>");
    }
    void click(const char* name) { QTest::mouseClick(view_->findChild<QPushButton*>(name), Qt::LeftButton); }

    fs::path templates_;
    std::vector<fs::path> opened_;
    GeralView* view_ = nullptr;
    std::unique_ptr<GeralController> controller_;
};

TEST_F(OverviewBreederTest, AFirstStartStoresTheDefaultTemplatePathAndShowsIt) {
    open();
    // The test puts no file at this path: the path is stored and shown all the same.
    EXPECT_EQ(stored("excel_template_path"), default_template().string());
    EXPECT_EQ(view_->excel_template_path().toStdString(), default_template().string());
}

TEST_F(OverviewBreederTest, SavedCreatorDataComesBackAfterARestartAndTheNewOwnerDoesNot) {
    const fs::path workbook = touch("modelo.xlsm");
    open();
    // The outer spaces are there to be trimmed: "Ana Criadora" is what gets stored.
    view_->breeder_field("name")->setText(QStringLiteral("  Ana Criadora "));
    view_->breeder_field("cites_number")->setText(QStringLiteral("PT-123"));
    view_->buyer_toggle()->setChecked(true);
    view_->breeder_field("buyer_name")->setText(QStringLiteral("Rui Comprador"));
    view_->set_excel_template_path(QString::fromStdString(workbook.string()));
    click("SaveBreederButton");
    EXPECT_EQ(status_->text(), "Dados do criador guardados com sucesso.");
    EXPECT_EQ(prompter_->last().title, "ℹ️ Informação — Dados");
    EXPECT_EQ(prompter_->last().text, "Dados guardados com sucesso.");
    EXPECT_EQ(stored("name"), "Ana Criadora");
    // The new owner is stored as an empty text, while the field on the open page keeps what was
    // typed.
    EXPECT_EQ(stored("buyer_name"), "");
    EXPECT_EQ(view_->breeder_field("buyer_name")->text(), "Rui Comprador");

    open();
    EXPECT_EQ(view_->breeder_field("name")->text(), "Ana Criadora");
    EXPECT_EQ(view_->breeder_field("cites_number")->text(), "PT-123");
    EXPECT_EQ(view_->breeder_field("buyer_name")->text(), "");
    EXPECT_EQ(view_->excel_template_path().toStdString(), workbook.string());
    EXPECT_FALSE(view_->buyer_toggle()->isChecked());
    // Asks whether the block itself is hidden within the view, whatever the state of the windows
    // around it.
    EXPECT_FALSE(view_->buyer_block()->isVisibleTo(view_));
}

TEST_F(OverviewBreederTest, AChosenTemplateStandsOnlyWhenItIsAWorkbook) {
    open();
    struct Case {
        std::string chosen;  // empty: the chooser is cancelled
        std::string shown;
    };
    // Accepted below although it holds one letter and its extension is in capitals: the choice is
    // judged by extension, in either case, and not by content.
    const fs::path capitals = touch("MODELO.XLSM");
    // The refused choices are a wrong extension, a workbook name with no file behind it and the
    // older .xls format. They fall back to the default template, not to the path shown before.
    const std::vector<Case> cases{
        {capitals.string(), capitals.string()},
        {touch("lista.csv").string(), default_template().string()},
        {(dir_.path() / "sumiu.xlsx").string(), default_template().string()},
        {touch("velho.xls").string(), default_template().string()},
    };
    for (const Case& c : cases) {
        // Set again for each case, so that a path left by the previous one cannot pass for a
        // result.
        view_->set_excel_template_path(QStringLiteral("anterior"));
        prompter_->set_next_file(QString::fromStdString(c.chosen));
        click("BrowseTemplateButton");
        // The chooser is still the last prompt, so a refused file brings up no message.
        EXPECT_EQ(prompter_->last().kind, Kind::OpenFile);
        EXPECT_EQ(prompter_->last().title, "Selecionar ficheiro modelo Excel");
        EXPECT_EQ(view_->excel_template_path().toStdString(), c.shown) << c.chosen;
    }
    view_->set_excel_template_path(QStringLiteral("anterior"));
    // An empty answer is a cancelled chooser, and then the earlier path stays.
    prompter_->set_next_file(QString());
    click("BrowseTemplateButton");
    EXPECT_EQ(view_->excel_template_path(), "anterior");
}

TEST_F(OverviewBreederTest, TheDeclarationStoresTheCreatorFirstAndShowsTheServicesRefusal) {
    // The success case needs a real template to fill, so one is copied to the default path before
    // the page opens.
    fs::copy_file(testing::default_declaration_template(), default_template());
    open();
    view_->breeder_field("name")->setText(QStringLiteral("Ana"));
    view_->rings_text()->setPlainText(QStringLiteral("XX-404"));
    click("FillDeclarationButton");
    EXPECT_EQ(prompter_->last().title, "❌ Erro — Erro");
    EXPECT_EQ(prompter_->last().text, "Anilha(s) não encontrada(s) na base de dados: XX-404");
    // The name was never saved with the save button: filling stores it first, and it stays stored
    // though the filling was refused.
    EXPECT_EQ(stored("name"), "Ana");
    EXPECT_TRUE(opened_.empty());

    // With no rings given the filling goes through, here by way of the second button.
    view_->rings_text()->clear();
    click("FillDeclarationButton2");
    const fs::path filled = dir_.paths().exports_dir() / ExportService::FILLED_DECLARATION_NAME;
    EXPECT_EQ(status_->text(), "Declaração preenchida: Declaracao_de_Cedencia_preenchida.xlsx");
    EXPECT_EQ(prompter_->last().title, "ℹ️ Informação — Declaração");
    EXPECT_EQ(prompter_->last().text.toStdString(), "Ficheiro preenchido e aberto com sucesso\n" + filled.string());
    // Exactly one path: the refused attempt opened nothing and the good one opened its file once.
    EXPECT_EQ(opened_, std::vector<fs::path>{filled});
}

}  // namespace
}  // namespace tavrelin::modules
