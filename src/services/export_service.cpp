/*
 * Turns records into CSV files and fills a transfer declaration from a workbook template. The CSV
 * calls share one path: fetch the context, refuse without an active species or the service they
 * need, map what the service lists to records, and hand those with their headers to
 * csv::write_file. The declaration merges stored breeder data with the form, picks a template,
 * edits it in memory and saves only after its checks have passed. Refusals leave as DomainError
 * carrying the class's messages. The context is asked for anew on each call, so the object keeps
 * only the getter and its settings.
 */
#include "services/export_service.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <utility>

#include "config/config.h"
#include "core/clock.h"
#include "core/domain_error.h"
#include "core/logger.h"
#include "core/sql.h"
#include "platform/platform.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/declaration_format.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "services/xlsx_workbook.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::get("services.export"); }

std::string text_of(const Text& value) { return value.value_or(""); }

// No value gives a blank cell, while a stored 0 is still printed as "0".
std::string integer_text(const Id& value) { return value ? std::to_string(*value) : std::string(); }

std::string row_text(const Row& row, const char* column) { return row.text(column).value_or(""); }

// Money as the entry holds it: a number with two decimals, a text that does
// not read as a number as it is.
std::string row_money(const Row& row, const char* column) {
    // The type held decides the csv::money overload: text goes in as text, so an unreadable amount
    // can be kept, and an integer is widened to double to share the two-decimal form. An absent
    // column, or a value of none of the three types, gives a blank cell.
    const Value* value = row.find(column);
    if (!value) return "";
    if (const auto* s = std::get_if<std::string>(value)) return csv::money(*s);
    if (const auto* d = std::get_if<double>(value)) return csv::money(std::optional<double>(*d));
    if (const auto* i = std::get_if<std::int64_t>(value)) return csv::money(std::optional<double>(static_cast<double>(*i)));
    return "";
}

bool has_template_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    // Only A to Z are lowered, by hand, so the result does not depend on the locale. MODELO.XLSX
    // becomes ".xlsx" and is accepted.
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm";
}

std::string trimmed(const std::string& s) { return text::trim(s); }

// A bird a transfer ring names, with its parents' CITES names.
struct RingBird {
    std::int64_t id = 0;
    std::int64_t collection_id = 0;
    std::string species;
    std::string ring_number;
    std::string cites_name;
    std::string birth_date;
    std::string sex;
    std::string averbamento_ano;
    std::string father_cites_name;
    std::string mother_cites_name;
};

// The live birds, of every species, whose ring equals one of the folded
// rings (letters A to Z compared without case), lowest id first.
std::vector<RingBird> birds_with_rings(const DatabaseManager& db, const std::vector<std::string>& folded_rings) {
    // The rings travel as one JSON array in a single bound parameter, which json_each unpacks into
    // rows. The statement text therefore stays the same for one ring or twenty, and no ring is
    // spliced into the SQL.
    nlohmann::json wanted = nlohmann::json::array();
    for (const auto& ring : folded_rings) wanted.push_back(ring);
    auto conn = db.connect();
    // The live test on each parent sits in its ON clause, not in WHERE. A bird whose father is
    // unknown or no longer live then still comes back, with a NULL father name; in WHERE the same
    // test would drop the bird itself. LOWER only touches the stored ring, so the caller must pass
    // rings already folded.
    SQLite::Statement st(conn,
                         "SELECT b.id, b.collection_id, b.species, b.ring_number, b.cites_name, b.birth_date, b.sex,"
                         " b.averbamento_ano, f.cites_name AS father_cites_name, m.cites_name AS mother_cites_name"
                         " FROM birds b"
                         " LEFT JOIN bird_parents bp ON bp.bird_id = b.id"
                         " LEFT JOIN birds f ON f.id = bp.father_bird_id AND " +
                             sql::live("f") +
                             " LEFT JOIN birds m ON m.id = bp.mother_bird_id AND " + sql::live("m") + " WHERE " +
                             sql::live("b") +
                             " AND LOWER(b.ring_number) IN (SELECT value FROM json_each(?1))"
                             " ORDER BY b.id");
    // With the replace handler, a typed ring holding invalid UTF-8 gets replacement characters and
    // simply finds no bird. The default handler would throw here instead.
    st.bind(1, wanted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::vector<RingBird> out;
    while (st.executeStep()) {
        // NULL columns become blank text or 0. A parent that was not joined thus arrives as an
        // empty CITES name, which is what grid_values tests for.
        RingBird b;
        b.id = sql::col_int(st, "id").value_or(0);
        b.collection_id = sql::col_int(st, "collection_id").value_or(0);
        b.species = sql::col_text(st, "species").value_or("");
        b.ring_number = sql::col_text(st, "ring_number").value_or("");
        b.cites_name = sql::col_text(st, "cites_name").value_or("");
        b.birth_date = sql::col_text(st, "birth_date").value_or("");
        b.sex = sql::col_text(st, "sex").value_or("");
        b.averbamento_ano = sql::col_text(st, "averbamento_ano").value_or("");
        b.father_cites_name = sql::col_text(st, "father_cites_name").value_or("");
        b.mother_cites_name = sql::col_text(st, "mother_cites_name").value_or("");
        out.push_back(std::move(b));
    }
    return out;
}

// The bird of each ring, in the order typed. One ring may name birds of two
// species: the current species' bird is taken, else the lowest id. Refuses
// naming every ring without a bird, then more rings than the grid holds.
std::vector<RingBird> transfer_birds(const DatabaseManager& db, const std::vector<std::string>& rings,
                                     std::optional<std::int64_t> current_species) {
    std::vector<std::string> folded;
    folded.reserve(rings.size());
    for (const auto& ring : rings) folded.push_back(clutch_analysis::fold_ring(ring));
    // One query serves all the rings. The loop below points into this vector, so it must stay
    // unchanged until each pick has been copied to chosen.
    const std::vector<RingBird> found = birds_with_rings(db, folded);  // lowest id first

    std::vector<RingBird> chosen;
    std::string missing;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const RingBird* pick = nullptr;
        for (const RingBird& b : found) {
            // The query returns the birds of all the rings together, so each is folded again here
            // to find the ones for ring i. Both sides must go through the same fold_ring.
            if (clutch_analysis::fold_ring(b.ring_number) != folded[i]) continue;
            if (!pick) pick = &b;
            // The first match is kept as a fallback and the search goes on for the current
            // species. If a ring belongs to bird 3 of species 1 and bird 8 of species 2, then
            // species 2 gives bird 8, while species 5 or none gives bird 3. Stopping at the first
            // hit in the species keeps its lowest id.
            if (current_species && b.collection_id == *current_species) {
                pick = &b;
                break;
            }
        }
        if (pick) {
            chosen.push_back(*pick);
        } else {
            if (!missing.empty()) missing += ", ";
            missing += rings[i];
        }
    }
    // Missing rings are collected through the whole loop so that one message names them all, as
    // typed and parted by commas. Past this point chosen holds one bird for each ring, so the size
    // check below counts the rings typed.
    if (!missing.empty()) throw DomainError(std::string(ExportService::RINGS_NOT_FOUND) + missing);
    if (chosen.size() > static_cast<std::size_t>(declaration::GRID_ROWS))
        throw DomainError(ExportService::TOO_MANY_RINGS);
    return chosen;
}

// A bird's grid row: species, ring as stored, CITES name, birth month and year,
// the parents' CITES names (only when both are known), registration year, sex.
std::array<std::string, std::size(declaration::GRID_COLUMNS)> grid_values(const RingBird& b) {
    // A name made only of spaces counts as unknown. With father "A" and mother "B" the cell reads
    // "A/B"; with either one blank the cell stays empty rather than showing half a pair.
    const bool both_parents = !trimmed(b.father_cites_name).empty() && !trimmed(b.mother_cites_name).empty();
    // The order must follow declaration::GRID_COLUMNS, because fill_declaration_excel writes value
    // k into column k. The array takes its size from that table, so a value too many does not
    // compile, but one too few would quietly leave the last cell empty.
    return {b.species,
            b.ring_number,
            b.cites_name,
            declaration::format_birth_month_year(b.birth_date),
            both_parents ? b.father_cites_name + "/" + b.mother_cites_name : std::string(),
            b.averbamento_ano,
            declaration::format_sex_for_declaration(b.sex)};
}

}  // namespace

ExportService::ExportService(ContextGetter context_getter, Settings settings)
    : context_getter_(std::move(context_getter)), settings_(std::move(settings)) {
    // The parameter has been moved from by now, so the defaults are tested and set on the member.
    // home_dir is not filled in here: home_dir() works it out at each use.
    if (settings_.templates_dir.empty()) settings_.templates_dir = config::get_install_dir() / "assets" / "templates";
    if (!settings_.open_file) settings_.open_file = [](const fs::path& p) { return platform::open_with_default_handler(p); };
}

AppContext& ExportService::context() const {
    // An empty getter, a null context and a context without a database are all refused alike, so
    // callers may use ctx.db unchecked. The other services in the context are not covered, and
    // each export tests its own.
    AppContext* ctx = context_getter_ ? context_getter_() : nullptr;
    if (!ctx || !ctx->db) throw DomainError(NO_CONTEXT);
    return *ctx;
}

std::int64_t ExportService::current_species(const AppContext& ctx) const {
    // An id of 0 means no selection, just like an absent one.
    if (!ctx.current_collection_id || *ctx.current_collection_id == 0) throw DomainError(NO_SPECIES);
    return *ctx.current_collection_id;
}

fs::path ExportService::home_dir() const {
    if (!settings_.home_dir.empty()) return settings_.home_dir;
    // The configured folder wins over HOME. With neither, the path is empty.
    const char* home = std::getenv("HOME");
    return home ? fs::path(home) : fs::path();
}

// ---- CSV files -----------------------------------------------------------------

const csv::Record& ExportService::birds_headers() {
    // The order of these titles is the order in which bird_record lists its 17 values. Nothing
    // ties the two together at compile time, so a column added or moved here needs the same change
    // there.
    static const csv::Record headers = {"ID",          "Nome",        "Anilha",     "Espécie",    "Mutação visual",
                                        "Mutação genética", "Sexo",   "Nascimento", "Estado",     "Origem",
                                        "Preço compra", "Data compra", "Preço venda", "Data venda", "Nº gaiola",
                                        "CITES",       "Notas"};
    return headers;
}

const csv::Record& ExportService::clutches_headers() {
    // These 13 titles go position by position with the values of clutch_record.
    static const csv::Record headers = {"ID postura",       "Casal",   "Registo",     "Viveiro",       "Ninhada",
                                        "Data postura",     "Incubação (dias)", "Nº ovos", "Nº nascidos", "Por criar",
                                        "Próx. eclosão",    "Estado",  "Notas"};
    return headers;
}

const csv::Record& ExportService::finances_headers() {
    // These 9 titles match the record that finance_records builds for both kinds of entry.
    static const csv::Record headers = {"ID",    "Tipo",          "Data",   "Categoria", "Descrição",
                                        "Valor", "Ave associada", "Anilha", "Notas"};
    return headers;
}

csv::Record ExportService::bird_record(const Bird& b) {
    // Absent texts become blank cells, and the notes go through csv::one_line so that they stay
    // within their row.
    return {integer_text(b.id),          text_of(b.name),         text_of(b.ring_number),
            text_of(b.species),          text_of(b.mutation_visual), text_of(b.mutation_genetic),
            text_of(b.sex),              text_of(b.birth_date),   text_of(b.status),
            text_of(b.origin),           csv::money(b.purchase_price), text_of(b.purchase_date),
            csv::money(b.sale_price),    text_of(b.sale_date),    text_of(b.cage_no),
            text_of(b.cites_name),       csv::one_line(text_of(b.notes))};
}

csv::Record ExportService::clutch_record(const Clutch& c, const clutch_analysis::ClutchListMetrics& m) {
    const std::string male = text_of(c.male_name);
    const std::string female = text_of(c.female_name);
    // A length of 0 is shown as blank, like an absent one, whereas the counts taken from the
    // metrics are printed even when they are 0.
    const bool no_length = !c.incubation_days || *c.incubation_days == 0;
    return {integer_text(c.id),
            (male.empty() ? "Macho" : male) + " x " + (female.empty() ? "Fêmea" : female),
            text_of(c.reg_number),
            text_of(c.viveiro_no),
            text_of(c.ninhada_no),
            text_of(c.lay_date),
            no_length ? "" : std::to_string(*c.incubation_days),
            std::to_string(m.eggs_total),
            std::to_string(m.born_total),
            std::to_string(m.pending_creation.size()),
            m.next_hatch_date,
            m.status,
            csv::one_line(text_of(c.notes))};
}

std::vector<csv::Record> ExportService::finance_records(const std::vector<Row>& expenses,
                                                        const std::vector<Row>& revenues) {
    // The date and id are kept beside the finished record so that sorting compares the id as a
    // number. Taken from the record's text, "10" would sort below "9".
    struct Entry {
        std::string date;
        std::int64_t id;
        csv::Record record;
    };
    std::vector<Entry> entries;
    entries.reserve(expenses.size() + revenues.size());
    // Both kinds share this mapping and differ only in the label and the date column. A row
    // without an id is listed as 0.
    auto add = [&](const Row& row, const char* kind, const char* date_column) {
        const std::string date = row_text(row, date_column);
        const std::int64_t id = row.integer("id").value_or(0);
        entries.push_back({date,
                           id,
                           {std::to_string(id), kind, date, row_text(row, "category"), row_text(row, "description"),
                            row_money(row, "amount"), row_text(row, "bird_name"), row_text(row, "bird_ring"),
                            csv::one_line(row_text(row, "notes"))}});
    };
    for (const Row& row : expenses) add(row, "Despesa", "expense_date");
    for (const Row& row : revenues) add(row, "Receita", "revenue_date");
    // Stable, with the expenses first: on an equal date and id the expense leads.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Dates are compared as text, which gives time order when they are written year first; an
        // entry without a date goes last. On one date, expense 4, revenue 4 and revenue 9 come out
        // as revenue 9, expense 4, revenue 4.
        if (a.date != b.date) return a.date > b.date;
        return a.id > b.id;
    });
    std::vector<csv::Record> out;
    out.reserve(entries.size());
    for (auto& e : entries) out.push_back(std::move(e.record));
    return out;
}

fs::path ExportService::export_birds_csv(const fs::path& filepath) const {
    AppContext& ctx = context();
    // Called only for its refusal when no species is active; the id returned is not used here.
    current_species(ctx);
    if (!ctx.bird_service) throw DomainError(NO_CONTEXT);
    std::vector<csv::Record> rows;
    for (const Bird& bird : ctx.bird_service->list_birds("")) rows.push_back(bird_record(bird));
    csv::write_file(filepath, birds_headers(), rows);
    return filepath;
}

fs::path ExportService::export_finances_csv(const fs::path& filepath, std::optional<int> year) const {
    AppContext& ctx = context();
    current_species(ctx);
    if (!ctx.expense_service || !ctx.revenue_service) throw DomainError(NO_CONTEXT);
    // A year that is given is used as it is, and the clock is read only when there is none. The
    // same year goes to both services, so the two lists cover one period.
    const int y = year ? *year : static_cast<int>(clock().today_ymd().year());
    const auto rows = finance_records(ctx.expense_service->list_expenses(y), ctx.revenue_service->list_revenues(y));
    csv::write_file(filepath, finances_headers(), rows);
    return filepath;
}

fs::path ExportService::export_clutches_csv(const fs::path& filepath) const {
    AppContext& ctx = context();
    current_species(ctx);
    if (!ctx.clutch_service) throw DomainError(NO_CONTEXT);
    const ClutchService& clutches = *ctx.clutch_service;
    // One read of the species' rings serves the figures of every clutch.
    const clutch_analysis::RingSet rings = clutches.existing_rings();
    std::vector<csv::Record> rows;
    for (const Clutch& clutch : clutches.list_clutches(""))
        rows.push_back(clutch_record(clutch, ClutchService::get_clutch_list_metrics(clutch, rings)));
    csv::write_file(filepath, clutches_headers(), rows);
    return filepath;
}

// ---- declaration ---------------------------------------------------------------

std::optional<fs::path> ExportService::given_template(const std::optional<std::string>& excel_template_path) const {
    // A path of only spaces counts as not given. A "~" is expanded here because the filesystem
    // library gives it no meaning: "~/docs/a.xlsx" becomes docs/a.xlsx under the home folder. The
    // form "~name" is left alone.
    const std::string given = trimmed(excel_template_path.value_or(""));
    if (given.empty()) return std::nullopt;
    fs::path path(given);
    if (given == "~") {
        path = home_dir();
    } else if (given.rfind("~/", 0) == 0) {
        path = home_dir() / given.substr(2);
    }
    // The error_code overload reports false instead of throwing when the path cannot be examined.
    // A folder named x.xlsx is refused too. No value is not an error here: callers then turn to
    // the default template.
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && has_template_extension(path)) return path;
    return std::nullopt;
}

fs::path ExportService::template_path_for_form(const std::optional<std::string>& excel_template_path) const {
    if (auto given = given_template(excel_template_path)) return *given;
    return settings_.templates_dir / DEFAULT_TEMPLATE_NAME;
}

std::optional<fs::path> ExportService::resolve_declaration_template_path(
    const std::optional<std::string>& excel_template_path) const {
    if (auto given = given_template(excel_template_path)) return given;
    const fs::path fallback = settings_.templates_dir / DEFAULT_TEMPLATE_NAME;
    std::error_code ec;
    // The default is checked for existence but not for its extension, since its name is a
    // constant.
    if (fs::is_regular_file(fallback, ec)) return fallback;
    return std::nullopt;
}

fs::path ExportService::fill_declaration_excel(const DeclarationData& declaration_data) const {
    AppContext& ctx = context();

    std::map<std::string, std::string> data;
    const Row stored = ctx.db->get_breeder_info();
    for (const auto& [column, value] : stored.columns()) data[column] = stored.text(column).value_or("");
    // The form is laid over the stored data, so its order after the loop above matters. A form key
    // without a value also counts: it blanks the stored text rather than letting it show through.
    for (const auto& [key, value] : declaration_data) data[key] = value.value_or("");

    // Indexing the map adds a missing key as empty text, so an absent path reads as not given and
    // leads to the default template.
    const auto template_path = resolve_declaration_template_path(data["excel_template_path"]);
    if (!template_path) throw DomainError(TEMPLATE_NOT_FOUND);

    // The optional lets the workbook outlive the try block that loads it, while keeping that block
    // down to the one call whose read error it translates.
    std::optional<XlsxWorkbook> loaded;
    try {
        loaded.emplace(XlsxWorkbook::load(*template_path));
    } catch (const XlsxReadError& e) {
        log()->warn("Modelo da declaração ilegível {}: {}", template_path->string(), e.what());
        throw DomainError(TEMPLATE_UNREADABLE);
    }
    XlsxWorkbook& book = *loaded;

    const auto& sheets = book.sheets();
    // The first sheet whose name matches is taken. The iterator stays in use through all the edits
    // below, so these must leave the list of sheets in place.
    const auto sheet = std::find_if(sheets.begin(), sheets.end(), [](const XlsxWorkbook::Sheet& s) {
        return declaration::is_declaration_sheet_name(s.name);
    });
    if (sheet == sheets.end()) throw DomainError(SHEET_NOT_FOUND);

    try {
        for (const auto& [cell, key] : declaration::IDENTITY_CELLS) book.set_text(*sheet, cell, data[key]);

        const std::vector<std::string> rings = declaration::parse_transfer_rings(data["transfer_rings"]);
        // With no rings typed the grid is left just as the template has it. Otherwise the birds
        // are settled first, so a refused ring stops the work before any grid cell is touched.
        if (!rings.empty()) {
            const std::vector<RingBird> birds = transfer_birds(*ctx.db, rings, ctx.current_collection_id);
            // Every grid row is cleared, not only those about to be filled. With two birds, rows
            // left over in the template would otherwise remain below them and read as part of this
            // transfer.
            for (int r = 0; r < declaration::GRID_ROWS; ++r)
                for (const char* column : declaration::GRID_COLUMNS)
                    book.clear_cell(*sheet, column + std::to_string(declaration::FIRST_GRID_ROW + r));
            for (std::size_t i = 0; i < birds.size(); ++i) {
                // Bird 0 goes to FIRST_GRID_ROW and the rest follow in the order typed.
                // transfer_birds has already limited them to GRID_ROWS, so no row falls below the
                // grid.
                const std::string row = std::to_string(declaration::FIRST_GRID_ROW + static_cast<int>(i));
                const auto values = grid_values(birds[i]);
                for (std::size_t k = 0; k < values.size(); ++k)
                    book.set_text(*sheet, declaration::GRID_COLUMNS[k] + row, values[k]);
            }
        }
        // A template of another kind saved under an .xlsx name must be a plain workbook to open.
        book.make_plain_workbook();
    } catch (const XlsxReadError& e) {
        log()->warn("Modelo da declaração ilegível {}: {}", template_path->string(), e.what());
        throw DomainError(TEMPLATE_UNREADABLE);
    }

    // The folder sits beside the database file, and the name is fixed, so each filling goes to the
    // same path. Saving stands outside the handlers above: a failed write is not reported as an
    // unreadable template.
    const fs::path target = ctx.db->db_path().parent_path() / "exports" / FILLED_DECLARATION_NAME;
    book.save_as(target);
    log()->info("Declaração de cedência preenchida: {}", target.string());
    // The document is already saved here, so failing to open it, by a false result or an
    // exception, is only logged and the caller still gets the path.
    try {
        if (!settings_.open_file(target)) log()->warn("Não foi possível abrir a declaração {}", target.string());
    } catch (const std::exception& e) {
        log()->warn("Não foi possível abrir a declaração {}: {}", target.string(), e.what());
    }
    return target;
}

}  // namespace tavrelin
