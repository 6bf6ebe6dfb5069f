/*
 * Converts values between SQLite and JSON and reduces them to text that can be compared. The
 * helpers hold no state; the last two read from the connection they are given. Absent, null and
 * blank values are deliberately brought together as an empty string or no value, so callers need a
 * single test.
 */
#include "cloud/cloud_sync_common.h"

#include <cmath>

#include "shared/text/text.h"

namespace tavrelin::cloud::detail {

Json to_json(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return nullptr;
}

// Whole numbers are tested before is_number, which is true for them as well; bound as double,
// values beyond 2^53 could lose digits.
void bind_json(SQLite::Statement& st, int index, const Json& v) {
    if (v.is_null()) {
        st.bind(index);
    } else if (v.is_boolean()) {
        st.bind(index, v.get<bool>() ? 1 : 0);
    } else if (v.is_number_integer()) {
        st.bind(index, v.get<std::int64_t>());
    } else if (v.is_number()) {
        st.bind(index, v.get<double>());
    } else if (v.is_string()) {
        st.bind(index, v.get<std::string>());
    } else {
        st.bind(index, dump_compact(v));
    }
}

std::string json_text(const Json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return text::trim(v.get<std::string>());
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 3.0 becomes "3", so it equals the text of the integer 3, while 2.5 goes to dump. The
        // bound keeps the cast within the range of long long.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<long long>(d));
    }
    return v.dump();
}

std::string json_text(const Json& obj, const std::string& key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    return it == obj.end() ? std::string{} : json_text(*it);
}

// False and 0 are not blank, as their text is "0"; a string of spaces is.
bool json_blank(const Json& obj, const std::string& key) { return json_text(obj, key).empty(); }

std::string fold(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// " CONCLUÍDO " becomes "concluido". The accented letters need their own replacements because fold
// leaves bytes outside A-Z alone.
std::string normal_status(const std::string& s) {
    std::string out = text::trim(s);
    const auto replace = [&](const std::string& from, const std::string& to) {
        // The search resumes behind the inserted text, so a replacement is never scanned again.
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    };
    replace("\xC3\x8D", "i");  // Í
    replace("\xC3\xAD", "i");  // í
    replace("\xC3\x93", "o");  // Ó
    replace("\xC3\xB3", "o");  // ó
    return fold(out);
}

std::set<std::string> column_set(sql::Connection& conn, const std::string& table) {
    const auto cols = sql::table_columns(conn, table);
    return {cols.begin(), cols.end()};
}

std::optional<std::string> sync_id_of(sql::Connection& conn, const std::string& table, std::int64_t id) {
    // A table name cannot be a bound parameter, so it is placed in the SQL as a quoted identifier.
    SQLite::Statement st(conn, "SELECT sync_id FROM \"" + table + "\" WHERE id = ?");
    st.bind(1, id);
    if (!st.executeStep() || st.getColumn(0).isNull()) return std::nullopt;
    std::string s = text::trim(st.getColumn(0).getString());
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace tavrelin::cloud::detail
