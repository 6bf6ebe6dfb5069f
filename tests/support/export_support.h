#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Reading exported files back with independent readers, and building small
// workbook fixtures, for the export tests.
namespace tavrelin::testing {

// The records of a CSV file as Python's csv module reads it (byte-order mark
// honoured, ";" separated, quotes undone).
std::vector<std::vector<std::string>> read_csv_back(const std::filesystem::path& file);

// The workbook as openpyxl reads it: {"sheets": [{"name", "cells": {"B5":
// {"value", "type", "bold", "fill", "number_format", "border_bottom"}},
// "merged"}], "defined_names", "package": {"parts", "overrides", "defaults",
// "relationships", "problems", "xml"}}.
nlohmann::json read_workbook_back(const std::filesystem::path& file);

// The sheet of that name in read_workbook_back's answer (null when absent).
const nlohmann::json& sheet_named(const nlohmann::json& book, const std::string& name);
// A cell's value as text ("" for no value, numbers written as Python does).
std::string cell_value(const nlohmann::json& sheet, const std::string& cell);

std::string read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

// A ZIP of the given parts, in order.
void write_package(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& parts);

// The committed default declaration template.
std::filesystem::path default_declaration_template();

// A small hand-written workbook for the declaration: a first sheet "Notas"
// with a formula and a shared string; the sheet "Declaração de cedência" second,
// stored in a part whose file name says otherwise and reached through
// relationship ids out of order; shared-string, styled, formula and position-less
// cells; a calculation chain; and a later sheet "Declaração antiga" that must
// not be chosen.
struct DeclarationFixture {
    // The workbook part's content type, e.g. a macro-enabled or template one.
    std::string workbook_content_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    bool with_vba_project = false;
    // Writes the declaration sheet with the spreadsheet namespace on prefix "x:".
    bool prefixed_sheet = false;
    // Sheet name of the declaration sheet.
    std::string declaration_sheet_name = "Declaração de cedência";
    // Sheet name of the third sheet, which also reads as a declaration sheet.
    std::string later_sheet_name = "Declaração antiga";
};

void write_declaration_fixture(const std::filesystem::path& file, const DeclarationFixture& options = {});

}  // namespace tavrelin::testing
