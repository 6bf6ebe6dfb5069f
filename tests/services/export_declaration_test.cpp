/*
 * Checks how the transfer declaration is produced: the text helpers that shape dates, sexes, ring
 * lists and sheet names, then the whole path through ExportService. That path resolves a template,
 * looks up the typed rings, merges the form's data with the stored breeder, fills the sheet,
 * writes the workbook and tries to open it. Tests read the written file back and compare cells,
 * formats and package parts. Refusals must come before the write, so an earlier declaration stays
 * intact. The last test covers all four exports without a context.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/domain_error.h"
#include "services/declaration_format.h"
#include "services/export_service.h"
#include "support/export_support.h"
#include "support/export_world.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* SHEET = "DECLARAÇÃO";

// "(accepted)" stands for a call that was not refused, so a missing refusal differs from every
// expected sentence.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const DomainError& e) {
        return e.what();
    }
    return "(accepted)";
}

// ---- the texts of the declaration ------------------------------------------------

TEST(DeclarationFormat, BirthMonthAndYear) {
    // With three numeric parts the middle one is the month, whether the year stands first or last,
    // and it is padded to two digits: 5/4/2023 gives 04/2023. A two-digit year is not expanded.
    // Text without three numeric parts comes back as typed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"2023-04-15", "04/2023"},
        {"15-04-2023", "04/2023"},
        {"15/04/2023", "04/2023"},
        {"2023/4/5", "04/2023"},
        {"5/4/2023", "04/2023"},
        {" 2023-04-15 ", "04/2023"},
        {"2023-13-45", "13/2023"},  // not a date, but three digit parts
        {"15-04-23", "04/23"},
        {"2023", "2023"},
        {"04/2023", "04/2023"},
        {"abril 2023", "abril 2023"},
        {"2023-ab-01", "2023-ab-01"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(declaration::format_birth_month_year(given), expected) << given;
}

TEST(DeclarationFormat, SexCodes) {
    // Blanks and case are ignored, but just the single letters M and F count; a whole word such as
    // "Macho" gives an empty text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"M", "M"}, {" f ", "F"}, {"m", "M"}, {"U", ""}, {"", ""}, {"Macho", ""}};
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(declaration::format_sex_for_declaration(given), expected) << given;
}

TEST(DeclarationFormat, TransferRingsKeepTheFirstSpellingInTypedOrder) {
    // Empty pieces vanish, and blanks around a ring, the no-break space included, are trimmed.
    // Duplicates ignore case and the first spelling wins: "pt-3" falls to the earlier "PT-3", and
    // "PT-1" to the earlier "pt-1".
    EXPECT_EQ(declaration::parse_transfer_rings("PT-3, pt-1;\tPT-2\r\n\n  pt-3 ;PT-1,, \xC2\xA0PT-4"),
              (std::vector<std::string>{"PT-3", "pt-1", "PT-2", "PT-4"}));
    EXPECT_TRUE(declaration::parse_transfer_rings(" ;,\t\n ").empty());
    // Only A to Z fold: accented capitals are other rings.
    EXPECT_EQ(declaration::parse_transfer_rings("ÇA-1\nçA-1"), (std::vector<std::string>{"ÇA-1", "çA-1"}));
}

TEST(DeclarationFormat, DeclarationSheetNames) {
    // The word may stand anywhere in the name, in either case and with or without accents. The
    // last name spells its cedilla as a separate combining character, which must match like the
    // single letter.
    for (const char* name : {"DECLARAÇÃO", "  Declaração de cedência ", "declaracao", "Minha DECLARAÇAO",
                             "DECLARAC\xCC\xA7\xC3\x83O"})
        EXPECT_TRUE(declaration::is_declaration_sheet_name(name)) << name;
    // The plural "Declarações" does not contain the word, and "Declara" is merely its beginning.
    for (const char* name : {"Declarações", "Folha1", "Declara", ""})
        EXPECT_FALSE(declaration::is_declaration_sheet_name(name)) << name;
}

// ---- filling ----------------------------------------------------------------------

class DeclarationTest : public ::testing::Test {
protected:
    ExportWorld w;

    // Reads the file again on each call and keeps the whole workbook in book, so checks on the
    // package or on other sheets need this call first.
    nlohmann::json filled_sheet(const std::string& name = SHEET) {
        book = read_workbook_back(w.filled_declaration());
        return sheet_named(book, name);
    }

    // Collects one row over the grid's columns, which are not all neighbours: column B, for one,
    // lies outside the grid.
    std::vector<std::string> grid_row(const nlohmann::json& sheet, int row) {
        std::vector<std::string> out;
        for (const char* column : declaration::GRID_COLUMNS)
            out.push_back(cell_value(sheet, column + std::to_string(row)));
        return out;
    }

    // Stored breeder data that fills what the form leaves out. name and buyer_name are stored as
    // well, so that a test can see the form's values win over them.
    void store_breeder() {
        w.t.db.save_breeder_info({{"name", "Criador Antigo"},
                                  {"nif", "123456789"},
                                  {"bi_cc", "11223344"},
                                  {"phone", "912000000"},
                                  {"address", "Rua das Aves, 1"},
                                  {"postal_code", "1000-001"},
                                  {"locality", "Lisboa"},
                                  {"email", "criador@example.pt"},
                                  {"district", "Lisboa"},
                                  {"cites_number", "PT-CR-77"},
                                  {"buyer_name", "Comprador guardado"}});
    }

    // The workbook last read by filled_sheet, null until then.
    nlohmann::json book;
};

TEST_F(DeclarationTest, FillsEveryCellOfTheDefaultTemplate) {
    store_breeder();
    const auto pai = w.add_bird(w.canarios, "P-1", "Canário", "Pai CITES");
    const auto mae = w.add_bird(w.canarios, "M-1", "Canário", "Mãe CITES");
    const auto a = w.add_bird(w.canarios, "PT-10", "Serinus canaria", "Canário A", "2023-04-15", "M", "2023");
    const auto b = w.add_bird(w.canarios, "PT-11", "Serinus canaria", "Canário B", "15-04-2024", "F", "2024");
    const auto c = w.add_bird(w.periquitos, "BR-7", "Melopsittacus undulatus", "", "2022", "U", "");
    w.set_parents(a, pai, mae);
    w.set_parents(b, pai, std::nullopt);  // one parent: the cell stays empty
    w.set_parents(c, std::nullopt, std::nullopt);

    // The form overrides the stored data where it has a value: B5 shows "Criador Novo", while B6
    // takes the stored number because nif is not given. The district without a value ends as an
    // empty cell.
    DeclarationData data = {{"name", "Criador Novo"},
                            {"buyer_name", "Maria Compradora"},
                            {"buyer_nif", "987654321"},
                            {"buyer_bi_cc", "55667788"},
                            {"buyer_phone", "+351 913 000 000"},
                            {"buyer_address", "Av. Central & Filhos, 2"},
                            {"buyer_postal_code", "4000-002"},
                            {"buyer_locality", "Porto"},
                            {"buyer_email", "maria@example.pt"},
                            {"buyer_district", std::nullopt},
                            {"buyer_cites_number", "PT-CR-99"},
                            {"transfer_rings", "pt-11, BR-7;\tPT-10\npt-11"}};
    // The four typed rings come down to three, since "pt-11" appears twice, and they fill rows 26
    // to 28 in the typed order and not in that of the ids.
    const fs::path written = w.service.fill_declaration_excel(data);

    EXPECT_EQ(written, w.filled_declaration());
    // The written file is opened exactly once.
    EXPECT_EQ(w.opened, (std::vector<fs::path>{written}));
    const auto sheet = filled_sheet();
    ASSERT_FALSE(sheet.is_null());
    EXPECT_EQ(book.at("package").at("problems"), nlohmann::json::array());

    // Rows 5 to 10 hold the breeder and rows 16 to 21 the buyer, in mirrored positions.
    const std::vector<std::pair<const char*, const char*>> identity = {
        {"B5", "Criador Novo"},       {"B6", "123456789"},        {"D6", "11223344"},
        {"G6", "912000000"},          {"B7", "Rua das Aves, 1"},  {"C8", "1000-001"},
        {"F8", "Lisboa"},             {"B9", "criador@example.pt"}, {"G9", "Lisboa"},
        {"D10", "PT-CR-77"},          {"B16", "Maria Compradora"}, {"B17", "987654321"},
        {"D17", "55667788"},          {"G17", "+351 913 000 000"}, {"B18", "Av. Central & Filhos, 2"},
        {"C19", "4000-002"},          {"F19", "Porto"},           {"B20", "maria@example.pt"},
        {"G20", ""},                  {"D21", "PT-CR-99"},
    };
    for (const auto& [cell, value] : identity) {
        EXPECT_EQ(cell_value(sheet, cell), value) << cell;
        // Written as text, in the template's text-formatted, underlined cell.
        if (*value) {
            // An empty cell holds no string, so its type is not checked; the format and border
            // below must survive either way.
            EXPECT_EQ(sheet.at("cells").at(cell).at("type"), "s") << cell;
        }
        EXPECT_EQ(sheet.at("cells").at(cell).at("number_format"), "@") << cell;
        EXPECT_EQ(sheet.at("cells").at(cell).at("border_bottom"), "thin") << cell;
    }

    // Typed as "pt-11" and written as stored. The columns are species, ring, CITES name, birth,
    // parents, year and sex.
    EXPECT_EQ(grid_row(sheet, 26), (std::vector<std::string>{"Serinus canaria", "PT-11", "Canário B", "04/2024", "",
                                                            "2024", "F"}));
    // Sex U becomes empty, and a birth date with just a year stays as it is.
    EXPECT_EQ(grid_row(sheet, 27),
              (std::vector<std::string>{"Melopsittacus undulatus", "BR-7", "", "2022", "", "", ""}));
    EXPECT_EQ(grid_row(sheet, 28), (std::vector<std::string>{"Serinus canaria", "PT-10", "Canário A", "04/2023",
                                                            "Pai CITES/Mãe CITES", "2023", "M"}));
    // The grid has seven rows, 26 to 32; three birds leave the last four blank.
    for (int row = 29; row <= 32; ++row)
        EXPECT_EQ(grid_row(sheet, row), std::vector<std::string>(7, "")) << row;
    EXPECT_EQ(sheet.at("cells").at("A26").at("border_bottom"), "thin");

    // The template's own labels stay.
    EXPECT_EQ(cell_value(sheet, "A5"), "Nome:");
    EXPECT_EQ(cell_value(sheet, "A25"), "Espécie");
}

// A user's macro-enabled template, named with "~": the declaration sheet is
// the second one and is found by its name; the file written is a plain workbook.
TEST_F(DeclarationTest, AMacroTemplateOfTheUserBecomesAPlainWorkbook) {
    // The fixture declares the macro-enabled content type and carries a macro project, both of
    // which must be gone from the result.
    DeclarationFixture options;
    options.workbook_content_type = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
    options.with_vba_project = true;
    write_declaration_fixture(w.home_dir / "modelos" / "Minha declaração.XLSM", options);

    // The blanks around the path are trimmed, "~" stands for the test's home folder, and the
    // extension is accepted in capitals.
    w.service.fill_declaration_excel(
        {{"excel_template_path", "  ~/modelos/Minha declaração.XLSM "}, {"name", "Ana"}, {"buyer_name", "Rui"}});

    const auto sheet = filled_sheet("Declaração de cedência");
    ASSERT_FALSE(sheet.is_null());
    EXPECT_EQ(cell_value(sheet, "B5"), "Ana");
    EXPECT_TRUE(sheet.at("cells").at("B5").at("bold"));
    EXPECT_EQ(cell_value(sheet, "B16"), "Rui");
    EXPECT_EQ(cell_value(sheet, "B6"), "");
    // No rings given: the grid keeps what the template holds.
    EXPECT_EQ(cell_value(sheet, "A26"), "velho");
    EXPECT_EQ(cell_value(sheet, "C26"), "velha anilha");
    EXPECT_EQ(cell_value(sheet, "E30"), "antiga");
    // This sheet's name holds the word too, yet its cells stay as they were, and so does the
    // formula on the third sheet.
    EXPECT_EQ(cell_value(sheet_named(book, "Declaração antiga"), "B5"), "antigo");
    EXPECT_EQ(cell_value(sheet_named(book, "Notas"), "B3"), "=SUM(B2:B2)*2");

    const auto& package = book.at("package");
    EXPECT_EQ(package.at("problems"), nlohmann::json::array());
    // Spreadsheet programs expect the declared type to agree with the .xlsx extension, so the
    // workbook part has to be declared again as a plain one.
    EXPECT_EQ(package.at("overrides").at("xl/workbook.xml"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    for (const auto& part : package.at("parts")) EXPECT_EQ(part.get<std::string>().find("vbaProject"), std::string::npos);
}

TEST_F(DeclarationTest, RingsClearTheGridOfTheTemplateFirst) {
    write_declaration_fixture(w.home_dir / "modelo.xlsx");
    w.add_bird(w.canarios, "PT-1", "Canário", "Serinus canaria");
    w.service.fill_declaration_excel({{"excel_template_path", (w.home_dir / "modelo.xlsx").string()},
                                      {"transfer_rings", "pt-1"}});
    const auto sheet = filled_sheet("Declaração de cedência");
    // The old texts in A26 and C26 are replaced, and the columns for which this bird has no value
    // are emptied too.
    EXPECT_EQ(grid_row(sheet, 26), (std::vector<std::string>{"Canário", "PT-1", "Serinus canaria", "", "", "", ""}));
    // Row 30 gets no bird, but its old value must go, or it would read as part of this transfer.
    // The cell's fill stays, because clearing removes the value and not the style.
    EXPECT_EQ(cell_value(sheet, "E30"), "");
    EXPECT_EQ(sheet.at("cells").at("E30").at("fill"), "FFFFFF00");
    EXPECT_EQ(cell_value(sheet, "B26"), "fica");  // not a grid column
}

// Nothing is written before the workbook is complete: every refusal leaves the
// earlier filled declaration as it was and opens nothing.
TEST_F(DeclarationTest, RefusalsLeaveTheEarlierDeclarationUntouched) {
    // A recognisable text in place of the earlier file, so any write at all would show.
    write_bytes(w.filled_declaration(), "declaração anterior");
    std::string eight;
    // Eight existing birds are one more than the seven rows of the grid.
    for (int i = 1; i <= 8; ++i) {
        w.add_bird(w.canarios, "R-" + std::to_string(i));
        eight += "R-" + std::to_string(i) + "\n";
    }
    // Both sheets that would match by name are renamed, so the search finds none.
    DeclarationFixture no_sheet;
    no_sheet.declaration_sheet_name = "Cedência";
    no_sheet.later_sheet_name = "Folha 3";
    write_declaration_fixture(w.home_dir / "sem_folha.xlsx", no_sheet);
    write_bytes(w.home_dir / "estragado.xlsx", "não é um livro");

    struct Case {
        DeclarationData data;
        std::string sentence;
    };
    // Unknown rings are listed as typed and in typed order, without the known R-1. They are
    // reported before the count is judged: eight rings plus "nada" are too many as well, but the
    // sentence names "nada".
    const std::vector<Case> cases = {
        {{{"transfer_rings", "zz-9, R-1; yy-8"}}, std::string(ExportService::RINGS_NOT_FOUND) + "zz-9, yy-8"},
        {{{"transfer_rings", eight}}, ExportService::TOO_MANY_RINGS},
        {{{"transfer_rings", eight + "nada"}}, std::string(ExportService::RINGS_NOT_FOUND) + "nada"},
        {{{"excel_template_path", "~/sem_folha.xlsx"}}, ExportService::SHEET_NOT_FOUND},
        {{{"excel_template_path", "~/estragado.xlsx"}}, ExportService::TEMPLATE_UNREADABLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal([&] { w.service.fill_declaration_excel(c.data); }), c.sentence);
        EXPECT_TRUE(read_bytes(w.filled_declaration()) == "declaração anterior");
    }
    // Without the default template, and with none given in the form, there is nothing left to
    // fill.
    fs::remove(w.templates_dir / ExportService::DEFAULT_TEMPLATE_NAME);
    EXPECT_EQ(refusal([&] { w.service.fill_declaration_excel({}); }), ExportService::TEMPLATE_NOT_FOUND);
    EXPECT_TRUE(read_bytes(w.filled_declaration()) == "declaração anterior");
    EXPECT_TRUE(w.opened.empty());

    // A write that fails part-way leaves it too, and the failure reaches the caller.
    fs::copy_file(default_declaration_template(), w.templates_dir / ExportService::DEFAULT_TEMPLATE_NAME);
    // A folder with something in it occupies the temporary file's name, which includes the process
    // id, so the workbook cannot be written there. The template was put back first, otherwise the
    // call would be refused earlier.
    fs::create_directories(w.exports_dir() / (".Declaracao_de_Cedencia_preenchida.xlsx." +
                                              std::to_string(getpid()) + ".tmp") / "ocupado");
    EXPECT_THROW(w.service.fill_declaration_excel({}), fs::filesystem_error);
    EXPECT_TRUE(read_bytes(w.filled_declaration()) == "declaração anterior");
    EXPECT_TRUE(w.opened.empty());
}

TEST_F(DeclarationTest, TemplateResolution) {
    const fs::path fallback = w.templates_dir / ExportService::DEFAULT_TEMPLATE_NAME;
    write_declaration_fixture(w.home_dir / "modelo.xltx");
    write_bytes(w.home_dir / "modelo.csv", "a;b");
    // A path that is blank, missing, a folder or of another file type falls back to the default
    // template without an error. An existing .xltx is used, with blanks trimmed and "~" expanded.
    const std::vector<std::pair<std::string, fs::path>> cases = {
        {"", fallback},
        {"   ", fallback},
        {(w.home_dir / "falta.xlsx").string(), fallback},
        {(w.home_dir / "modelo.csv").string(), fallback},
        {w.home_dir.string(), fallback},
        {" ~/modelo.xltx\t", w.home_dir / "modelo.xltx"},
        {(w.home_dir / "modelo.xltx").string(), w.home_dir / "modelo.xltx"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(w.service.resolve_declaration_template_path(given), expected) << given;
        EXPECT_EQ(w.service.template_path_for_form(given), expected) << given;
    }
    fs::remove(fallback);
    // With the default gone there is no path to return, which is what the filling turns into its
    // refusal; a usable template of the user still resolves.
    EXPECT_EQ(w.service.resolve_declaration_template_path(std::nullopt), std::nullopt);
    EXPECT_EQ(w.service.resolve_declaration_template_path("~/modelo.xltx"), w.home_dir / "modelo.xltx");
    // The breeder form keeps the default path even while that file is missing.
    EXPECT_EQ(w.service.template_path_for_form(std::nullopt), fallback);
    EXPECT_EQ(w.service.template_path_for_form("~/modelo.xltx"), w.home_dir / "modelo.xltx");
}

// One ring may name birds of two species (letters A to Z compare without
// case): the current species' bird wins, then the lowest id.
TEST_F(DeclarationTest, ARingOfTwoSpeciesPrefersTheCurrentOneThenTheLowestId) {
    // Stored first, so the periquito has the lower id and is the one expected when no species is
    // current.
    w.add_bird(w.periquitos, "AB-1", "Periquito");
    w.add_bird(w.canarios, "ab-1", "Canário");
    const auto gone = w.add_bird(w.canarios, "Ab-2", "Apagado");
    // The deleted bird belongs to canarios, so while that species is current the preference would
    // pick it if deleted rows took part.
    w.insert("UPDATE birds SET deleted_at = '2026-01-01 00:00:00' WHERE id = ?", {Value(gone)});
    w.add_bird(w.periquitos, "aB-2", "Vivo");

    struct Case {
        std::optional<std::int64_t> current;
        std::string species_of_ab1;
    };
    // Each round fills the same file again, and the result follows the current species set just
    // before the call.
    const std::vector<Case> cases = {{w.canarios, "Canário"}, {w.periquitos, "Periquito"}, {std::nullopt, "Periquito"}};
    for (const auto& c : cases) {
        w.ctx.current_collection_id = c.current;
        w.service.fill_declaration_excel({{"transfer_rings", "AB-1\nab-2"}});
        const auto sheet = filled_sheet();
        EXPECT_EQ(cell_value(sheet, "A26"), c.species_of_ab1);
        EXPECT_EQ(cell_value(sheet, "A27"), "Vivo");  // a deleted bird never answers
        EXPECT_EQ(cell_value(sheet, "C27"), "aB-2");  // the ring as stored
    }
}

TEST_F(DeclarationTest, ParentsNeedBothLiveCitesNames) {
    const auto pai = w.add_bird(w.canarios, "P-1", "", "Pai");
    const auto mae = w.add_bird(w.canarios, "M-1", "", "Mãe");
    const auto sem_nome = w.add_bird(w.canarios, "M-2", "", "  ");
    const auto morto = w.add_bird(w.canarios, "P-2", "", "Pai apagado");
    w.insert("UPDATE birds SET deleted_at = '2026-01-01 00:00:00' WHERE id = ?", {Value(morto)});
    w.set_parents(w.add_bird(w.canarios, "F-1"), pai, mae);
    // This mother's CITES name is just blanks, which counts as none. A single parent is not shown
    // alone, so the whole cell stays empty.
    w.set_parents(w.add_bird(w.canarios, "F-2"), pai, sem_nome);
    // The father has a CITES name but is deleted, and that alone empties the cell.
    w.set_parents(w.add_bird(w.canarios, "F-3"), morto, mae);

    w.service.fill_declaration_excel({{"transfer_rings", "F-1, F-2, F-3"}});
    const auto sheet = filled_sheet();
    EXPECT_EQ(cell_value(sheet, "G26"), "Pai/Mãe");
    EXPECT_EQ(cell_value(sheet, "G27"), "");
    EXPECT_EQ(cell_value(sheet, "G28"), "");
}

TEST_F(DeclarationTest, AFailureToOpenTheFileIsIgnored) {
    // The opener reports failure. The declaration is already written by then, so its path is still
    // returned and the attempt is made once.
    w.open_succeeds = false;
    EXPECT_EQ(w.service.fill_declaration_excel({{"name", "Ana"}}), w.filled_declaration());
    EXPECT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(cell_value(filled_sheet(), "B5"), "Ana");

    // A second service over the same context and folders, whose opener throws. The exception must
    // not reach the caller, and the file must hold the new name.
    ExportService throwing([this] { return &w.ctx; },
                           {w.templates_dir, w.home_dir, [](const fs::path&) -> bool { throw std::runtime_error("x"); }});
    EXPECT_EQ(throwing.fill_declaration_excel({{"name", "Rui"}}), w.filled_declaration());
    EXPECT_EQ(cell_value(filled_sheet(), "B5"), "Rui");
}

TEST(DeclarationContext, NoContextRefusesEveryExport) {
    TempDir dir;
    // The context is asked for through a function, and here it yields null. The opener can stay
    // empty because each call is refused before anything is opened.
    ExportService service([] { return static_cast<AppContext*>(nullptr); }, {dir.path(), dir.path(), {}});
    const std::string sentence = ExportService::NO_CONTEXT;
    EXPECT_EQ(refusal([&] { service.fill_declaration_excel({}); }), sentence);
    EXPECT_EQ(refusal([&] { service.export_birds_csv(dir.path() / "a.csv"); }), sentence);
    EXPECT_EQ(refusal([&] { service.export_clutches_csv(dir.path() / "p.csv"); }), sentence);
    EXPECT_EQ(refusal([&] { service.export_finances_csv(dir.path() / "f.csv", 2026); }), sentence);
    // The refusals also come before any file or folder is created.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
