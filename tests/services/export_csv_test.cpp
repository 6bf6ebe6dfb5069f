/*
 * Checks the CSV exports at two levels. The CsvFormat tests call the csv helpers directly for
 * quoting, money, single-line notes and the replacement of an existing file. The CsvExportTest
 * tests insert rows by SQL into a shared ExportWorld, run one of the three exports, and compare
 * the parsed records with the expected ones, which fixes the columns, the filters and the order of
 * rows. The birds test also inspects raw bytes, because parsing hides the quoting and the line
 * endings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/domain_error.h"
#include "services/csv_writer.h"
#include "services/export_service.h"
#include "support/export_support.h"
#include "support/export_world.h"

using namespace tavrelin;
using namespace tavrelin::testing;
namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;

namespace {

// The UTF-8 byte order mark, expected once at the very start of a document.
const std::string BOM = "\xEF\xBB\xBF";

// Gives the refusal's sentence, or "(accepted)" when nothing was thrown, so a missing refusal
// shows up as a readable mismatch. Exceptions other than DomainError pass through and fail the
// test.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const DomainError& e) {
        return e.what();
    }
    return "(accepted)";
}

// ---- the format -------------------------------------------------------------------

TEST(CsvFormat, FieldsAreQuotedOnlyWhenTheyMustBe) {
    // The separator is the semicolon, so a comma needs no quotes. A semicolon, a double quote, LF
    // or CR does, and inner quotes are doubled: diz "olá" becomes "diz ""olá""". Blanks at the
    // ends are kept as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"simples", "simples"},
        {"", ""},
        {" com espaços ", " com espaços "},
        {"a,b", "a,b"},
        {"a;b", "\"a;b\""},
        {"diz \"olá\"", "\"diz \"\"olá\"\"\""},
        {"linha\nnova", "\"linha\nnova\""},
        {"retorno\rcarro", "\"retorno\rcarro\""},
    };
    for (const auto& [value, written] : cases) EXPECT_EQ(csv::field(value), written) << value;
    // Every record ends in CRLF, the last one included, and a record of two empty fields is still
    // written, as a lone semicolon.
    EXPECT_EQ(csv::document({"A", "B"}, {{"1", "x;y"}, {"", ""}}), BOM + "A;B\r\n1;\"x;y\"\r\n;\r\n");
}

TEST(CsvFormat, MoneyAndNotes) {
    // A missing amount gives an empty field, while a real zero gives "0.00"; the two must stay
    // distinguishable in the file.
    EXPECT_EQ(csv::money(std::optional<double>(12.5)), "12.50");
    EXPECT_EQ(csv::money(std::optional<double>(0)), "0.00");
    EXPECT_EQ(csv::money(std::optional<double>(1234.567)), "1234.57");
    EXPECT_EQ(csv::money(std::optional<double>(-3)), "-3.00");
    EXPECT_EQ(csv::money(std::optional<double>()), "");
    // Typed text is formatted when the whole of it reads as a number with a decimal point, blanks
    // aside. " 7.5 " becomes "7.50", but "12,5" is not read as a number and passes through
    // unchanged, so nothing the user typed is lost.
    const std::vector<std::pair<std::string, std::string>> typed = {
        {"7", "7.00"}, {" 7.5 ", "7.50"}, {"", ""}, {"  ", ""}, {"abc", "abc"}, {"12,5", "12,5"}};
    for (const auto& [value, written] : typed) EXPECT_EQ(csv::money(value), written) << value;

    EXPECT_EQ(csv::one_line("primeira\nsegunda"), "primeira segunda");
    // Blanks and line breaks at both ends are dropped first, so they do not turn into leading or
    // trailing spaces; just the inner LFs become spaces.
    EXPECT_EQ(csv::one_line("  \nnota\n\n"), "nota");
    EXPECT_EQ(csv::one_line("a\r\nb"), "a\r b");  // a CR stays, and gets the field quoted
}

// ---- the three files -------------------------------------------------------------

class CsvExportTest : public ::testing::Test {
protected:
    ExportWorld w;

    // Inserts a bird directly by SQL and returns its id. The status defaults to "Ativa", the one
    // the birds export keeps.
    std::int64_t bird(std::int64_t species, const std::string& name, const std::string& ring,
                      const std::string& status = "Ativa") {
        return w.insert("INSERT INTO birds (collection_id, name, ring_number, status) VALUES (?, ?, ?, ?)",
                        {Value(species), Value(name), Value(ring), Value(status)});
    }
};

TEST(CsvFormat, AFailedWriteLeavesTheEarlierFileWhole) {
    tavrelin::testing::TempDir dir;
    const auto target = dir.path() / "aves.csv";
    csv::write_file(target, {"ID"}, {{"1"}});
    const auto before = std::filesystem::file_size(target);
    // A folder where the temporary file would go makes the write fail part-way.
    std::filesystem::path blocker = target;
    // operator+= appends to the file name without adding a separator, giving aves.csv.tavrelin-tmp
    // beside the target.
    blocker += ".tavrelin-tmp";
    // The inner folder keeps the blocker from being empty, so a plain remove could not clear it
    // out of the way.
    std::filesystem::create_directories(blocker / "x");
    EXPECT_THROW(csv::write_file(target, {"ID"}, {{"1"}, {"2"}}), std::filesystem::filesystem_error);
    EXPECT_EQ(std::filesystem::file_size(target), before);
    std::filesystem::remove_all(blocker);
    csv::write_file(target, {"ID"}, {{"1"}, {"2"}});
    EXPECT_GT(std::filesystem::file_size(target), before);
    // After a successful write the temporary name is free again, so no stray file stays in the
    // user's folder.
    EXPECT_FALSE(std::filesystem::exists(blocker));
}

TEST_F(CsvExportTest, BirdsFileHoldsTheActiveStockOfTheSpeciesNewestFirst) {
    // This bird carries the awkward values: a name with the separator and quotes, a price with one
    // decimal, NULL sale fields, and notes with line breaks inside and at the end.
    const auto first = w.insert(
        "INSERT INTO birds (collection_id, name, ring_number, species, mutation_visual, mutation_genetic, sex,"
        " birth_date, status, origin, purchase_price, purchase_date, sale_price, sale_date, cage_no, cites_name,"
        " notes) VALUES (?, 'Amarelo; o \"rei\"', 'PT-1', 'Serinus canaria', 'Amarelo', 'portador', 'M',"
        " '2024-03-01', 'Ativa', 'Comprado', 12.5, '2024-04-01', NULL, NULL, 'G1', 'Serinus canaria',"
        " ?)",
        {Value(w.canarios), Value(std::string("  primeira linha\nsegunda linha\n"))});
    const auto second = bird(w.canarios, "Verde", "PT-2");
    // Neither this sold bird nor the one of the other species may appear, which leaves the header
    // and two rows.
    bird(w.canarios, "Vendido", "PT-3", "Vendida");
    bird(w.periquitos, "Azul", "BR-1");

    const fs::path file = w.t.dir.path() / "novas" / "pastas" / "aves_2026-03-15.csv";
    write_bytes(file, std::string(5000, 'x'));  // an earlier, longer file is replaced
    EXPECT_EQ(w.service.export_birds_csv(file), file);

    const Records rows = read_csv_back(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"ID", "Nome", "Anilha", "Espécie", "Mutação visual",
                                                 "Mutação genética", "Sexo", "Nascimento", "Estado", "Origem",
                                                 "Preço compra", "Data compra", "Preço venda", "Data venda",
                                                 "Nº gaiola", "CITES", "Notas"}));
    // Both birds lack any other ordering hint, so the one inserted later has to come first.
    EXPECT_EQ(rows[1][0], std::to_string(second));
    EXPECT_EQ(rows[1][1], "Verde");
    EXPECT_EQ(rows[2], (std::vector<std::string>{std::to_string(first), "Amarelo; o \"rei\"", "PT-1",
                                                 "Serinus canaria", "Amarelo", "portador", "M", "2024-03-01",
                                                 "Ativa", "Comprado", "12.50", "2024-04-01", "", "", "G1",
                                                 "Serinus canaria", "primeira linha segunda linha"}));

    // The parsed records cannot show how the file was written, so the mark, the quoting and the
    // line endings are checked on the bytes themselves.
    const std::string bytes = read_bytes(file);
    EXPECT_EQ(bytes.substr(0, 3), BOM);
    EXPECT_NE(bytes.find(";\"Amarelo; o \"\"rei\"\"\";PT-1;"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    std::size_t lf = 0;
    // The three bytes of the mark come first, so the look back at i - 1 never leaves the string.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n') {
            ++lf;
            EXPECT_EQ(bytes[i - 1], '\r') << "at byte " << i;
        }
    // One LF for each of the three records. A fourth would mean that the line break in the notes
    // had reached the file.
    EXPECT_EQ(lf, 3u);
}

TEST_F(CsvExportTest, ClutchesFileListsOpenAndClosedClutchesWithTheirFigures) {
    const auto male = bird(w.canarios, "Rei", "PT-1");
    // Stored without a name, so the pair's label falls back to "Fêmea": "Rei x Fêmea".
    const auto female = bird(w.canarios, "", "PT-2");
    const auto pair = w.insert("INSERT INTO pairs (collection_id, male_bird_id, female_bird_id) VALUES (?, ?, ?)",
                               {Value(w.canarios), Value(male), Value(female)});
    const auto other_pair = w.insert(
        "INSERT INTO pairs (collection_id, male_bird_id, female_bird_id) VALUES (?, ?, ?)",
        {Value(w.periquitos), Value(bird(w.periquitos, "A", "BR-1")), Value(bird(w.periquitos, "B", "BR-2"))});
    // Closed, with 0 incubation days, which the file shows as an empty field and not as 0.
    const auto closed = w.insert(
        "INSERT INTO clutches (collection_id, pair_id, reg_number, viveiro_no, ninhada_no, lay_date,"
        " incubation_days, is_closed, notes) VALUES (?, ?, 'R1', 'V1', '1', '2025-05-01', 0, 1, 'fechada\nok')",
        {Value(w.canarios), Value(pair)});
    // The ring PT-1 already belongs to the male inserted above, so this egg counts as hatched but
    // not as a chick still to create.
    w.insert("INSERT INTO clutch_eggs (clutch_id, egg_no, hatch_date, ring_number, bird_status)"
             " VALUES (?, 1, '2025-05-14', 'PT-1', 'Nasceu')",
             {Value(closed)});
    const auto open = w.insert(
        "INSERT INTO clutches (collection_id, pair_id, reg_number, viveiro_no, ninhada_no, lay_date,"
        " incubation_days, is_closed, notes) VALUES (?, ?, 'R2', 'V2', '2', '2026-03-01', 14, 0, '')",
        {Value(w.canarios), Value(pair)});
    // Three eggs, one of them hatched. The next hatching is the earliest expected date among the
    // other two, 2026-03-16; the hatched egg's 2026-03-10 is earlier but no longer counts.
    w.insert(
        "INSERT INTO clutch_eggs (clutch_id, egg_no, lay_date, expected_hatch_date, hatch_date, ring_number,"
        " bird_status) VALUES (?, 1, '2026-03-01', '2026-03-10', '2026-03-10', 'PT-9', 'Nasceu'),"
        " (?, 2, '2026-03-02', '2026-03-16', '', '', ''), (?, 3, '2026-03-03', '2026-03-17', '', '', '')",
        {Value(open), Value(open), Value(open)});
    // This clutch belongs to the other species and the next one is marked deleted; both must be
    // missing from the file.
    w.insert("INSERT INTO clutches (collection_id, pair_id, lay_date) VALUES (?, ?, '2026-01-01')",
             {Value(w.periquitos), Value(other_pair)});
    w.insert("INSERT INTO clutches (collection_id, pair_id, lay_date, deleted_at) VALUES "
             "(?, ?, '2026-01-01', '2026-02-01 00:00:00')",
             {Value(w.canarios), Value(pair)});

    const fs::path file = w.t.dir.path() / "posturas.csv";
    w.service.export_clutches_csv(file);
    const Records rows = read_csv_back(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"ID postura", "Casal", "Registo", "Viveiro", "Ninhada",
                                                 "Data postura", "Incubação (dias)", "Nº ovos", "Nº nascidos",
                                                 "Por criar", "Próx. eclosão", "Estado", "Notas"}));
    // PT-9 hatched and ringed but held by no bird yet: one chick to create.
    EXPECT_EQ(rows[1], (std::vector<std::string>{std::to_string(open), "Rei x Fêmea", "R2", "V2", "2", "2026-03-01",
                                                 "14", "3", "1", "1", "2026-03-16", "Em curso", ""}));
    // An open clutch reads "Em curso" and a closed one "Histórico". The closed one has the older
    // lay date and comes second, and the line break in its notes has become a space.
    EXPECT_EQ(rows[2], (std::vector<std::string>{std::to_string(closed), "Rei x Fêmea", "R1", "V1", "1",
                                                 "2025-05-01", "", "1", "1", "0", "", "Histórico", "fechada ok"}));
}

TEST_F(CsvExportTest, FinancesFileMergesTheYearNewestFirstWithExpensesLeadingTies) {
    const auto ave = bird(w.canarios, "Rei", "PT-1");
    // Each expense is linked to the bird, so its rows show the name and ring; the revenues carry
    // no link and leave both columns empty.
    auto expense = [&](const std::string& date, double amount, const std::string& notes = "") {
        return w.insert("INSERT INTO expenses (collection_id, expense_date, category, description, amount,"
                        " related_bird_id, notes) VALUES (?, ?, 'Ração', 'Sementes; mistura', ?, ?, ?)",
                        {Value(w.canarios), Value(date), Value(amount), Value(ave), Value(notes)});
    };
    auto revenue = [&](std::int64_t species, const std::string& date, double amount) {
        return w.insert("INSERT INTO revenues (collection_id, revenue_date, category, description, amount)"
                        " VALUES (?, ?, 'Venda de ave', 'Venda', ?)",
                        {Value(species), Value(date), Value(amount)});
    };
    const auto e1 = expense("2026-02-01", 12.5, "paga\nem dinheiro");
    const auto r1 = revenue(w.canarios, "2026-02-01", 40);
    ASSERT_EQ(e1, r1);  // same id and date: the expense comes first
    const auto e2 = expense("2026-01-10", 3.333);
    const auto r2 = revenue(w.canarios, "2026-03-01", 7);
    const auto r3 = revenue(w.canarios, "2026-01-10", 1);  // same date as e2, higher id
    // Dated one day before the year begins, so it is left out of the first export and is the
    // single row of the 2025 one. The revenue after it is in the year but of the other species.
    expense("2025-12-31", 99);
    revenue(w.periquitos, "2026-02-15", 500);

    const fs::path file = w.t.dir.path() / "financas_2026.csv";
    w.service.export_finances_csv(file);  // the year of today
    const Records rows = read_csv_back(file);
    // Rows run by date, then by id, both descending, and an expense precedes a revenue when both
    // are equal. On 2026-02-01 e1 and r1 share an id, so the expense leads; on 2026-01-10 r3 has
    // the higher id and comes before e2 although it is a revenue. Amounts are rounded to two
    // decimals, 3.333 giving "3.33".
    const Records expected = {
        {"ID", "Tipo", "Data", "Categoria", "Descrição", "Valor", "Ave associada", "Anilha", "Notas"},
        {std::to_string(r2), "Receita", "2026-03-01", "Venda de ave", "Venda", "7.00", "", "", ""},
        {std::to_string(e1), "Despesa", "2026-02-01", "Ração", "Sementes; mistura", "12.50", "Rei", "PT-1",
         "paga em dinheiro"},
        {std::to_string(r1), "Receita", "2026-02-01", "Venda de ave", "Venda", "40.00", "", "", ""},
        {std::to_string(r3), "Receita", "2026-01-10", "Venda de ave", "Venda", "1.00", "", "", ""},
        {std::to_string(e2), "Despesa", "2026-01-10", "Ração", "Sementes; mistura", "3.33", "Rei", "PT-1", ""},
    };
    EXPECT_EQ(rows, expected);

    w.service.export_finances_csv(file, 2025);
    const Records last_year = read_csv_back(file);
    // The header and the expense of 2025-12-31.
    ASSERT_EQ(last_year.size(), 2u);
    EXPECT_EQ(last_year[1][2], "2025-12-31");
}

TEST_F(CsvExportTest, EveryFileNeedsACurrentSpecies) {
    w.ctx.current_collection_id.reset();
    const std::string sentence = ExportService::NO_SPECIES;
    const fs::path dir = w.t.dir.path() / "csv";
    EXPECT_EQ(refusal([&] { w.service.export_birds_csv(dir / "a.csv"); }), sentence);
    EXPECT_EQ(refusal([&] { w.service.export_clutches_csv(dir / "p.csv"); }), sentence);
    EXPECT_EQ(refusal([&] { w.service.export_finances_csv(dir / "f.csv", 2026); }), sentence);
    // The species is checked before anything touches the disk, so a refusal does not even create
    // the target folder.
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
