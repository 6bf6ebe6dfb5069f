/*
 * The tests take XlsxWorkbook through a cycle of load, edit and save on small packages written
 * into a temporary folder. The saved file is then read back as JSON holding both the cells of each
 * sheet and the package's parts, so an edit and its side effects on the package are checked
 * together. Edits stay in the loaded object until save_as, which is why reading back comes after
 * it. The later tests cover conversion to a plain workbook, a save that fails, and input that
 * cannot be loaded.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/xlsx_workbook.h"
#include "support/export_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* PLAIN = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";

// Throws on an unknown name, so a mismatch with the fixture stops the test instead of editing some
// other sheet. The result refers to an element of the book's sheet list, so the book must outlive
// it.
const XlsxWorkbook::Sheet& sheet_called(const XlsxWorkbook& book, const std::string& name) {
    for (const auto& s : book.sheets())
        if (s.name == name) return s;
    throw std::runtime_error("no sheet " + name);
}

class XlsxWorkbookTest : public ::testing::TestWithParam<bool> {
protected:
    // This member has to stay ahead of the next one: members are initialized in declaration order,
    // and fixture is built from dir.path().
    TempDir dir;
    fs::path fixture = dir.path() / "modelo.xlsx";
};

// The sheets come from the workbook's own part list, in its order, whatever
// the parts' file names say, and whichever prefix the sheet XML uses.
TEST_P(XlsxWorkbookTest, FillsTheNamedSheetAndKeepsEverythingElse) {
    DeclarationFixture options;
    options.prefixed_sheet = GetParam();
    write_declaration_fixture(fixture, options);

    XlsxWorkbook book = XlsxWorkbook::load(fixture);
    ASSERT_EQ(book.sheets().size(), 3u);
    EXPECT_EQ(book.sheets()[0].name, "Notas");
    EXPECT_EQ(book.sheets()[0].part, "xl/worksheets/sheet3.xml");
    EXPECT_EQ(book.sheets()[1].name, "Declaração de cedência");
    EXPECT_EQ(book.sheets()[1].part, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(book.sheets()[2].part, "xl/worksheets/sheet2.xml");

    const auto& sheet = sheet_called(book, "Declaração de cedência");
    book.set_text(sheet, "B5", "Ana & <Filhos>");  // bold cell over a shared string
    book.set_text(sheet, "G6", "912345678");       // held a formula
    book.set_text(sheet, "C8", "1000-001");        // new row between rows 6 and 9
    book.set_text(sheet, "B9", "");                // styled, left without a value
    book.set_text(sheet, "D10", "PT 123");         // row without a position
    book.set_text(sheet, "F26", "04/2023");
    book.set_text(sheet, "J26", "M");              // filled style kept
    // The space after \x01 ends the hex escape; with the e right behind it, the compiler would
    // read \x01e. XML 1.0 does not allow this control character, so it is expected to vanish and
    // leave its two neighbouring spaces side by side, while the tab and the outer spaces survive.
    book.set_text(sheet, "A7", "  espaços \x01 e\tcontrolo ");
    book.clear_cell(sheet, "E30");
    book.clear_cell(sheet, "H31");  // not there: nothing created
    const fs::path out = dir.path() / "saida.xlsx";
    book.save_as(out);

    const auto back = read_workbook_back(out);
    EXPECT_EQ(back.at("package").at("problems"), nlohmann::json::array());
    const auto& d = sheet_named(back, "Declaração de cedência");
    // Stops here when the sheet is missing, because at() on a null JSON value throws and would
    // hide the real cause.
    ASSERT_FALSE(d.is_null());
    const auto& cells = d.at("cells");

    EXPECT_EQ(cell_value(d, "B5"), "Ana & <Filhos>");
    EXPECT_TRUE(cells.at("B5").at("bold"));
    EXPECT_EQ(cell_value(d, "G6"), "912345678");
    // A value made only of digits must still be stored as text, and the old formula must not
    // survive beside it. F26 gets the same check because 04/2023 could be taken for a date.
    EXPECT_EQ(cells.at("G6").at("type"), "s");
    EXPECT_EQ(cell_value(d, "C8"), "1000-001");
    EXPECT_EQ(cell_value(d, "B9"), "");
    // Writing an empty string removes the value but not the style, so the fill is still there.
    // Clearing E30 is held to the same rule.
    EXPECT_EQ(cells.at("B9").at("fill"), "FFFFFF00");
    EXPECT_EQ(cell_value(d, "D10"), "PT 123");
    EXPECT_EQ(cell_value(d, "A10"), "CITES:");
    EXPECT_EQ(cell_value(d, "F26"), "04/2023");
    EXPECT_EQ(cells.at("F26").at("type"), "s");
    EXPECT_EQ(cell_value(d, "J26"), "M");
    EXPECT_EQ(cells.at("J26").at("fill"), "FFFFFF00");
    EXPECT_EQ(cell_value(d, "A7"), "  espaços  e\tcontrolo ");
    EXPECT_EQ(cell_value(d, "E30"), "");
    EXPECT_EQ(cells.at("E30").at("fill"), "FFFFFF00");
    EXPECT_FALSE(cells.contains("H31"));
    // Untouched cells, shared strings and formulas.
    EXPECT_EQ(cell_value(d, "A5"), "Nome:");
    EXPECT_EQ(cell_value(d, "A26"), "velho");
    EXPECT_EQ(cell_value(d, "B26"), "fica");
    EXPECT_EQ(cell_value(d, "C26"), "velha anilha");
    EXPECT_EQ(cell_value(d, "H40"), "=B5");
    // B5 is the first cell of this merged range, so writing to it must not break the merge.
    EXPECT_EQ(d.at("merged"), nlohmann::json::array({"B5:F5"}));

    const auto& notes = sheet_named(back, "Notas");
    EXPECT_EQ(cell_value(notes, "A1"), "Notas gerais");
    EXPECT_TRUE(notes.at("cells").at("A1").at("bold"));
    EXPECT_EQ(cell_value(notes, "B3"), "=SUM(B2:B2)*2");
    // This sheet has a B5 of its own. Its old text shows that the edit to B5 reached only the
    // sheet passed to set_text.
    EXPECT_EQ(cell_value(sheet_named(back, "Declaração antiga"), "B5"), "antigo");
    EXPECT_EQ(back.at("defined_names").at("Total"), "Notas!$B$3");

    // The calculation chain named a formula now gone; the spreadsheet rebuilds it.
    const auto& package = back.at("package");
    for (const auto& part : package.at("parts")) EXPECT_NE(part, "xl/calcChain.xml");
    // The attribute is searched for as raw text, so its position in the element does not matter
    // but its spelling and double quotes do.
    EXPECT_NE(package.at("xml").at("xl/workbook.xml").get<std::string>().find("fullCalcOnLoad=\"1\""),
              std::string::npos);
    // Parts not edited are written back as they were.
    const auto original = read_workbook_back(fixture).at("package").at("xml");
    // An unchanged shared string table also means that new texts such as "Ana & <Filhos>" were not
    // added to it. The part sheet3.xml belongs to "Notas", which received no edit.
    for (const char* part : {"xl/sharedStrings.xml", "xl/styles.xml", "xl/worksheets/sheet3.xml"})
        EXPECT_EQ(package.at("xml").at(part), original.at(part)) << part;
}

// Runs the same expectations on both forms of sheet XML; the generator turns false and true into
// readable test name endings.
INSTANTIATE_TEST_SUITE_P(Prefixes, XlsxWorkbookTest, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "PrefixedSheet" : "DefaultNamespace"; });

// A template or macro workbook written under an .xlsx name must be a plain
// workbook, or the spreadsheet program refuses to open it.
TEST(XlsxWorkbookPlain, TemplatesAndMacroWorkbooksBecomePlainWorkbooks) {
    struct Case {
        const char* content_type;
        bool vba;
    };
    // The last case is already plain, so it checks that the conversion does no harm when there is
    // nothing to convert.
    const Case cases[] = {
        {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", true},
        {"application/vnd.ms-excel.template.macroEnabled.main+xml", true},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", false},
        {PLAIN, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type);
        TempDir dir;
        DeclarationFixture options;
        options.workbook_content_type = c.content_type;
        options.with_vba_project = c.vba;
        write_declaration_fixture(dir.path() / "modelo.xlsm", options);

        XlsxWorkbook book = XlsxWorkbook::load(dir.path() / "modelo.xlsm");
        // Has to come before save_as, since the conversion changes the loaded book and not a file
        // on disk.
        book.make_plain_workbook();
        book.save_as(dir.path() / "saida.xlsx");

        const auto back = read_workbook_back(dir.path() / "saida.xlsx");
        const auto& package = back.at("package");
        EXPECT_EQ(package.at("problems"), nlohmann::json::array());
        EXPECT_EQ(package.at("overrides").at("xl/workbook.xml"), PLAIN);
        // The macro project can leave traces in four places: the part itself, its content type
        // override, the default for the bin extension, and the workbook's relationship to it. They
        // must go together, or the package would refer to a part that is no longer there.
        for (const auto& part : package.at("parts"))
            EXPECT_EQ(part.get<std::string>().find("vbaProject"), std::string::npos) << part;
        // Overrides are keyed by part name, so type holds a part path here and ct holds the
        // content type.
        for (const auto& [type, ct] : package.at("overrides").items())
            EXPECT_EQ(ct.get<std::string>().find("ms-office.vbaProject"), std::string::npos) << type;
        EXPECT_FALSE(package.at("defaults").contains("bin"));
        for (const auto& type : package.at("relationships").at("xl/_rels/workbook.xml.rels"))
            EXPECT_EQ(type.get<std::string>().find("vbaProject"), std::string::npos);
        EXPECT_EQ(cell_value(sheet_named(back, "Notas"), "B3"), "=SUM(B2:B2)*2");
    }
}

TEST(XlsxWorkbookSave, AFailedSaveLeavesTheEarlierFileAndASaveReplacesIt) {
    TempDir dir;
    write_declaration_fixture(dir.path() / "modelo.xlsx");
    const fs::path target = dir.path() / "exports" / "saida.xlsx";
    write_bytes(target, "anterior");

    XlsxWorkbook book = XlsxWorkbook::load(dir.path() / "modelo.xlsx");
    book.set_text(sheet_called(book, "Notas"), "A2", "novo");
    // The temporary file cannot be created where a folder of its name stands.
    const fs::path blocker = target.parent_path() / (".saida.xlsx." + std::to_string(getpid()) + ".tmp");
    // The folder name must match the temporary name save_as picks, for example
    // .saida.xlsx.4321.tmp in process 4321; otherwise nothing blocks the save and the expected
    // exception does not come. The inner folder x keeps it from being removed as an empty
    // directory.
    fs::create_directories(blocker / "x");
    EXPECT_ANY_THROW(book.save_as(target));
    EXPECT_EQ(read_bytes(target), "anterior");

    fs::remove_all(blocker);
    // The same book is saved again without repeating the edit, so a failed save must not lose what
    // was set in memory.
    book.save_as(target);
    EXPECT_EQ(cell_value(sheet_named(read_workbook_back(target), "Notas"), "A2"), "novo");
    EXPECT_FALSE(fs::exists(blocker));
}

// Three different failures must surface as the same exception type: bytes that are not a zip, a
// valid zip without a workbook part, and a path that does not exist. A caller can then handle them
// with one catch.
TEST(XlsxWorkbookLoad, RefusesWhatIsNotAWorkbook) {
    TempDir dir;
    write_bytes(dir.path() / "texto.xlsx", "isto não é um zip");
    EXPECT_THROW(XlsxWorkbook::load(dir.path() / "texto.xlsx"), XlsxReadError);
    write_package(dir.path() / "zip.xlsx", {{"a.txt", "sem livro"}});
    EXPECT_THROW(XlsxWorkbook::load(dir.path() / "zip.xlsx"), XlsxReadError);
    EXPECT_THROW(XlsxWorkbook::load(dir.path() / "nada.xlsx"), XlsxReadError);
}

}  // namespace
