/*
 * Edits an Excel package in memory: from_bytes unpacks the zip into parts, read_structure follows
 * the relationships from the package root to the workbook and its worksheets, and cells are then
 * changed in parsed XML. A part is parsed on first use and kept in documents_; from then on that
 * document, not the part's stored bytes, is what to_bytes writes. Parts that were never parsed go
 * back with their contents unchanged, which preserves what this code does not understand. Saving
 * first drops the calculation chain and asks for a full recalculation, then packs the parts into a
 * new zip.
 */
#include "services/xlsx_workbook.h"

#include <zip.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/durable_file.h"
#include "platform/platform.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace fs = std::filesystem;

namespace {

constexpr const char* CONTENT_TYPES = "[Content_Types].xml";
constexpr const char* ROOT_RELS = "_rels/.rels";
constexpr const char* PLAIN_WORKBOOK_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr const char* VBA_PROJECT_TYPE = "application/vnd.ms-office.vbaProject";

// Transitional and strict spellings of the relationships namespace.
constexpr std::string_view REL_NAMESPACES[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};

// A template is the user's file; this bounds what reading one may take.
constexpr std::uint64_t MAX_UNPACKED_BYTES = 512ull * 1024 * 1024;

// Whitespace, comments, processing instructions and the declaration are kept as nodes, so a parsed
// part can be written back close to how it was read.
constexpr unsigned XML_PARSE = pugi::parse_full | pugi::parse_ws_pcdata;
// Raw output adds no indentation, which would become extra text between elements. The second flag
// only stops pugixml from adding a declaration of its own; one read from the file is still
// written.
constexpr unsigned XML_FORMAT = pugi::format_raw | pugi::format_no_declaration;

// Being noreturn, it lets callers use a pointer straight after the null test that leads here.
[[noreturn]] void unreadable(const std::string& why) {
    throw XlsxReadError("O ficheiro Excel não pôde ser lido (" + why + ").");
}


bool iequals(std::string_view a, std::string_view b) { return text::lower_ascii(a) == text::lower_ascii(b); }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Element names are matched without their prefix: packages may bind the
// spreadsheet namespace to any prefix ("x:row").
std::string_view local_name(const char* qualified) {
    std::string_view name(qualified);
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Keeps the colon, "x:" for "x:row" and empty for "row", so callers build a sibling's name by
// plain concatenation. New elements need the prefix of their surroundings to land in the same
// namespace.
std::string prefix_of(const pugi::xml_node& node) {
    std::string_view name(node.name());
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && local_name(child.name()) == local) return child;
    return {};
}

// Returns a snapshot of the children, so callers can remove nodes from the parent while they loop
// over the result.
std::vector<pugi::xml_node> children_named(const pugi::xml_node& parent, std::string_view local) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && local_name(child.name()) == local) out.push_back(child);
    return out;
}

// The namespace a prefix is bound to at this node.
std::string_view namespace_of_prefix(pugi::xml_node node, std::string_view prefix) {
    const std::string declaration = "xmlns:" + std::string(prefix);
    // Climbs towards the root because the nearest declaration of a prefix is the one in force.
    for (; node; node = node.parent()) {
        if (pugi::xml_attribute a = node.attribute(declaration.c_str())) return a.value();
    }
    return {};
}

// The relationship id of a <sheet>: the attribute "id" in the relationships
// namespace, whatever prefix the file gives it.
std::string relationship_id(const pugi::xml_node& node) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name(a.name());
        const auto colon = name.find(':');
        // An attribute without a prefix is in no namespace, so a plain "id" is passed over, as is
        // "sheetId", whose name differs.
        if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
        const std::string_view ns = namespace_of_prefix(node, name.substr(0, colon));
        if (std::find(std::begin(REL_NAMESPACES), std::end(REL_NAMESPACES), ns) != std::end(REL_NAMESPACES))
            return a.value();
    }
    return {};
}

std::string part_folder(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// The relationships of a part sit in a "_rels" folder beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels", and a part at the root, "a.xml", gives "_rels/a.xml.rels".
std::string rels_part_of(std::string_view part) {
    const auto slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string and be hexadecimal; otherwise the "%" is copied
        // as it stands. "a%20b" becomes "a b".
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]);
            const int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// A relationship target as a part name: relative to the source's folder unless
// it starts with "/", with "." and ".." resolved.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string path = percent_decoded(target);
    if (const auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
    if (!path.empty() && path.front() == '/') {
        path.erase(0, 1);
    } else {
        path = part_folder(source_part) + path;
    }
    std::vector<std::string> segments;
    std::string segment;
    std::istringstream in(path);
    // From "xl/workbook.xml", the target "../docProps/app.xml" is first joined to
    // "xl/../docProps/app.xml"; ".." then drops "xl" and leaves "docProps/app.xml". A ".." with
    // nothing left to drop is ignored, so the result cannot climb above the package root.
    while (std::getline(in, segment, '/')) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

// The node is a handle into the parsed relationships document, kept so that callers can delete the
// entry. It is valid only as long as that document stays in documents_.
struct Relationship {
    pugi::xml_node node;
    std::string id;
    std::string type;
    std::string target;  // resolved part name; empty for external targets
};

std::vector<Relationship> relationships(pugi::xml_document& rels, std::string_view source_part) {
    std::vector<Relationship> out;
    for (pugi::xml_node rel : children_named(rels.document_element(), "Relationship")) {
        Relationship r{rel, rel.attribute("Id").value(), rel.attribute("Type").value(), {}};
        // An external target is an address and not a part name, so it is left empty and callers
        // can skip it.
        if (!iequals(rel.attribute("TargetMode").value(), "External"))
            r.target = resolve_target(source_part, rel.attribute("Target").value());
        out.push_back(std::move(r));
    }
    return out;
}

// A1-style reference → (row, column), both from 1.
std::optional<std::pair<long, long>> parse_cell_ref(std::string_view ref) {
    long col = 0;
    std::size_t i = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        const char up = static_cast<char>(ref[i] >= 'a' ? ref[i] - 'a' + 'A' : ref[i]);
        // Letters count in base 26 with A as 1: "AB12" gives 1 * 26 + 2 = 28, so the result is row
        // 12, column 28.
        col = col * 26 + (up - 'A' + 1);
        // The sheet's last column is XFD, 24 * 26 * 26 + 6 * 26 + 4 = 16384. Testing at each
        // letter also keeps a long run of letters from overflowing.
        if (col > 16384) return std::nullopt;
        ++i;
    }
    // Letters alone or digits alone are no cell reference; neither is one with "$" signs, which
    // the digit test below refuses.
    if (col == 0 || i == ref.size()) return std::nullopt;
    long row = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') return std::nullopt;
        row = row * 10 + (ref[i] - '0');
        if (row > 1048576) return std::nullopt;
    }
    if (row == 0) return std::nullopt;
    return std::make_pair(row, col);
}

std::string column_letters(long col) {
    std::string out;
    while (col > 0) {
        // The inverse of the sum in parse_cell_ref. There is no zero digit, hence the col - 1: 28
        // gives remainder 1, "B", then 27 / 26 = 1 gives "A", so "AB".
        const long rem = (col - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + rem));
        col = (col - 1) / 26;
    }
    return out;
}

std::optional<long> parse_positive(std::string_view s) {
    if (s.empty()) return std::nullopt;
    long v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
        // 1048576 is the last row of a sheet; stopping here also prevents overflow. A missing or
        // malformed number gives none, and cell_node then works the position out from the previous
        // row.
        if (v > 1048576) return std::nullopt;
    }
    return v;
}

// Text as XML 1.0 can carry it: invalid UTF-8 becomes U+FFFD, the control
// characters XML forbids are dropped, and line ends become LF (a raw CR would
// be read back as LF anyway).
std::string xml_safe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == '\r') {
                out += '\n';
                // CR LF counts as one line end, so the LF is skipped here and only one is written.
                if (p + 1 < end && p[1] == '\n') ++p;
            } else if (c >= 0x20 || c == '\t' || c == '\n') {
                out += static_cast<char>(c);
            }
            ++p;
            continue;
        }
        int len = 0;
        std::uint32_t cp = 0;
        // Lead bytes outside these three ranges leave len at 0 and are refused below: stray
        // continuation bytes, C0 and C1, which could only start overlong forms, and F5 upwards,
        // which lie beyond U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        // The length is compared with what is left before any continuation byte is read, so a
        // sequence cut off at the end of the text is refused without reading past it.
        bool ok = len > 0 && end - p >= len;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (ok) {
            // E0 80 80 would spell U+0000 in three bytes, and ED A0 80 the surrogate U+D800; both
            // have well-formed lead and continuation bytes, so only the decoded value gives them
            // away.
            const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
            const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
            ok = !overlong && !surrogate && cp <= 0x10FFFF;
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so a good character right after a broken one is still
            // found. Each refused byte yields its own U+FFFD.
            ++p;
            continue;
        }
        // These two are valid UTF-8 but not allowed in XML 1.0, so they are dropped instead of
        // replaced.
        if (cp != 0xFFFE && cp != 0xFFFF) out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
        p += len;
    }
    return out;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string zip_error_text(zip_error_t* err) {
    // The text is owned by the error object and has to be copied before it is released.
    std::string text = zip_error_strerror(err);
    zip_error_fini(err);
    return text;
}

// Takes pointers to avoid copying the parts. The names and data must stay alive and unmoved until
// this returns, because libzip reads the data only when the archive is closed.
std::string zip_package(const std::vector<std::pair<const std::string*, const std::string*>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) throw std::runtime_error("Não foi possível preparar o ficheiro Excel: " + zip_error_text(&err));
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    if (!archive) {
        // The archive takes over the buffer only when opening succeeds; on failure it still has to
        // be freed here.
        zip_source_free(buffer);
        throw std::runtime_error("Não foi possível preparar o ficheiro Excel: " + zip_error_text(&err));
    }
    zip_error_fini(&err);
    // The buffer must outlive zip_close, which would otherwise free it.
    zip_source_keep(buffer);
    // Gives back both the archive and the extra reference taken on the buffer, then throws, so
    // lines after a call to it can count on success.
    auto fail = [&](const std::string& what) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("Não foi possível preparar o ficheiro Excel: " + what);
    };
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data->data(), data->size(), 0);
        if (!source) fail(zip_strerror(archive));
        const zip_int64_t index = zip_file_add(archive, name->c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source belongs to the archive only once it has been added, so a failed add leaves
            // it to be freed here.
            zip_source_free(source);
            fail(zip_strerror(archive));
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
            fail(zip_strerror(archive));
    }
    // The compression happens here. If it fails the archive stays open, and fail discards it.
    if (zip_close(archive) != 0) fail(zip_strerror(archive));

    std::string bytes;
    // The finished zip now lies in the buffer: its size is found by seeking to the end, then it is
    // read in one go from the start. A short read counts as failure.
    bool ok = zip_source_open(buffer) == 0;
    if (ok) {
        ok = zip_source_seek(buffer, 0, SEEK_END) == 0;
        const zip_int64_t size = ok ? zip_source_tell(buffer) : -1;
        ok = size >= 0 && zip_source_seek(buffer, 0, SEEK_SET) == 0;
        if (ok) {
            bytes.resize(static_cast<std::size_t>(size));
            ok = zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size)) == size;
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    if (!ok) throw std::runtime_error("Não foi possível preparar o ficheiro Excel.");
    return bytes;
}

}  // namespace

XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook::~XlsxWorkbook() = default;

XlsxWorkbook XlsxWorkbook::load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) unreadable("não foi possível abrir o ficheiro");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal; only a real read error sets bad, and a partly read
    // file must not go on as if complete.
    if (in.bad()) unreadable("erro de leitura");
    return from_bytes(std::move(bytes));
}

XlsxWorkbook XlsxWorkbook::from_bytes(std::string bytes) {
    XlsxWorkbook book;
    zip_error_t err;
    zip_error_init(&err);
    // The source points into bytes without copying or owning it, so bytes has to live until the
    // archive is discarded below.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!source) unreadable(zip_error_text(&err));
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
    if (!archive) {
        zip_source_free(source);
        unreadable("não é um ficheiro Excel válido");
    }
    zip_error_fini(&err);
    std::uint64_t unpacked = 0;
    try {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) unreadable("entrada ilegível");
            std::string name = st.name;
            // Names ending in "/" are folder entries and hold no data.
            if (name.empty() || name.back() == '/') continue;
            zip_file_t* f = zip_fopen_index(archive, index, 0);
            if (!f) unreadable("entrada ilegível");
            std::string data;
            char chunk[65536];
            zip_int64_t got = 0;
            while ((got = zip_fread(f, chunk, sizeof chunk)) > 0) {
                // Counts the bytes really unpacked, over the whole package and not per part,
                // instead of relying on the sizes the zip declares. The limit therefore also stops
                // a small file that expands enormously.
                unpacked += static_cast<std::uint64_t>(got);
                if (unpacked > MAX_UNPACKED_BYTES) {
                    zip_fclose(f);
                    unreadable("demasiado grande");
                }
                data.append(chunk, static_cast<std::size_t>(got));
            }
            zip_fclose(f);
            // The loop ends on 0 at the end of the entry and on a negative value for damaged data,
            // so the two are told apart here.
            if (got < 0) unreadable("entrada danificada");
            book.parts_.push_back(Part{std::move(name), std::move(data)});
        }
    } catch (...) {
        // Discarding closes the archive without writing and frees its source. It is needed on this
        // path as well because unreadable leaves the loop by throwing.
        zip_discard(archive);
        throw;
    }
    zip_discard(archive);
    book.read_structure();
    return book;
}

// An exact match wins over one that differs only in case. The pointer goes into parts_, so adding
// or removing parts makes it invalid.
XlsxWorkbook::Part* XlsxWorkbook::find_part(std::string_view name) {
    // Part names compare without regard to ASCII case.
    for (auto& part : parts_)
        if (part.name == name) return &part;
    for (auto& part : parts_)
        if (iequals(part.name, name)) return &part;
    return nullptr;
}

const XlsxWorkbook::Part* XlsxWorkbook::find_part(std::string_view name) const {
    return const_cast<XlsxWorkbook*>(this)->find_part(name);
}

bool XlsxWorkbook::has_part(std::string_view name) const { return find_part(name) != nullptr; }

// The cache is keyed by the name as stored in the package, so requests that differ in case share
// one document and no edit is lost in a second copy. The reference stays good while other parts
// are parsed, until remove_part drops this one.
pugi::xml_document& XlsxWorkbook::xml(const std::string& part_name) {
    Part* part = find_part(part_name);
    if (!part) unreadable("falta a parte " + part_name);
    auto it = documents_.find(part->name);
    if (it != documents_.end()) return *it->second;
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(part->data.data(), part->data.size(), XML_PARSE) || !doc->document_element())
        unreadable("XML inválido em " + part->name);
    return *documents_.emplace(part->name, std::move(doc)).first->second;
}

void XlsxWorkbook::read_structure() {
    if (!find_part(CONTENT_TYPES)) unreadable("não é um pacote Office Open XML");
    workbook_part_.clear();
    if (find_part(ROOT_RELS)) {
        // The package root has no folder, so its targets are resolved against an empty source
        // name. The first internal target whose type ends in "/officeDocument" is taken, which
        // covers both spellings of the type.
        for (const auto& rel : relationships(xml(ROOT_RELS), ""))
            if (ends_with(rel.type, "/officeDocument") && !rel.target.empty()) {
                workbook_part_ = rel.target;
                break;
            }
    }
    if (workbook_part_.empty()) unreadable("falta o livro");
    // Takes over the package's own spelling, since the name is used later to build part names and
    // content type entries. If the part is absent, xml reports it on the next line.
    if (Part* p = find_part(workbook_part_)) workbook_part_ = p->name;
    pugi::xml_node workbook = xml(workbook_part_).document_element();
    if (local_name(workbook.name()) != "workbook") unreadable("falta o livro");

    std::vector<Relationship> rels;
    const std::string rels_name = rels_part_of(workbook_part_);
    if (find_part(rels_name)) rels = relationships(xml(rels_name), workbook_part_);

    sheets_.clear();
    // Sheets are collected in the order of the workbook's list. The relationship id, not the
    // sheet's position or number, leads to its part.
    for (pugi::xml_node sheet : children_named(child_named(workbook, "sheets"), "sheet")) {
        const std::string id = relationship_id(sheet);
        const auto rel = std::find_if(rels.begin(), rels.end(), [&](const Relationship& r) { return r.id == id; });
        // Chart, dialog and macro sheets have no cells to fill.
        if (rel == rels.end() || !ends_with(rel->type, "/worksheet") || rel->target.empty()) continue;
        const Part* part = find_part(rel->target);
        if (!part) unreadable("falta a folha " + std::string(sheet.attribute("name").value()));
        sheets_.push_back(Sheet{sheet.attribute("name").value(), part->name});
    }
}

// Finds the cell, or with create inserts a missing row or cell at its place in the ascending order
// the format asks for. Without create, a missing cell gives an empty node. The search stops at the
// first higher number, so it relies on the rows and cells already being in order.
pugi::xml_node XlsxWorkbook::cell_node(const Sheet& sheet, std::string_view cell, bool create) {
    const auto ref = parse_cell_ref(cell);
    if (!ref) throw std::invalid_argument("referência de célula inválida: " + std::string(cell));
    const auto [row_no, col_no] = *ref;
    pugi::xml_node data = child_named(xml(sheet.part).document_element(), "sheetData");
    if (!data) unreadable("folha sem dados em " + sheet.part);
    const std::string prefix = prefix_of(data);

    // Rows and cells without "r" sit right after the previous one; their
    // position is written out so an inserted neighbour cannot shift them.
    pugi::xml_node row;
    pugi::xml_node row_after;
    long previous = 0;
    for (pugi::xml_node r : children_named(data, "row")) {
        const auto n = parse_positive(r.attribute("r").value());
        // Asked for row 5 among rows numbered 2, unnumbered and 7: the second counts as 3 and is
        // marked so, and 7 is past the target, so the new row goes in before it.
        const long at = n ? *n : previous + 1;
        if (!n) {
            r.remove_attribute("r");
            r.append_attribute("r").set_value(static_cast<long long>(at));
        }
        if (at == row_no) {
            row = r;
            break;
        }
        if (at > row_no) {
            row_after = r;
            break;
        }
        previous = at;
    }
    if (!row) {
        if (!create) return {};
        // With no later row to stand before, the new one belongs at the end.
        row = row_after ? data.insert_child_before((prefix + "row").c_str(), row_after)
                        : data.append_child((prefix + "row").c_str());
        row.append_attribute("r").set_value(static_cast<long long>(row_no));
    }

    pugi::xml_node cell_after;
    previous = 0;
    for (pugi::xml_node c : children_named(row, "c")) {
        // Only the column of the reference is used here; the row has already been settled above.
        const auto pos = parse_cell_ref(c.attribute("r").value());
        const long at = pos ? pos->second : previous + 1;
        if (!pos) {
            c.remove_attribute("r");
            c.append_attribute("r").set_value((column_letters(at) + std::to_string(row_no)).c_str());
        }
        if (at == col_no) return c;
        if (at > col_no) {
            cell_after = c;
            break;
        }
        previous = at;
    }
    if (!create) return {};
    pugi::xml_node c = cell_after ? row.insert_child_before((prefix + "c").c_str(), cell_after)
                                  : row.append_child((prefix + "c").c_str());
    // The full reference is written, column 28 of row 12 as "AB12", so the cell does not depend on
    // its neighbours for its position.
    c.append_attribute("r").set_value((column_letters(col_no) + std::to_string(row_no)).c_str());
    // The spans hint may no longer cover the row's cells.
    row.remove_attribute("spans");
    return c;
}

// Strips formula, value and inline text but leaves the style attribute, so the cell keeps its
// formatting.
void XlsxWorkbook::drop_value(pugi::xml_node cell, const Sheet& sheet) {
    std::vector<std::string> shared_ids;
    for (const char* name : {"f", "v", "is"}) {
        for (pugi::xml_node child : children_named(cell, name)) {
            // In a shared formula only the cell with "ref" holds the text; the others just carry
            // the same "si" number. Those numbers are noted before the master goes, so the
            // dependants can be dealt with below.
            if (std::string_view(name) == "f" && std::string_view(child.attribute("t").value()) == "shared" &&
                child.attribute("ref"))
                shared_ids.emplace_back(child.attribute("si").value());
            cell.remove_child(child);
        }
    }
    // These attributes describe the value being removed; a leftover "t" would make the next value
    // be read as the wrong type.
    for (const char* attr : {"t", "vm", "cm", "ph"}) cell.remove_attribute(attr);
    if (shared_ids.empty()) return;
    // The cells that shared the removed formula keep their last values: their
    // formula text lived only in the cell now overwritten.
    pugi::xml_node data = child_named(xml(sheet.part).document_element(), "sheetData");
    // The group number is looked up across the whole sheet, as the dependants may lie in other
    // rows. Only the formula element is removed, which turns each dependant into a plain value.
    for (pugi::xml_node r : children_named(data, "row"))
        for (pugi::xml_node c : children_named(r, "c"))
            for (pugi::xml_node f : children_named(c, "f"))
                if (std::string_view(f.attribute("t").value()) == "shared" &&
                    std::find(shared_ids.begin(), shared_ids.end(), f.attribute("si").value()) != shared_ids.end())
                    c.remove_child(f);
}

void XlsxWorkbook::set_text(const Sheet& sheet, std::string_view cell, std::string_view text) {
    pugi::xml_node c = cell_node(sheet, cell, true);
    drop_value(c, sheet);
    const std::string value = xml_safe(text);
    // Empty text, or text made up only of dropped characters, leaves a blank cell with its style
    // and no type attribute. The cell itself is still created if it was missing.
    if (value.empty()) return;
    const std::string prefix = prefix_of(c);
    c.append_attribute("t").set_value("inlineStr");
    // Inline text leaves the shared-string table as the template has it.
    pugi::xml_node ext = child_named(c, "extLst");
    // The schema puts the extension list last in a cell, so the inline text must go in before it.
    pugi::xml_node is = ext ? c.insert_child_before((prefix + "is").c_str(), ext) : c.append_child((prefix + "is").c_str());
    pugi::xml_node t = is.append_child((prefix + "t").c_str());
    // Without this, leading and trailing spaces may be lost when the file is read.
    t.append_attribute("xml:space").set_value("preserve");
    t.text().set(value.c_str());
}

void XlsxWorkbook::clear_cell(const Sheet& sheet, std::string_view cell) {
    // A cell that does not exist is already clear, so nothing is created for it.
    if (pugi::xml_node c = cell_node(sheet, cell, false)) drop_value(c, sheet);
}

void XlsxWorkbook::remove_part(const std::string& part_name) {
    const Part* part = find_part(part_name);
    if (!part) return;
    // Copied because the erase below destroys the part that owns the string.
    const std::string name = part->name;
    // The parsed document goes with the part. Nodes taken from it are invalid from here on.
    documents_.erase(name);
    parts_.erase(std::remove_if(parts_.begin(), parts_.end(), [&](const Part& p) { return p.name == name; }),
                 parts_.end());
    pugi::xml_node types = xml(CONTENT_TYPES).document_element();
    for (pugi::xml_node o : children_named(types, "Override"))
        if (iequals(o.attribute("PartName").value(), "/" + name)) types.remove_child(o);
    const std::string rels = rels_part_of(name);
    // The part's own relationships file has no purpose without it. The recursion ends because a
    // further relationships file is looked up for each name and normally does not exist.
    if (find_part(rels)) remove_part(rels);
}

// Turns a macro-enabled book or a template into an ordinary one in two steps: the workbook part is
// given the plain content type, and the VBA project is removed with its signatures, relationships
// and type entries.
void XlsxWorkbook::make_plain_workbook() {
    pugi::xml_node types = xml(CONTENT_TYPES).document_element();
    const std::string prefix = prefix_of(types);
    pugi::xml_node override_node;
    for (pugi::xml_node o : children_named(types, "Override"))
        if (iequals(o.attribute("PartName").value(), "/" + workbook_part_)) override_node = o;
    // The workbook may have been typed only through a Default for its extension. An Override for
    // this one part takes precedence and leaves other parts with that extension as they are.
    if (!override_node) {
        override_node = types.append_child((prefix + "Override").c_str());
        override_node.append_attribute("PartName").set_value(("/" + workbook_part_).c_str());
        override_node.append_attribute("ContentType");
    }
    if (!override_node.attribute("ContentType")) override_node.append_attribute("ContentType");
    override_node.attribute("ContentType").set_value(PLAIN_WORKBOOK_TYPE);

    const std::string rels_name = rels_part_of(workbook_part_);
    if (find_part(rels_name)) {
        pugi::xml_document& rels = xml(rels_name);
        // relationships returns a copied list, so entries can be removed from the document inside
        // the loop.
        for (const auto& rel : relationships(rels, workbook_part_)) {
            if (!ends_with(rel.type, "/vbaProject")) continue;
            // The project's own relationships lead to its signatures.
            const std::string project_rels = rels_part_of(rel.target);
            if (find_part(project_rels))
                for (const auto& signature : relationships(xml(project_rels), rel.target))
                    if (!signature.target.empty()) remove_part(signature.target);
            // Comes after the signatures, because removing the project also removes the
            // relationships file that leads to them.
            remove_part(rel.target);
            rels.document_element().remove_child(rel.node);
        }
    }

    // A default that typed parts by extension as VBA goes when no part relies on it.
    for (pugi::xml_node d : children_named(types, "Default")) {
        if (!iequals(d.attribute("ContentType").value(), VBA_PROJECT_TYPE)) continue;
        std::string ext = ".";
        ext += text::lower_ascii(d.attribute("Extension").value());
        bool relied_on = false;
        for (const auto& part : parts_) {
            // With extension "bin", a part such as "xl/printerSettings/printerSettings1.bin"
            // without an Override of its own still takes its type from this entry, so the entry
            // has to stay.
            if (!ends_with(text::lower_ascii(part.name), ext)) continue;
            bool overridden = false;
            for (pugi::xml_node o : children_named(types, "Override"))
                if (iequals(o.attribute("PartName").value(), "/" + part.name)) overridden = true;
            if (!overridden) relied_on = true;
        }
        if (!relied_on) types.remove_child(d);
    }
}

// The chain lists the cells that hold formulas, and is optional: the spreadsheet builds a new one
// when it is absent. Part and relationship are removed together, so neither points at something
// missing.
void XlsxWorkbook::drop_calc_chain() {
    const std::string rels_name = rels_part_of(workbook_part_);
    if (!find_part(rels_name)) return;
    pugi::xml_document& rels = xml(rels_name);
    for (const auto& rel : relationships(rels, workbook_part_)) {
        if (!ends_with(rel.type, "/calcChain")) continue;
        remove_part(rel.target);
        rels.document_element().remove_child(rel.node);
    }
}

void XlsxWorkbook::request_full_recalculation() {
    pugi::xml_node workbook = xml(workbook_part_).document_element();
    pugi::xml_node calc = child_named(workbook, "calcPr");
    if (!calc) {
        // calcPr has its place in the workbook's sequence: before these.
        static constexpr std::string_view LATER[] = {"oleSize",       "customWorkbookViews", "pivotCaches",
                                                     "smartTagPr",    "smartTagTypes",       "webPublishing",
                                                     "fileRecoveryPr", "webPublishObjects",  "extLst"};
        pugi::xml_node before;
        // Stops at the first child that must follow calcPr and inserts before it; with none of
        // them present, the end of the workbook is the right place.
        for (pugi::xml_node child = workbook.first_child(); child && !before; child = child.next_sibling())
            if (child.type() == pugi::node_element &&
                std::find(std::begin(LATER), std::end(LATER), local_name(child.name())) != std::end(LATER))
                before = child;
        const std::string name = prefix_of(workbook) + "calcPr";
        calc = before ? workbook.insert_child_before(name.c_str(), before) : workbook.append_child(name.c_str());
    }
    if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
    calc.attribute("fullCalcOnLoad").set_value("1");
}

std::string XlsxWorkbook::to_bytes() {
    // Needed once per workbook: after the first call the chain is gone and the recalculation flag
    // stays in the parsed workbook, so later edits are covered too.
    if (!prepared_for_save_) {
        // Written cells may have held formulas the calculation chain lists, and
        // formulas elsewhere may read them: let the spreadsheet rebuild both.
        drop_calc_chain();
        request_full_recalculation();
        prepared_for_save_ = true;
    }
    // Sized in advance so that the strings never move: entries keeps pointers to them until the
    // zip is packed.
    std::vector<std::string> serialised(parts_.size());
    std::vector<std::pair<const std::string*, const std::string*>> entries;
    entries.reserve(parts_.size());
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        const std::string* data = &part.data;
        // Parsed parts are serialised anew, since their edits exist only in the document. The
        // others are passed on with the bytes they were read with, and parts_ order is kept.
        if (auto it = documents_.find(part.name); it != documents_.end()) {
            StringWriter writer;
            it->second->save(writer, "", XML_FORMAT, pugi::encoding_utf8);
            serialised[i] = std::move(writer.out);
            data = &serialised[i];
        }
        entries.emplace_back(&part.name, data);
    }
    return zip_package(entries);
}

void XlsxWorkbook::save_as(const fs::path& target) {
    // Packed before the disk is touched, so a failure here leaves no folder or temporary file
    // behind.
    const std::string bytes = to_bytes();
    const fs::path folder = target.parent_path();
    if (!folder.empty()) fs::create_directories(folder);
    // For "lista.xlsx" and process 412 this gives ".lista.xlsx.412.tmp" in the target's folder.
    // The process id keeps two running programs from sharing one temporary file.
    std::string temp_name = ".";
    temp_name += target.filename().string();
    temp_name += '.';
    temp_name += std::to_string(platform::current_pid());
    temp_name += ".tmp";
    fs::path temp = folder / temp_name;
    try {
        platform::write_file_durably(target, temp, bytes);
    } catch (const std::system_error& e) {
        // Rethrown with the target's path and the original code, so the caller can still tell a
        // full disk from a missing permission.
        throw fs::filesystem_error("Não foi possível gravar o ficheiro Excel", target, e.code());
    }
}

}  // namespace tavrelin
