#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/row.h"
#include "services/export_service.h"
#include "support/test_support.h"

// A data folder with two species, the context wired as the program wires it
// (bird, expense, revenue and clutch services), a templates folder holding the default
// declaration template, and an export service whose opener only records.
namespace tavrelin::testing {

struct ExportWorld {
    FrozenClock frozen{"2026-03-15 10:30:00"};
    TestDb t;
    AppContext ctx;
    std::int64_t canarios = 0;
    std::int64_t periquitos = 0;
    std::filesystem::path templates_dir;
    std::filesystem::path home_dir;
    std::vector<std::filesystem::path> opened;
    bool open_succeeds = true;
    ExportService service;

    ExportWorld();
    ExportWorld(const ExportWorld&) = delete;
    ExportWorld& operator=(const ExportWorld&) = delete;

    std::filesystem::path exports_dir() const { return t.dir.paths().exports_dir(); }
    std::filesystem::path filled_declaration() const {
        return exports_dir() / ExportService::FILLED_DECLARATION_NAME;
    }

    // One INSERT with bound values; returns the new id.
    std::int64_t insert(const std::string& sql_text, const std::vector<Value>& values = {}) const;
    // A live active bird: species, ring, and the declaration's fields.
    std::int64_t add_bird(std::int64_t collection_id, const std::string& ring, const std::string& species = "",
                          const std::string& cites_name = "", const std::string& birth_date = "",
                          const std::string& sex = "U", const std::string& averbamento_ano = "") const;
    void set_parents(std::int64_t bird, std::optional<std::int64_t> father, std::optional<std::int64_t> mother) const;
};

}  // namespace tavrelin::testing
