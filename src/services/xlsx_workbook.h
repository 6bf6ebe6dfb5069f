#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace tavrelin {

// The workbook is not a readable Office Open XML package.
class XlsxReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An Office Open XML workbook held wholly in memory: its parts are read once,
// the XML parts that are edited are kept as parsed documents, and nothing is
// written until save_as, which writes a complete file beside the target and
// renames it over. Every part left alone is written back byte for byte, so
// styles, other sheets, formulas, drawings and shared strings survive.
//
// Parts are found the way the package itself names them: the workbook through
// the root relationships, each sheet through the workbook's relationships,
// never by a file name.
class XlsxWorkbook {
public:
    struct Sheet {
        std::string name;
        std::string part;  // package part name without the leading "/"
    };

    // Throws XlsxReadError when the file is not a readable workbook.
    static XlsxWorkbook load(const std::filesystem::path& file);
    static XlsxWorkbook from_bytes(std::string bytes);

    XlsxWorkbook(XlsxWorkbook&&) noexcept;
    XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
    ~XlsxWorkbook();

    // Worksheets in workbook order (chart and dialog sheets are left out).
    const std::vector<Sheet>& sheets() const { return sheets_; }
    const std::string& workbook_part() const { return workbook_part_; }
    bool has_part(std::string_view name) const;

    // Writes text into a cell ("B5") of a worksheet, as a string whatever it
    // looks like, keeping the cell's style; an empty text leaves the styled
    // cell without a value. A formula the cell held is dropped.
    void set_text(const Sheet& sheet, std::string_view cell, std::string_view text);
    // Removes the value and formula of the cell when it exists; its style stays.
    void clear_cell(const Sheet& sheet, std::string_view cell);

    // Makes the package a plain macro-free workbook, so it is valid under an
    // .xlsx name: the workbook's content type becomes the ordinary one and the
    // VBA project (with its signature) is dropped with its relationships and
    // content-type entries.
    void make_plain_workbook();

    // The package as ZIP bytes, edits applied.
    std::string to_bytes();
    // Writes to a temporary file in the target's folder (created when missing),
    // then renames it over the target: an earlier file is replaced only by a
    // complete one. Failures throw (std::filesystem::filesystem_error or
    // std::runtime_error) and leave the target as it was.
    void save_as(const std::filesystem::path& target);

private:
    struct Part {
        std::string name;
        std::string data;
    };

    XlsxWorkbook() = default;
    void read_structure();
    Part* find_part(std::string_view name);
    const Part* find_part(std::string_view name) const;
    pugi::xml_document& xml(const std::string& part_name);
    void remove_part(const std::string& part_name);
    void drop_calc_chain();
    void request_full_recalculation();
    pugi::xml_node cell_node(const Sheet& sheet, std::string_view cell, bool create);
    void drop_value(pugi::xml_node cell, const Sheet& sheet);

    std::vector<Part> parts_;
    std::map<std::string, std::unique_ptr<pugi::xml_document>> documents_;
    std::vector<Sheet> sheets_;
    std::string workbook_part_;
    bool prepared_for_save_ = false;
};

}  // namespace tavrelin
