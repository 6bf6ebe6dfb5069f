#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/database.h"
#include "core/row.h"
#include "models/bird.h"
#include "models/clutch.h"
#include "services/clutch_analysis.h"
#include "services/csv_writer.h"

namespace tavrelin {

// The breeder form of the overview page: any breeder_info key, plus
// excel_template_path and transfer_rings.
using DeclarationData = BreederData;

// What leaves the program as documents: the birds, clutches and money CSV
// files of the current species, and the transfer declaration filled from a
// workbook template into the data folder's "exports" folder.
class ExportService {
public:
    // No value (nullptr) when the context is not available.
    using ContextGetter = std::function<AppContext*()>;
    // Opens a file with the desktop's default handler; false when it could not.
    using FileOpener = std::function<bool(const std::filesystem::path&)>;

    static constexpr const char* NO_CONTEXT = "Contexto da aplicação indisponível.";
    static constexpr const char* NO_SPECIES = "Nenhuma espécie ativa selecionada.";
    static constexpr const char* TEMPLATE_NOT_FOUND = "O ficheiro Excel da declaração não foi encontrado.";
    // Kept for callers that name it; the workbook code is built in, so it is never raised.
    static constexpr const char* EXCEL_UNAVAILABLE = "O módulo Excel não está disponível.";
    static constexpr const char* TEMPLATE_UNREADABLE = "O ficheiro Excel da declaração não pôde ser lido.";
    static constexpr const char* SHEET_NOT_FOUND = "A folha DECLARAÇÃO não existe no ficheiro Excel selecionado.";
    static constexpr const char* RINGS_NOT_FOUND = "Anilha(s) não encontrada(s) na base de dados: ";
    static constexpr const char* TOO_MANY_RINGS =
        "O modelo DECLARAÇÃO só tem espaço nesta grelha para 7 anilhas (linhas 26 a 32).";
    static constexpr const char* DEFAULT_TEMPLATE_NAME = "Declaracao_de_Cedencia.xlsx";
    static constexpr const char* FILLED_DECLARATION_NAME = "Declaracao_de_Cedencia_preenchida.xlsx";

    // Where the service looks and what it starts; empty members take the
    // program's own: assets/templates in the program's folder, the user's home
    // folder, and the desktop's default handler.
    struct Settings {
        std::filesystem::path templates_dir;
        std::filesystem::path home_dir;
        FileOpener open_file;
    };

    explicit ExportService(ContextGetter context_getter, Settings settings = {});

    // Each writes its file (folder created, an earlier file replaced) and
    // returns the path written.
    std::filesystem::path export_birds_csv(const std::filesystem::path& filepath) const;
    std::filesystem::path export_clutches_csv(const std::filesystem::path& filepath) const;
    // No year: the current calendar year.
    std::filesystem::path export_finances_csv(const std::filesystem::path& filepath,
                                              std::optional<int> year = std::nullopt) const;

    // Fills the declaration, saves it as FILLED_DECLARATION_NAME in the exports
    // folder, opens it and returns its path. A refusal writes nothing.
    std::filesystem::path fill_declaration_excel(const DeclarationData& declaration_data) const;

    // The template path the breeder form keeps: the given one when it names an
    // existing workbook file, else the default template, whether or not it exists.
    std::filesystem::path template_path_for_form(const std::optional<std::string>& excel_template_path) const;

    // The given template when it names an existing workbook file, else the
    // default template when present; no value when neither is.
    std::optional<std::filesystem::path> resolve_declaration_template_path(
        const std::optional<std::string>& excel_template_path) const;

    // The records of each file, headers first; exposed so the layout can be
    // checked without a database.
    static const csv::Record& birds_headers();
    static const csv::Record& clutches_headers();
    static const csv::Record& finances_headers();
    static csv::Record bird_record(const Bird& bird);
    static csv::Record clutch_record(const Clutch& clutch, const clutch_analysis::ClutchListMetrics& metrics);
    // Expenses and revenues of one year as their services list them, merged
    // newest date first, then highest id, an expense before a revenue on a tie.
    static std::vector<csv::Record> finance_records(const std::vector<Row>& expenses,
                                                    const std::vector<Row>& revenues);

private:
    AppContext& context() const;
    std::int64_t current_species(const AppContext& ctx) const;
    std::filesystem::path home_dir() const;
    std::optional<std::filesystem::path> given_template(const std::optional<std::string>& excel_template_path) const;

    ContextGetter context_getter_;
    Settings settings_;
};

}  // namespace tavrelin
