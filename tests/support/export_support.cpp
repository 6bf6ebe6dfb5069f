/*
 * Reads exported files back through a separate Python script and builds workbook fixtures for the
 * export tests. The script runs as a child process and prints JSON, which is parsed here for CSV
 * and workbooks alike. The declaration fixture is put together as raw XML parts and zipped with
 * libzip, so it can hold forms a workbook library would tidy away, such as cells without
 * positions. Sheet order, relationship ids, shared string indexes and style indexes in those parts
 * refer to each other and must change together.
 */
#include "support/export_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// POSIX leaves this declaration to the program. It hands the child this process's environment.
extern char** environ;

namespace tavrelin::testing {

namespace fs = std::filesystem;

namespace {

// Debian's interpreter, where python3-openpyxl is installed (a python3 found
// earlier on PATH may lack it).
constexpr const char* PYTHON = "/usr/bin/python3";

// The fixtures folder lies inside the support folder. A trailing slash on the macro would make
// parent_path return the fixtures folder itself.
fs::path support_dir() { return fs::path(TAVRELIN_TEST_FIXTURES).parent_path(); }

// Runs the read-back script on the file, without a shell, and returns its output.
std::string run_reader(const std::string& mode, const fs::path& file) {
    const std::string script = (support_dir() / "export_read_back.py").string();
    const std::string target = file.string();
    // Errors go to a file, not a second pipe: a child blocked on a full error pipe would never
    // finish the output being read here.
    const std::string err_file = target + ".reader-errors";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child in the order added, so the write end becomes its standard
    // output before both original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The casts only fit the signature of posix_spawn. The pointers lead into the strings above,
    // which must live until the call returns, and the null ends the list.
    std::vector<char*> argv = {const_cast<char*>(PYTHON), const_cast<char*>(script.c_str()),
                               const_cast<char*>(mode.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, so the message below is made
    // from rc.
    const int rc = posix_spawn(&pid, PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would never see the end of the output.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error(std::string("could not start ") + PYTHON + ": " + std::strerror(rc));
    }
    std::string output;
    char buf[65536];
    // All output is read before waiting for the child. Waiting first could hang, because a child
    // with more output than the pipe holds stops until someone reads.
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // A signal can interrupt the wait, in which case it is simply started again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The error text is taken and its file removed before the status is checked, so a failed run
    // leaves no extra file beside the export.
    std::string errors = read_bytes(err_file);
    fs::remove(err_file);
    // A child ended by a signal has no exit code and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("reading " + target + " back failed: " + errors);
    return output;
}

}  // namespace

// A file that cannot be opened gives an empty string, just like an empty file.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    // A bare file name has an empty parent path, and then there is no folder to create.
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing "rows" or a field that is not a string throws, so a changed script cannot pass as an
// empty file.
std::vector<std::vector<std::string>> read_csv_back(const fs::path& file) {
    const auto doc = nlohmann::json::parse(run_reader("csv", file));
    return doc.at("rows").get<std::vector<std::vector<std::string>>>();
}

nlohmann::json read_workbook_back(const fs::path& file) { return nlohmann::json::parse(run_reader("xlsx", file)); }

// The answer refers into book, so book must be kept in a variable: calling this on the direct
// result of read_workbook_back would leave a dangling reference. The static null gives a missing
// sheet something lasting to refer to.
const nlohmann::json& sheet_named(const nlohmann::json& book, const std::string& name) {
    static const nlohmann::json none;
    for (const auto& sheet : book.at("sheets"))
        if (sheet.at("name") == name) return sheet;
    return none;
}

// An absent cell and a cell without a value both give "". The null that sheet_named returns for a
// missing sheet throws here instead.
std::string cell_value(const nlohmann::json& sheet, const std::string& cell) {
    const auto& cells = sheet.at("cells");
    if (!cells.contains(cell)) return "";
    const auto& value = cells.at(cell).at("value");
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    // Other types use their JSON text: 20 becomes "20" and true becomes "true".
    return value.dump();
}

void write_package(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& parts) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : parts) {
        // The final 0 leaves the buffer with the caller. libzip reads it only when the archive is
        // closed, so parts must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    // The archive is written out here, so a full disk or an unwritable folder shows up at this
    // call.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

// Two steps up from tests/support is the project root, where assets lies.
fs::path default_declaration_template() {
    return support_dir().parent_path().parent_path() / "assets" / "templates" / "Declaracao_de_Cedencia.xlsx";
}

// Option strings go into the XML unescaped, so a sheet name must not hold &, < or a double quote.
// The relationship namespace is bound to the prefix rel, not the customary r, so a reader has to
// resolve prefixes.
void write_declaration_fixture(const fs::path& file, const DeclarationFixture& o) {
    const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

    std::string types = decl +
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    if (o.with_vba_project) types += "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>";
    types += "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + o.workbook_content_type + "\"/>";
    for (const char* sheet : {"sheet1", "sheet2", "sheet3"})
        types += std::string("<Override PartName=\"/xl/worksheets/") + sheet +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types +=
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "<Override PartName=\"/xl/calcChain.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>";
    // The signature also ends in .bin and would take the project's type from the default above, so
    // it needs an entry of its own.
    if (o.with_vba_project)
        types +=
            "<Override PartName=\"/xl/vbaProjectSignature.bin\" "
            "ContentType=\"application/vnd.ms-office.vbaProjectSignature\"/>";
    types += "</Types>";

    const std::string root_rels =
        decl +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";

    // Sheet order: Notas (sheet3.xml), the declaration (sheet1.xml), Declaração antiga (sheet2.xml).
    const std::string workbook = decl + "<workbook xmlns=\"" + main_ns + "\" xmlns:rel=\"" + rel_ns +
                                 "\"><bookViews><workbookView/></bookViews><sheets>"
                                 "<sheet name=\"Notas\" sheetId=\"1\" rel:id=\"rId9\"/>"
                                 "<sheet name=\"" +
                                 o.declaration_sheet_name +
                                 "\" sheetId=\"2\" rel:id=\"rId2\"/>"
                                 "<sheet name=\"" + o.later_sheet_name + "\" sheetId=\"3\" rel:id=\"rId5\"/>"
                                 "</sheets><definedNames><definedName name=\"Total\">Notas!$B$3</definedName>"
                                 "</definedNames><calcPr calcId=\"191029\"/></workbook>";

    // The three sheet targets are written in three ways: relative to xl/, absolute from the
    // package root, and with dot segments. The last one resolves to xl/worksheets/sheet2.xml.
    std::string workbook_rels =
        decl +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId9\" Type=\"" + rel_ns + "/worksheet\" Target=\"worksheets/sheet3.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"" + rel_ns + "/worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId5\" Type=\"" + rel_ns + "/worksheet\" Target=\"./worksheets/../worksheets/sheet2.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId4\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "<Relationship Id=\"rId6\" Type=\"" + rel_ns + "/calcChain\" Target=\"calcChain.xml\"/>";
    if (o.with_vba_project)
        workbook_rels += "<Relationship Id=\"rId7\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
                         "Target=\"vbaProject.bin\"/>";
    workbook_rels += "</Relationships>";

    // Cells of type "s" hold an index into this list, counted from 0: C26 stores 4 and shows
    // "velha anilha". Entry 1 serves B5 on both declaration sheets, so changing the entry instead
    // of the cell would alter the old sheet too.
    const std::string shared = decl + "<sst xmlns=\"" + main_ns +
                               "\" count=\"5\" uniqueCount=\"5\"><si><t>Nome:</t></si><si><t>antigo</t></si>"
                               "<si><t>CITES:</t></si><si><t>Notas gerais</t></si><si><t>velha anilha</t></si></sst>";

    // A cell's s attribute picks from cellXfs, counted from 0: 1 is bold, 2 is a solid yellow fill
    // with the built-in text format.
    const std::string styles =
        decl + "<styleSheet xmlns=\"" + main_ns +
        "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
        "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/><bgColor indexed=\"64\"/></patternFill></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
        "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\" applyNumberFormat=\"1\"/>"
        "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
        "</styleSheet>";

    // B3 stores its result beside the formula: B2 is 10, so SUM(B2:B2)*2 gives 20. The defined
    // name Total points at this cell.
    const std::string notes_sheet = decl + "<worksheet xmlns=\"" + main_ns +
                                    "\"><sheetData>"
                                    "<row r=\"1\"><c r=\"A1\" t=\"s\" s=\"1\"><v>3</v></c></row>"
                                    "<row r=\"2\"><c r=\"B2\"><v>10</v></c></row>"
                                    "<row r=\"3\"><c r=\"B3\"><f>SUM(B2:B2)*2</f><v>20</v></c></row>"
                                    "</sheetData></worksheet>";

    const std::string old_sheet = decl + "<worksheet xmlns=\"" + main_ns +
                                  "\"><sheetData><row r=\"5\"><c r=\"B5\" t=\"s\"><v>1</v></c></row></sheetData></worksheet>";

    // The declaration: A5 and A10 shared labels (A10 in a row and cell without
    // positions); B5 bold over a shared string; G6 a formula; a grid with old
    // values and a filled style; B26 outside the grid columns; H40 reads B5.
    const std::string p = o.prefixed_sheet ? "x:" : "";
    // The opening tag is left without its ">" so that attributes can follow, and the caller adds
    // it. With the prefix on, "c" gives "<x:c" and "</x:c>".
    auto el = [&](const std::string& name) { return "<" + p + name; };
    auto end = [&](const std::string& name) { return "</" + p + name + ">"; };
    // The namespace declaration must switch together with the tag prefix, or the elements would
    // not belong to the spreadsheet namespace.
    std::string sheet = decl + el("worksheet") + (o.prefixed_sheet ? " xmlns:x=\"" : " xmlns=\"") + main_ns + "\">";
    sheet += el("dimension") + " ref=\"A5:J40\"/>" + el("sheetData") + ">";
    sheet += el("row") + " r=\"5\" spans=\"1:2\">" + el("c") + " r=\"A5\" t=\"s\">" + el("v") + ">0" + end("v") + end("c") +
             el("c") + " r=\"B5\" s=\"1\" t=\"s\">" + el("v") + ">1" + end("v") + end("c") + end("row");
    sheet += el("row") + " r=\"6\">" + el("c") + " r=\"G6\">" + el("f") + ">1+1" + end("f") + el("v") + ">2" + end("v") +
             end("c") + end("row");
    sheet += el("row") + " r=\"9\">" + el("c") + " r=\"B9\" s=\"2\"/>" + end("row");
    // A row without a number follows the one before it, here 9, and a cell without a reference
    // starts at the first column. That makes this A10, showing entry 2, "CITES:".
    sheet += el("row") + ">" + el("c") + " t=\"s\">" + el("v") + ">2" + end("v") + end("c") + end("row");
    // D26 to I26 have no elements, so code that fills them must insert cells between C26 and J26
    // in column order.
    sheet += el("row") + " r=\"26\">" + el("c") + " r=\"A26\" t=\"inlineStr\">" + el("is") + ">" + el("t") + ">velho" +
             end("t") + end("is") + end("c") + el("c") + " r=\"B26\" t=\"inlineStr\">" + el("is") + ">" + el("t") +
             ">fica" + end("t") + end("is") + end("c") + el("c") + " r=\"C26\" t=\"s\">" + el("v") + ">4" + end("v") +
             end("c") + el("c") + " r=\"J26\" s=\"2\">" + el("v") + ">5" + end("v") + end("c") + end("row");
    // Rows 27 to 29 are absent, so this row can be found by its number but not by counting.
    sheet += el("row") + " r=\"30\">" + el("c") + " r=\"E30\" s=\"2\" t=\"inlineStr\">" + el("is") + ">" + el("t") +
             ">antiga" + end("t") + end("is") + end("c") + end("row");
    // The stored "antigo" is the old result of reading B5 and goes stale once B5 changes without a
    // recalculation.
    sheet += el("row") + " r=\"40\">" + el("c") + " r=\"H40\" t=\"str\">" + el("f") + ">B5" + end("f") + el("v") +
             ">antigo" + end("v") + end("c") + end("row");
    // mergeCells has to follow sheetData, as the format fixes the order of a sheet's elements.
    sheet += end("sheetData") + el("mergeCells") + " count=\"1\">" + el("mergeCell") + " ref=\"B5:F5\"/>" +
             end("mergeCells") + end("worksheet");

    // The i attribute is the sheetId, and an entry without one takes it from the entry before: H40
    // belongs to sheet 2 like G6, while B3 is on sheet 1, Notas.
    const std::string calc_chain = decl + "<calcChain xmlns=\"" + main_ns +
                                   "\"><c r=\"G6\" i=\"2\"/><c r=\"H40\"/><c r=\"B3\" i=\"1\"/></calcChain>";

    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", root_rels},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels", workbook_rels},
        {"xl/styles.xml", styles},
        {"xl/sharedStrings.xml", shared},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/worksheets/sheet2.xml", old_sheet},
        {"xl/worksheets/sheet3.xml", notes_sheet},
        {"xl/calcChain.xml", calc_chain},
    };
    // These parts form a chain: the workbook points to the project, and the project's own
    // relationships point to the signature. Dropping the project means dropping all three, with
    // their content types.
    if (o.with_vba_project) {
        // The length is given because the content is binary: 4 escaped bytes, 21 characters of
        // text and the literal's closing zero byte make 26.
        parts.emplace_back("xl/vbaProject.bin", std::string("\xD0\xCF\x11\xE0 not really a project", 26));
        parts.emplace_back("xl/_rels/vbaProject.bin.rels",
                           decl +
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" "
                               "Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProjectSignature\" "
                               "Target=\"vbaProjectSignature.bin\"/></Relationships>");
        parts.emplace_back("xl/vbaProjectSignature.bin", "signature");
    }
    write_package(file, parts);
}

}  // namespace tavrelin::testing
