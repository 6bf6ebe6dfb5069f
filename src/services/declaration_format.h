#pragma once

#include <string>
#include <string_view>
#include <vector>

// The texts the transfer declaration is filled with, and where they go.
namespace tavrelin::declaration {

struct CellKey {
    const char* cell;
    const char* key;
};

// The breeder's and the new owner's cells, each with its breeder_info key.
inline constexpr CellKey IDENTITY_CELLS[] = {
    {"B5", "name"},          {"B6", "nif"},           {"D6", "bi_cc"},
    {"G6", "phone"},         {"B7", "address"},       {"C8", "postal_code"},
    {"F8", "locality"},      {"B9", "email"},         {"G9", "district"},
    {"D10", "cites_number"}, {"B16", "buyer_name"},   {"B17", "buyer_nif"},
    {"D17", "buyer_bi_cc"},  {"G17", "buyer_phone"},  {"B18", "buyer_address"},
    {"C19", "buyer_postal_code"}, {"F19", "buyer_locality"}, {"B20", "buyer_email"},
    {"G20", "buyer_district"},    {"D21", "buyer_cites_number"},
};

// The bird grid: rows 26 to 32, one bird each, in these columns: species,
// ring, CITES name, birth month and year, parents, registration year, sex.
inline constexpr int FIRST_GRID_ROW = 26;
inline constexpr int GRID_ROWS = 7;
inline constexpr const char* GRID_COLUMNS[] = {"A", "C", "E", "F", "G", "H", "J"};

// The rings typed for the transfer: ";", "," and tabs separate them like line
// breaks; each is trimmed, blanks dropped, and a ring repeating an earlier one
// (letters A to Z compared without case, as rings are everywhere) is dropped,
// the first spelling kept, in the order typed.
std::vector<std::string> parse_transfer_rings(std::string_view text);

// "MM/YYYY" from a birth date in the forms Y-M-D, D/M/Y, D-M-Y or Y/M/D; other
// texts of three parts with a digit month and year likewise; anything else as it is.
std::string format_birth_month_year(std::string_view birth_date);

// "M" or "F" (trimmed, any case); anything else gives "".
std::string format_sex_for_declaration(std::string_view sex);

// The name with the accents of Latin letters removed, trimmed, in lower case,
// so "  DECLARAÇÃO " reads "declaracao".
std::string plain_name(std::string_view name);
// Whether a sheet of this name is the declaration sheet.
bool is_declaration_sheet_name(std::string_view name);

}  // namespace tavrelin::declaration
