#include "support/fake_supabase.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <unordered_map>

#include "cloud/cloud_http.h"
#include "cloud/cloud_tables.h"
#include "core/uuid.h"
#include "support/query_string.h"

namespace tavrelin::testing {

using Json = FakeSupabase::Json;

namespace {

constexpr const char* JWT_SECRET = "fake-supabase-jwt-secret";

// libsodium's encoded length counts the closing NUL, so the buffer is one longer than the text and
// is cut back at the end. A 32-byte MAC needs a buffer of 44 and gives 43 characters, with no "="
// padding.
std::string b64url(const std::string& data) {
    std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// No value for text that is not plain unpadded base64url. No characters are given to ignore and no
// end pointer is passed, so libsodium fails on trailing text, a "=" included, instead of stopping
// before it.
std::optional<std::string> b64url_decode(const std::string& text) {
    std::string out(text.size() + 4, '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// HMAC-SHA256 under JWT_SECRET; make_jwt signs with it and caller() checks with it, so both must
// go through here. The secret has 24 characters and the key 32 bytes: the rest stays zero, and the
// min keeps a longer secret from running past the array.
std::string hmac(const std::string& data) {
    unsigned char key[crypto_auth_hmacsha256_KEYBYTES] = {};
    std::memcpy(key, JWT_SECRET, std::min(sizeof key, std::strlen(JWT_SECRET)));
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key);
    return std::string(reinterpret_cast<char*>(mac), sizeof mac);
}

// Checks the shape alone, in either letter case; the version and variant digits are not looked at.
bool is_uuid(const std::string& s) {
    static const std::regex re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
    return std::regex_match(s, re);
}


// A value as PostgREST compares it with an eq filter.
std::string as_text(const Json& v) {
    // Null and an empty text both give "", so code that must tell them apart tests for null first,
    // as holds() and the sort in rest() do. A number 5 gives "5", which is what the filter eq.5 is
    // compared with.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_null()) return "";
    return v.dump();
}

// timestamptz: zone-less input is UTC; answered as "YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00".
Json normalise_timestamp(const Json& v) {
    // Input that is no string or does not fit the pattern comes back unchanged. Callers cannot
    // tell this from the result's type, so instant() looks for the "+00:00" ending.
    if (!v.is_string()) return v;
    static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?(\.\d+)?)?(Z|[+-]\d{2}:\d{2})?$)");
    std::smatch m;
    const std::string s = v.get<std::string>();
    if (!std::regex_match(s, m, re)) return v;
    // Parts left out count as zero, so "2026-03-15" becomes "2026-03-15T00:00:00+00:00".
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = m[4].matched ? std::stoi(m[4]) : 0;
    tm.tm_min = m[5].matched ? std::stoi(m[5]) : 0;
    tm.tm_sec = m[6].matched ? std::stoi(m[6]) : 0;
    std::time_t t = timegm(&tm);
    // The clock reading was taken as UTC, so the offset is removed again: 10:30:00+02:00 was read
    // as 10:30 UTC, loses 7200 seconds and becomes 08:30:00+00:00. A minus offset is added.
    if (m[8].matched && m[8].str() != "Z") {
        const std::string z = m[8];
        const int off = std::stoi(z.substr(1, 2)) * 3600 + std::stoi(z.substr(4, 2)) * 60;
        t += z[0] == '+' ? -off : off;
    }
    std::tm out{};
    gmtime_r(&t, &out);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &out);
    // Seven characters are the point and six digits, PostgreSQL's microseconds. Further digits are
    // cut, not rounded: ".1234567" becomes ".123456".
    std::string frac = m[7].matched ? m[7].str().substr(0, 7) : "";
    return std::string(buf) + frac + "+00:00";
}

// Goes by the column's name, not its declared type. The columns named here are the ones that are
// normalised when stored and compared as instants; another timestamptz column keeps the text it
// was sent.
bool is_time_column(const std::string& c) { return c == "created_at" || c == "updated_at" || c == "deleted_at"; }

// A time stamp as an instant: its UTC text to the second and its microseconds.
std::optional<std::pair<std::string, long>> instant(const Json& v) {
    const Json n = normalise_timestamp(v);
    if (!n.is_string()) return std::nullopt;
    const std::string& s = n.get_ref<const std::string&>();
    // The shortest normalised form, "2026-03-15T08:30:00+00:00", has 25 characters: 19 up to the
    // seconds and 6 for the zone. What lies between them is the fraction.
    if (s.size() < 25 || s.compare(s.size() - 6, 6, "+00:00") != 0) return std::nullopt;
    std::string frac = s.substr(19, s.size() - 6 - 19);  // "" or ".ffffff"
    if (!frac.empty()) frac.erase(0, 1);
    if (!std::all_of(frac.begin(), frac.end(), ::isdigit)) return std::nullopt;
    // Padding on the right makes fractions of different length comparable: ".5" becomes 500000
    // microseconds, the same as ".500000", and no fraction becomes 0. The pair then orders by its
    // fixed-width text first and by microseconds on a tie.
    frac.resize(6, '0');
    return std::make_pair(s.substr(0, 19), std::stol(frac));
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Two cells of a column as PostgreSQL orders them: time stamps as instants,
// numbers as numbers, uuids by their lower-case text, anything else as text.
int compare_cells(const std::string& column, bool uuid, const Json& x, const Json& y) {
    // If either side cannot be read as an instant, the comparison goes on below as for any other
    // column, and ends as text.
    if (is_time_column(column)) {
        const auto a = instant(x), b = instant(y);
        if (a && b) return *a < *b ? -1 : (*b < *a ? 1 : 0);
    }
    // Without this step, numbers would be ordered as text and 10 would come before 9.
    if (x.is_number() && y.is_number()) {
        const double a = x.get<double>(), b = y.get<double>();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const std::string a = uuid ? lower(as_text(x)) : as_text(x), b = uuid ? lower(as_text(y)) : as_text(y);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// One column=op.value term. The value stays text until holds() compares it with a cell;
// check_filter has by then confirmed that the column and operator are known.
struct Filter {
    std::string column, op, value;
};

// A filter, or a PostgREST logic tree over filters: or=(a.gt.1,and(b.eq."x",c.lt.2)).
struct Condition {
    // The kind says which of the other members counts: a Leaf uses its filter and leaves parts
    // empty, while And and Or use parts and leave the filter empty.
    enum class Kind { Leaf, And, Or } kind = Kind::Leaf;
    Filter filter;
    std::vector<Condition> parts;
};

// Declared ahead because the two parsers call each other: a nested and(...) or or(...) leads back
// into the list parser. Both move i past what they have read; after a false result neither i nor
// the output is meant for use.
bool parse_condition(const std::string& s, std::size_t& i, Condition& c);

// "(cond,cond,...)" from s[i]; i ends after the closing parenthesis.
bool parse_condition_list(const std::string& s, std::size_t& i, std::vector<Condition>& out) {
    if (i >= s.size() || s[i] != '(') return false;
    ++i;
    // Each turn reads one condition, then needs a comma to go on or a parenthesis to end.
    // "(a.gt.1,b.lt.2)" yields two leaves; "()" is refused, because no condition can be read from
    // it.
    for (;;) {
        Condition c;
        if (!parse_condition(s, i, c)) return false;
        out.push_back(std::move(c));
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        if (i < s.size() && s[i] == ')') {
            ++i;
            return true;
        }
        return false;
    }
}

bool parse_condition(const std::string& s, std::size_t& i, Condition& c) {
    for (const std::string word : {"and", "or"}) {
        // The parenthesis is part of the test so that a column whose name starts with one of the
        // words is not taken for a tree: in "origin.eq.x" the "or" is followed by "i", so it is
        // read as a leaf.
        if (s.compare(i, word.size(), word) == 0 && i + word.size() < s.size() && s[i + word.size()] == '(') {
            c.kind = word == "and" ? Condition::Kind::And : Condition::Kind::Or;
            i += word.size();
            return parse_condition_list(s, i, c.parts);
        }
    }
    // The first two dots split the leaf, and later dots belong to the value. In "a.gt.1.5" they
    // stand at 1 and 4, which gives column "a", operator "gt" and value "1.5".
    const auto d1 = s.find('.', i);
    if (d1 == std::string::npos) return false;
    const auto d2 = s.find('.', d1 + 1);
    if (d2 == std::string::npos) return false;
    c.filter.column = s.substr(i, d1 - i);
    c.filter.op = s.substr(d1 + 1, d2 - d1 - 1);
    i = d2 + 1;
    std::string v;
    if (i < s.size() && s[i] == '"') {  // a quoted value: "\" escapes the next character
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            v.push_back(s[i]);
        }
        // The text ended before the closing quote. Otherwise i stands on that quote and has to
        // step over it, so that the list parser finds its comma or parenthesis. Quoting is how a
        // value can hold those two characters.
        if (i >= s.size()) return false;
        ++i;
    } else {
        while (i < s.size() && s[i] != ',' && s[i] != ')') v.push_back(s[i++]);
    }
    c.filter.value = v;
    return true;
}

// The four keys of a PostgREST error body. The hint is null throughout, and details is filled for
// the unique-key refusals in check_unique.
Json pg_error(const std::string& code, const std::string& message, const Json& details = nullptr) {
    return Json{{"code", code}, {"details", details}, {"hint", nullptr}, {"message", message}};
}

struct User {
    std::string id, email, password;
    bool confirmed = true;
};

// The list of columns decides which names exist. types can lack a column that add_column put in
// later, and uuid_columns wins over types, so set_uuid_column can change how a column behaves
// without touching its declared type.
struct TableSchema {
    std::vector<std::string> columns;
    std::set<std::string> uuid_columns;
    std::map<std::string, std::string> types;  // as the migration declares them
};

// ---- column types, from the backend's migration ---------------------------

// The column types of each CREATE TABLE of the migration.
std::map<std::string, std::map<std::string, std::string>> migration_types(const std::string& path) {
    // Reads the SQL line by line, with the current table's name as its state: empty means outside
    // a CREATE TABLE. It relies on the header with its opening parenthesis, and each column's name
    // and type, standing on one line.
    std::ifstream in(path);
    if (!in) throw std::runtime_error("fake backend: cannot read " + path);
    std::map<std::string, std::map<std::string, std::string>> out;
    static const std::regex table_re(R"(^\s*create\s+table\s+(?:if\s+not\s+exists\s+)?(?:public\.)?(\w+)\s*\()",
                                     std::regex::icase);
    // The type is the shortest run of letters and spaces before a keyword, a comma or the line's
    // end, so "x double precision not null," gives "double precision". A type with digits or
    // parentheses, such as numeric(10,2), does not match, and its column is left out of the
    // result.
    static const std::regex column_re(R"(^\s*(\w+)\s+([a-z ]+?)\s*(?:\bdefault\b|\bnot\b|\bprimary\b|\breferences\b|\bunique\b|\bcheck\b|,|$))",
                                      std::regex::icase);
    std::string line, table;
    while (std::getline(in, line)) {
        std::smatch m;
        if (table.empty()) {
            if (std::regex_search(line, m, table_re)) table = m[1];
            continue;
        }
        if (line.find(");") == 0 || std::regex_match(line, std::regex(R"(^\s*\);?\s*$)"))) {
            table.clear();
            continue;
        }
        if (!std::regex_search(line, m, column_re)) continue;
        std::string column = m[1], type = m[2];
        std::transform(column.begin(), column.end(), column.begin(), ::tolower);
        std::transform(type.begin(), type.end(), type.begin(), ::tolower);
        // A table constraint can look like a column: "constraint x unique (a)" would be read as a
        // column "constraint" of type "x".
        if (column == "constraint" || column == "primary" || column == "unique" || column == "check") continue;
        out[table][column] = type;
    }
    return out;
}

// Turns the short spellings into the names PostgreSQL uses in its messages. For error texts alone:
// typed_value decides on the spelling found in the migration.
std::string type_name(const std::string& type) {
    if (type == "timestamptz") return "timestamp with time zone";
    if (type == "int" || type == "int4") return "integer";
    if (type == "int8") return "bigint";
    if (type == "float8") return "double precision";
    return type;
}

// The table allows 29 February, and the last line then settles the leap year: 2000-02-29 passes
// because 2000 divides by 400, while 2100-02-29 fails.
bool valid_day(int y, int mo, int d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1]) return false;
    return mo != 2 || d < 29 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}

// The outcome of typed_value. Test error, not value, to see whether the input was taken: a stored
// null is a good value, and a refused one leaves value null as well.
struct Typed {
    Json value;
    Json error;  // the refusal, or null
    Typed(Json v) : value(std::move(v)) {}  // NOLINT: a stored value converts
    static Typed bad(Json e) {
        Typed t{Json(nullptr)};
        t.error = std::move(e);
        return t;
    }
};

// A value of a write body as the column's input function takes it (the
// value's text, as json_populate_recordset hands it over): the stored value,
// or the refusal PostgreSQL gives.
Typed typed_value(const std::string& type, const Json& v) {
    // Null passes for any type; NOT NULL constraints are not modelled here.
    if (v.is_null()) return Json(nullptr);
    // A string is used without its JSON quotes. This text is what gets parsed, so the string "5"
    // fits an integer column, and the number 5 sent to a text column is stored as "5".
    const std::string t = v.is_string() ? v.get<std::string>() : v.is_boolean() ? (v.get<bool>() ? "true" : "false") : v.dump();
    const auto refuse = [&](const char* code, const std::string& message) { return pg_error(code, message, nullptr); };
    const auto syntax = [&](const char* code) {
        return refuse(code, "invalid input syntax for type " + type_name(type) + ": \"" + t + "\"");
    };
    if (type == "text") return Json(t);
    if (type == "uuid") {
        if (!is_uuid(t)) return Typed::bad(syntax("22P02"));
        // PostgreSQL prints uuids in lower case, so the stored form is too. The unique-key check
        // compares stored text, and would otherwise take two spellings of one uuid for different
        // keys.
        std::string lower = t;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        return Json(lower);
    }
    if (type == "integer" || type == "bigint" || type == "smallint" || type == "int" || type == "int4" || type == "int8") {
        // Whole digits are the only form taken: "3.0" is a syntax error (22P02), not a number to
        // round.
        static const std::regex re(R"(^\s*[+-]?\d+\s*$)");
        if (!std::regex_match(t, re)) return Typed::bad(syntax("22P02"));
        const long double n = std::stold(t);
        const long double max = type == "bigint" || type == "int8" ? 9223372036854775807.0L
                                : type == "smallint"               ? 32767.0L
                                                                   : 2147483647.0L;
        // Well-formed but too large is a different code from malformed. For smallint the range
        // runs from -32768 to 32767, so 32768 is refused with 22003. The conversion below comes
        // after this check, since it would throw on a value that does not fit.
        if (n > max || n < -max - 1)
            return Typed::bad(refuse("22003", "value \"" + t + "\" is out of range for type " + type_name(type)));
        return Json(std::stoll(t));
    }
    if (type == "double precision" || type == "real" || type == "float8" || type == "numeric") {
        if (v.is_number()) return v;
        static const std::regex special(R"(^\s*[+-]?(nan|inf|infinity)\s*$)", std::regex::icase);
        // JSON has no number for NaN or infinity, so these stay text.
        if (std::regex_match(t, special)) return Json(t);
        static const std::regex re(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)");
        if (!std::regex_match(t, re)) return Typed::bad(syntax("22P02"));
        const double d = std::strtod(t.c_str(), nullptr);
        // Catches text that is well formed but too large for a double: "1e400" passes the pattern,
        // and strtod turns it into infinity.
        if (!std::isfinite(d))
            return Typed::bad(refuse("22003", "\"" + t + "\" is out of range for type " + type_name(type)));
        return Json(d);
    }
    if (type == "date" || type == "timestamptz" || type == "timestamp with time zone") {
        // The ISO forms; a date column keeps the day of a date-time.
        static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?$)");
        std::smatch m;
        // Malformed text gives 22007, and so does a value that is not a string, such as the number
        // 20260315. Text of the right form that names no real day or time goes on to the next
        // check: "2026-02-30" gives 22008.
        if (!v.is_string() || !std::regex_match(t, m, re)) return Typed::bad(syntax("22007"));
        if (!valid_day(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])) ||
            (m[4].matched && (std::stoi(m[4]) > 24 || std::stoi(m[5]) > 59 || (m[6].matched && std::stoi(m[6]) > 60))))
            return Typed::bad(refuse("22008", "date/time field value out of range: \"" + t + "\""));
        // The first ten characters are the day as written, with no shift to UTC:
        // "2026-03-15T23:30:00-05:00" is stored as 2026-03-15. A timestamp is returned as sent and
        // brought to one form later, in normalised() or by PATCH.
        if (type == "date") return Json(t.substr(0, 10));
        return v;
    }
    // Types without a branch above, and columns with no declared type, store the value as it was
    // sent.
    return v;
}

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

}  // namespace

// The mutex guards the data below. handle() and FakeSupabase's public methods take it; auth(),
// rest() and the helpers they call expect it to be held and must not lock it again, since
// std::mutex is not recursive. write_record() reads without it, after the server thread has been
// joined.
struct FakeSupabase::State {
    mutable std::mutex mutex;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    std::vector<User> users;
    // When off, signup answers without tokens and stores an unconfirmed user, whose password login
    // is then refused with email_not_confirmed.
    bool autoconfirm = true;
    bool legacy_errors = false;
    long long expires_in = 3600;
    // Added to the real time in now(), so a test can let tokens expire without waiting.
    std::chrono::seconds clock_offset{0};
    // A refresh token works once: on use it moves from here to used_refresh_tokens. That second
    // set is what lets auth() answer "already used" instead of "not found".
    std::map<std::string, std::string> refresh_tokens;  // token -> user id (active)
    std::set<std::string> used_refresh_tokens;
    // Access and refresh tokens in the order they were made, including those that have since been
    // used or have expired.
    std::vector<std::string> issued;

    // The most rows one GET returns, whatever limit it asks for, so a client has to page through
    // longer tables.
    std::size_t row_cap = 1000;
    std::map<std::string, TableSchema> schemas;
    std::map<std::string, std::vector<Json>> tables;
    // Row positions by sync id (one per account: an adopted database keeps its sync ids), and
    // birds' by user and local id: the unique keys of the migration.
    std::map<std::string, std::unordered_map<std::string, std::vector<std::size_t>>> by_sync;
    // The key is "user_id|local_id" as built by local_key, and index_row fills it for birds alone.
    std::map<std::string, std::unordered_map<std::string, std::size_t>> by_local;
    // Searched from the front, and the first match is taken, so several faults for one path are
    // served in the order they were added.
    std::vector<Fault> faults;
    std::vector<Request> journal;
    // With TAVRELIN_FAKE_RECORD set to a folder, the table requests (with their
    // caller and reply) and the web's writes, written there when the fake ends:
    // the source of the recorded request fixtures.
    std::string record_dir;
    Json record = Json::array();

    long long now() const {
        return static_cast<long long>(std::time(nullptr)) + clock_offset.count();
    }

    // ---- auth -------------------------------------------------------------

    Reply auth_error(int status, const std::string& code, const std::string& msg) const {
        // The older shape names the code "error" and calls invalid_credentials "invalid_grant";
        // other codes keep their names. The newer one carries the HTTP status as "code" and the
        // name as "error_code".
        Json body = legacy_errors ? Json{{"error", code == "invalid_credentials" ? "invalid_grant" : code},
                                         {"error_description", msg}}
                                  : Json{{"code", status}, {"error_code", code}, {"msg", msg}};
        return {status, body.dump()};
    }

    // A token is header.payload.signature, each part in base64url, with the signature covering the
    // first two parts and the dot between them. The expiry follows the fake's clock. The random
    // jti makes two tokens differ even when one user gets both in the same second.
    std::string make_jwt(const User& u) {
        const Json header{{"alg", "HS256"}, {"typ", "JWT"}};
        const Json payload{{"sub", u.id},
                           {"email", u.email},
                           {"role", "authenticated"},
                           {"exp", now() + expires_in},
                           {"jti", new_uuid_v4()}};
        const std::string signing = b64url(header.dump()) + "." + b64url(payload.dump());
        return signing + "." + b64url(hmac(signing));
    }

    // Has a lasting effect: every call registers a new active refresh token and adds both tokens
    // to issued. Refresh tokens the user already holds stay active.
    Json token_reply(const User& u) {
        const std::string access = make_jwt(u);
        const std::string refresh = "rt-" + new_uuid_v4();
        refresh_tokens[refresh] = u.id;
        issued.push_back(access);
        issued.push_back(refresh);
        return Json{{"access_token", access},
                    {"token_type", "bearer"},
                    {"expires_in", expires_in},
                    {"expires_at", now() + expires_in},
                    {"refresh_token", refresh},
                    {"user", Json{{"id", u.id}, {"aud", "authenticated"}, {"role", "authenticated"}, {"email", u.email}}}};
    }

    Reply auth(const std::string& endpoint, const std::string& query, const Json& body) {
        // A missing body, a missing key or a value that is not a string all read as "", so the
        // branches below need no checks of their own.
        const auto field = [&](const char* k) {
            return body.is_object() && body.contains(k) && body[k].is_string() ? body[k].get<std::string>()
                                                                                : std::string{};
        };
        if (endpoint == "token" && query == "grant_type=password") {
            // Email and password are matched together, so an unknown address and a wrong password
            // get the same answer. The unconfirmed case below is reached only with the right
            // password.
            const auto it = std::find_if(users.begin(), users.end(), [&](const User& u) {
                return u.email == field("email") && u.password == field("password");
            });
            if (it == users.end()) return auth_error(400, "invalid_credentials", "Invalid login credentials");
            if (!it->confirmed) return auth_error(400, "email_not_confirmed", "Email not confirmed");
            return {200, token_reply(*it).dump()};
        }
        if (endpoint == "token" && query == "grant_type=refresh_token") {
            const std::string token = field("refresh_token");
            if (used_refresh_tokens.count(token))
                return auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
            const auto it = refresh_tokens.find(token);
            if (it == refresh_tokens.end())
                return auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
            // Copied before the erase, which ends the life of the entry the iterator points to.
            const std::string uid = it->second;
            refresh_tokens.erase(it);
            used_refresh_tokens.insert(token);
            // Used without a check for end(): users are added but not removed, and a token's id
            // comes from an existing user.
            const auto u = std::find_if(users.begin(), users.end(), [&](const User& x) { return x.id == uid; });
            return {200, token_reply(*u).dump()};
        }
        if (endpoint == "signup") {
            const std::string email = field("email");
            if (std::any_of(users.begin(), users.end(), [&](const User& u) { return u.email == email; }))
                return auth_error(422, "user_already_exists", "User already registered");
            // Counts bytes, and comes after the test for a known address, so an address already
            // registered gets user_already_exists even with a short password.
            if (field("password").size() < 6) {
                Reply r = auth_error(422, "weak_password", "Password should be at least 6 characters.");
                return r;
            }
            users.push_back({new_uuid_v4(), email, field("password"), autoconfirm});
            // A reference into the vector, taken after the push_back because growth can move the
            // elements. No user is added while it is in use.
            const User& u = users.back();
            if (autoconfirm) return {200, token_reply(u).dump()};
            return {200, Json{{"id", u.id},
                              {"aud", "authenticated"},
                              {"role", ""},
                              {"email", u.email},
                              {"confirmation_sent_at", "2026-03-15T10:30:00Z"}}
                             .dump()};
        }
        return {404, Json{{"message", "not found"}}.dump()};
    }

    // ---- row security -----------------------------------------------------

    struct Caller {
        // An anonymous caller gets no refusal here, but sees no rows, and its inserts are answered
        // with 401. For a signed-in caller, sub is the user id that rows are matched against.
        bool anon = false;
        std::string sub;
    };

    // No value: the request is refused with `refusal`.
    std::optional<Caller> caller(const std::string& authorization, Reply& refusal) const {
        // A missing or differently formed header leaves the bearer empty. The API key sent as
        // bearer means an anonymous caller; anything else has to be a token that make_jwt's
        // signature fits.
        const std::string bearer = authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : "";
        if (bearer == API_KEY) return Caller{true, {}};
        const auto d1 = bearer.find('.');
        const auto d2 = bearer.find('.', d1 == std::string::npos ? 0 : d1 + 1);
        std::optional<Json> payload;
        // The signature is recomputed over everything before the second dot and compared as
        // base64url text. The payload is decoded and parsed only once that matches; any failure on
        // the way leaves payload empty and ends in the same 401.
        if (d1 != std::string::npos && d2 != std::string::npos && b64url(hmac(bearer.substr(0, d2))) == bearer.substr(d2 + 1)) {
            if (const auto raw = b64url_decode(bearer.substr(d1 + 1, d2 - d1 - 1))) {
                Json p = Json::parse(*raw, nullptr, false);
                if (!p.is_discarded() && p.is_object()) payload = p;
            }
        }
        if (!payload) {
            refusal = {401, pg_error("PGRST301", "JWSError JWSInvalidSignature").dump()};
            return std::nullopt;
        }
        // A token whose expiry equals the current second has already expired. The code differs
        // from that of a bad signature, so a client can tell when a refresh is worth trying.
        if ((*payload)["exp"].get<long long>() <= now()) {
            refusal = {401, pg_error("PGRST303", "JWT expired").dump()};
            return std::nullopt;
        }
        return Caller{false, (*payload)["sub"].get<std::string>()};
    }

    // ---- tables -----------------------------------------------------------

    TableSchema* schema(const std::string& table) {
        const auto it = schemas.find(table);
        return it == schemas.end() ? nullptr : &it->second;
    }

    // An unknown column of a write, a malformed uuid, or nothing.
    std::optional<Reply> check_body(const std::string& table, const TableSchema& s, const Json& body) const {
        // Names are checked for the whole body before any value, so a body with both an unknown
        // column and a malformed value is refused for the column.
        for (const auto& [k, v] : body.items())
            if (std::find(s.columns.begin(), s.columns.end(), k) == s.columns.end())
                return Reply{400, pg_error("PGRST204", "Could not find the '" + k + "' column of '" + table +
                                                           "' in the schema cache")
                                      .dump()};
        for (const auto& [k, v] : body.items()) {
            const auto typed = typed_value(column_type(s, k), v);
            if (!typed.error.is_null()) return Reply{400, typed.error.dump()};
        }
        return std::nullopt;
    }

    // An empty result means that no type is known, as for a column from add_column; typed_value
    // then takes any value as it is.
    static std::string column_type(const TableSchema& s, const std::string& column) {
        if (s.uuid_columns.count(column)) return "uuid";
        const auto it = s.types.find(column);
        return it == s.types.end() ? "" : it->second;
    }

    // A checked body with each value as its column stores it.
    static Json typed_body(const TableSchema& s, const Json& body) {
        // Run check_body first: a refusal from typed_value is dropped here and would leave a null
        // in its place.
        Json out = Json::object();
        for (const auto& [k, v] : body.items()) out[k] = typed_value(column_type(s, k), v).value;
        return out;
    }

    // An empty key means that the row has no local id and cannot clash with another. With a local
    // id, the row must also have a user_id key, because the [] of a const Json does not add a
    // missing one.
    static std::string local_key(const Json& row) {
        if (!row.contains("local_id") || row["local_id"].is_null()) return {};
        return as_text(row["user_id"]) + "|" + as_text(row["local_id"]);
    }

    // Adds to the lists without looking for an earlier entry, so index a position once; reindex
    // clears the table's entries before it calls this for each row.
    void index_row(const std::string& table, std::size_t i) {
        const Json& row = tables[table][i];
        if (row.contains("sync_id") && !row["sync_id"].is_null()) by_sync[table][as_text(row["sync_id"])].push_back(i);
        if (table == "birds")
            if (const std::string k = local_key(row); !k.empty()) by_local[table][k] = i;
    }

    // Needed whenever rows change position or a key changes in place, since both indexes hold
    // positions in the table's vector.
    void reindex(const std::string& table) {
        by_sync[table].clear();
        by_local[table].clear();
        for (std::size_t i = 0; i < tables[table].size(); ++i) index_row(table, i);
    }

    // The positions a query can match: the one row of a sync-id filter, else all.
    std::vector<std::size_t> candidates(const std::string& table, const std::string& sync_filter) {
        std::vector<std::size_t> out;
        // Rows of several accounts can share a sync id, so the list may hold more than one
        // position; rest() still applies the user check to each.
        if (!sync_filter.empty()) {
            const auto it = by_sync[table].find(sync_filter);
            if (it != by_sync[table].end()) out = it->second;
            return out;
        }
        out.resize(tables[table].size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
        return out;
    }

    // A unique key of `row` already held by another row than the one at `self`.
    std::optional<Reply> check_unique(const std::string& table, const Json& row, std::optional<std::size_t> self) {
        // A PATCH passes the row's own position as self, so that a row keeping its key does not
        // clash with itself. A POST passes none, and any holder of the key counts.
        const auto held = [&](const auto& index, const std::string& key) {
            const auto it = index.find(key);
            return it != index.end() && (!self || it->second != *self);
        };
        // Null keys do not clash with each other, as in an SQL unique constraint.
        if (!row["sync_id"].is_null()) {
            const auto it = by_sync[table].find(as_text(row["sync_id"]));
            // The index is by sync id alone while the constraint covers user and sync id, so each
            // holder's user has to be compared too.
            if (it != by_sync[table].end())
                for (const std::size_t pos : it->second)
                    if ((!self || pos != *self) && as_text(tables[table][pos]["user_id"]) == as_text(row["user_id"]))
                        return Reply{409,
                                     pg_error("23505",
                                              "duplicate key value violates unique constraint \"" + table +
                                                  "_user_sync_id_key\"",
                                              "Key (user_id, sync_id)=(" + as_text(row["user_id"]) + ", " +
                                                  as_text(row["sync_id"]) + ") already exists.")
                                         .dump()};
        }
        if (table == "birds" && !local_key(row).empty() && held(by_local[table], local_key(row)))
            return Reply{409, pg_error("23505", "duplicate key value violates unique constraint \"birds_user_local_id_unique\"",
                                       "Key (user_id, local_id)=(" + as_text(row["user_id"]) + ", " +
                                           as_text(row["local_id"]) + ") already exists.")
                                  .dump()};
        return std::nullopt;
    }

    // The result has exactly the schema's columns: missing ones become null, others are dropped,
    // and the time columns get one form. Later code reads cells by name without testing that they
    // exist, so rows should pass through here before they are stored.
    Json normalised(const TableSchema& s, Json row) const {
        Json out = Json::object();
        for (const auto& c : s.columns) {
            Json v = row.contains(c) ? row[c] : Json(nullptr);
            out[c] = is_time_column(c) ? normalise_timestamp(v) : v;
        }
        return out;
    }

    Reply rest(const std::string& method, const std::string& table, const std::string& query, const Json& in_body,
               const std::string& authorization) {
        // Checks run in a fixed order: table, caller, query, then the method with its body. A bad
        // query is thus refused before any row is read or changed.
        TableSchema* s = schema(table);
        if (!s) return {404, pg_error("42P01", "relation \"public." + table + "\" does not exist").dump()};
        Reply refusal;
        const auto who = caller(authorization, refusal);
        if (!who) return refusal;

        // Query: filters, select, order, limit, offset.
        std::vector<Filter> filters;
        std::vector<Condition> trees;  // or=(...) and and=(...), each of which must hold
        // No value stands for all columns, whether select is "*" or left out.
        std::optional<std::vector<std::string>> select;
        std::vector<std::pair<std::string, bool>> order;  // column, descending
        std::optional<std::size_t> limit, offset;
        const auto is_known = [&](const std::string& c) {
            return std::find(s->columns.begin(), s->columns.end(), c) != s->columns.end();
        };
        const std::function<std::optional<Reply>(const Filter&)> check_filter = [&](const Filter& f) -> std::optional<Reply> {
            // The five comparisons are the whole set. Others, such as "in" or "is", are refused
            // rather than ignored, since a dropped filter would make the request match too many
            // rows. A value without a dot arrives with an empty operator and ends here too.
            if (f.op != "eq" && f.op != "lt" && f.op != "lte" && f.op != "gt" && f.op != "gte")
                return Reply{400, pg_error("PGRST100", "unsupported filter on " + f.column).dump()};
            if (!is_known(f.column))
                return Reply{400, pg_error("42703", "column " + table + "." + f.column + " does not exist").dump()};
            if (s->uuid_columns.count(f.column) && !is_uuid(f.value))
                return Reply{400, pg_error("22P02", "invalid input syntax for type uuid: \"" + f.value + "\"").dump()};
            if (is_time_column(f.column) && !instant(Json(f.value)))
                return Reply{400, pg_error("22007", "invalid input syntax for type timestamp with time zone: \"" +
                                                        f.value + "\"")
                                      .dump()};
            return std::nullopt;
        };
        // A std::function because the lambda calls itself on the parts of a tree. It looks at
        // every leaf, so a bad one is refused even if no row would have led to it.
        const std::function<std::optional<Reply>(const Condition&)> check_tree = [&](const Condition& c) -> std::optional<Reply> {
            if (c.kind == Condition::Kind::Leaf) return check_filter(c.filter);
            for (const auto& p : c.parts)
                if (auto bad = check_tree(p)) return bad;
            return std::nullopt;
        };
        for (const auto& [key, value] : query_params(query)) {
            const auto unknown = [&](const std::string& c) {
                return Reply{400, pg_error("42703", "column " + table + "." + c + " does not exist").dump()};
            };
            if (key == "select") {
                if (value != "*") {
                    std::vector<std::string> cols;
                    std::size_t a = 0;
                    // The "<=" lets an empty last name through to the check: "id," yields "id" and
                    // "", and the second is refused as unknown. For "id,sync_id" the start goes 0,
                    // 3, 11, and 11 is past the length of 10.
                    while (a <= value.size()) {
                        std::size_t b = value.find(',', a);
                        if (b == std::string::npos) b = value.size();
                        const std::string c = value.substr(a, b - a);
                        if (!is_known(c)) return unknown(c);
                        cols.push_back(c);
                        a = b + 1;
                    }
                    select = cols;
                }
            } else if (key == "order") {
                for (std::size_t a = 0; a <= value.size();) {
                    std::size_t b = value.find(',', a);
                    if (b == std::string::npos) b = value.size();
                    const std::string term = value.substr(a, b - a);
                    const auto dot = term.find('.');
                    const std::string col = term.substr(0, dot);
                    if (!is_known(col)) return unknown(col);
                    // Whatever starts with "desc" sorts downwards, and anything else, or nothing,
                    // upwards. A nulls part, as in "updated_at.desc.nullslast", has no effect.
                    order.emplace_back(col, dot != std::string::npos && term.substr(dot + 1).rfind("desc", 0) == 0);
                    a = b + 1;
                }
            } else if (key == "or" || key == "and") {
                Condition tree;
                tree.kind = key == "or" ? Condition::Kind::Or : Condition::Kind::And;
                std::size_t at = 0;
                // The list has to end exactly where the value ends, so text after the closing
                // parenthesis is refused.
                if (!parse_condition_list(value, at, tree.parts) || at != value.size())
                    return {400, pg_error("PGRST100", "failed to parse logic tree (" + value + ")").dump()};
                if (auto bad = check_tree(tree)) return *bad;
                trees.push_back(std::move(tree));
            } else if (key == "limit" || key == "offset") {
                if (value.empty() || !std::all_of(value.begin(), value.end(), ::isdigit))
                    return {400, pg_error("PGRST102", "invalid " + key).dump()};
                (key == "limit" ? limit : offset) = std::stoul(value);
            } else {
                const auto dot = value.find('.');
                // "eq.5" splits into "eq" and "5". Without a dot, npos + 1 wraps round to 0, so
                // the whole text becomes the value and the empty operator is refused by
                // check_filter.
                Filter f{key, dot == std::string::npos ? "" : value.substr(0, dot), value.substr(dot + 1)};
                if (auto bad = check_filter(f)) return *bad;
                filters.push_back(f);
            }
        }

        auto& rows = tables[table];
        // An eq filter on sync_id lets the index pick the rows instead of a scan of the table. An
        // empty value is replaced, because candidates() reads an empty text as "no filter" and
        // would return every position.
        std::string sync_filter;
        for (const auto& f : filters)
            if (f.column == "sync_id" && f.op == "eq") sync_filter = f.value.empty() ? std::string("\x01") : f.value;
        const std::vector<std::size_t> scope = candidates(table, sync_filter);
        // Stands in for row-level security: another user's row is treated as not there, so GET
        // leaves it out, and PATCH and DELETE pass over it without an error.
        const auto visible = [&](const Json& row) { return !who->anon && as_text(row["user_id"]) == who->sub; };
        // NULL matches no comparison; eq compares text, except time stamps (as instants).
        const auto holds = [&](const Filter& f, const Json& row) {
            const Json& cell = row[f.column];
            if (cell.is_null()) return false;
            const bool uuid = s->uuid_columns.count(f.column) > 0;
            // Equality goes by text, so the number 5 matches eq.5 but not eq.5.0.
            if (f.op == "eq" && !is_time_column(f.column))
                return uuid ? lower(as_text(cell)) == lower(f.value) : as_text(cell) == f.value;
            Json value(f.value);
            // The filter's text is turned into a number so that compare_cells orders by value.
            // Text that is no number matches nothing, instead of throwing out of the handler.
            if (cell.is_number()) {
                try {
                    value = std::stod(f.value);
                } catch (const std::exception&) {
                    return false;
                }
            }
            const int cmp = compare_cells(f.column, uuid, cell, value);
            if (f.op == "eq") return cmp == 0;
            return f.op == "lt" ? cmp < 0 : f.op == "lte" ? cmp <= 0 : f.op == "gt" ? cmp > 0 : cmp >= 0;
        };
        const std::function<bool(const Condition&, const Json&)> tree_holds = [&](const Condition& c, const Json& row) {
            if (c.kind == Condition::Kind::Leaf) return holds(c.filter, row);
            if (c.kind == Condition::Kind::And)
                return std::all_of(c.parts.begin(), c.parts.end(), [&](const Condition& p) { return tree_holds(p, row); });
            return std::any_of(c.parts.begin(), c.parts.end(), [&](const Condition& p) { return tree_holds(p, row); });
        };
        // Plain filters and logic trees are all joined by "and". The user check comes first and
        // applies whatever the query says.
        const auto matches = [&](const Json& row) {
            if (!visible(row)) return false;
            for (const auto& f : filters)
                if (!holds(f, row)) return false;
            for (const auto& t : trees)
                if (!tree_holds(t, row)) return false;
            return true;
        };
        // 401 for an anonymous insert, 403 for a signed-in user who writes a row with another
        // user's id.
        const auto rls_refusal = [&](int status) {
            return Reply{status,
                         pg_error("42501", "new row violates row-level security policy for table \"" + table + "\"").dump()};
        };

        if (method == "GET") {
            // Pointers, so that a read holds one page of copies, not the whole table.
            std::vector<const Json*> found;
            for (const auto i : scope)
                if (matches(rows[i])) found.push_back(&rows[i]);
            if (!order.empty()) {
                // Ascending puts NULL last and descending first, as PostgreSQL does.
                std::stable_sort(found.begin(), found.end(), [&](const Json* a, const Json* b) {
                    // A later column is looked at only when the earlier ones tie. If all tie, the
                    // stable sort keeps the order in which the rows are stored, so repeated page
                    // reads agree with each other.
                    for (const auto& [col, desc] : order) {
                        const Json& x = (*a)[col];
                        const Json& y = (*b)[col];
                        if (x.is_null() && y.is_null()) continue;
                        if (x.is_null() || y.is_null()) return desc ? x.is_null() : y.is_null();
                        const int cmp = compare_cells(col, s->uuid_columns.count(col) > 0, x, y);
                        if (cmp != 0) return desc ? cmp > 0 : cmp < 0;
                    }
                    return false;
                });
            }
            // An offset past the end is pulled back to the end, which gives an empty page and
            // keeps the subtraction below from wrapping.
            const std::size_t from = std::min(offset.value_or(0), found.size());
            // The smallest of three wins. With 1500 rows found, an offset of 600, a limit of 2000
            // and a cap of 1000, the page has 900 rows.
            const std::size_t count = std::min({limit.value_or(found.size()), row_cap, found.size() - from});
            Json out = Json::array();
            for (std::size_t i = from; i < from + count; ++i) {
                if (!select) {
                    out.push_back(*found[i]);
                } else {
                    Json p = Json::object();
                    for (const auto& c : *select) p[c] = (*found[i])[c];
                    out.push_back(p);
                }
            }
            return {200, out.dump()};
        }
        if (method == "DELETE") {
            std::vector<bool> gone(rows.size(), false);
            bool any = false;
            // The assignment is done first, then its result is merged into any. All matches are
            // settled before the erase, which moves rows and would make the positions in scope
            // wrong.
            for (const auto i : scope) any |= gone[i] = matches(rows[i]);
            if (any) {
                std::size_t n = 0;
                // remove_if asks once for each row in order, so the counter n follows the row's
                // old position. It is captured by reference so that copies of the predicate share
                // it.
                rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Json&) { return gone[n++]; }), rows.end());
                reindex(table);
            }
            // The answer is the same when nothing matched.
            return {204, ""};
        }
        // GET and DELETE have returned by now and ignore the body. A write takes a single object,
        // so an array of rows is refused.
        if (!in_body.is_object()) return {400, pg_error("PGRST102", "Empty or invalid json").dump()};
        if (auto bad = check_body(table, *s, in_body)) return *bad;
        const Json body = typed_body(*s, in_body);
        if (method == "POST") {
            if (who->anon) return rls_refusal(401);
            Json row = body;
            // Stands in for the column defaults of id and created_at, also when the client sends
            // null for them. Other columns left out are stored as null.
            if (!row.contains("id") || row["id"].is_null()) row["id"] = new_uuid_v4();
            if (!row.contains("created_at") || row["created_at"].is_null()) row["created_at"] = now_text();
            // Has to come before the two checks below, which read user_id and sync_id and need
            // both keys to be present.
            row = normalised(*s, row);
            if (as_text(row["user_id"]) != who->sub) return rls_refusal(403);
            if (auto dup = check_unique(table, row, std::nullopt)) return *dup;
            rows.push_back(row);
            index_row(table, rows.size() - 1);
            return {201, Json::array({row}).dump()};
        }
        if (method == "PATCH") {
            std::vector<std::size_t> hit;
            for (const auto i : scope)
                if (matches(rows[i])) hit.push_back(i);
            // PATCH works in two passes: every new row is built and checked first, and the table
            // is written afterwards. A refusal for the third row thus leaves the first two
            // unchanged.
            std::vector<Json> updated;
            for (const auto i : hit) {
                Json row = rows[i];
                for (const auto& [k, v] : body.items()) row[k] = is_time_column(k) ? normalise_timestamp(v) : v;
                // The old row belongs to the caller, so this stops a write that would hand it to
                // another user.
                if (as_text(row["user_id"]) != who->sub) return rls_refusal(403);
                if (auto dup = check_unique(table, row, i)) return *dup;
                updated.push_back(row);
            }
            Json out = Json::array();
            bool keys_moved = false;
            for (std::size_t n = 0; n < hit.size(); ++n) {
                const Json& old = rows[hit[n]];
                // Compared while the old row is still in place. Rows keep their positions in a
                // PATCH, so the indexes need rebuilding only if a sync id, local id or user id in
                // a key has changed.
                keys_moved |= old["sync_id"] != updated[n]["sync_id"] || local_key(old) != local_key(updated[n]);
                rows[hit[n]] = updated[n];
                out.push_back(updated[n]);
            }
            if (keys_moved) reindex(table);
            // No match is not an error: the client gets 200 with an empty array and has to look at
            // the rows to learn that nothing was updated.
            return {200, out.dump()};
        }
        return {405, pg_error("PGRST117", "Unsupported HTTP method").dump()};
    }

    // The current time on the fake's clock, in the form normalise_timestamp gives, so created_at
    // moves along with advance_clock.
    std::string now_text() const {
        const std::time_t t = static_cast<std::time_t>(now());
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
        return buf;
    }

    // ---- dispatch ---------------------------------------------------------

    void handle(const httplib::Request& req, httplib::Response& res) {
        // The mutex is taken in separate short stretches: to journal the request and pick a fault,
        // to answer it, and to note the status. It is not held while a delay runs, so other
        // requests and the test can go on in the meantime.
        Request entry;
        entry.method = req.method;
        entry.path = req.path;
        const auto q = req.target.find('?');
        entry.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) entry.headers.emplace(k, v);
        entry.raw_body = req.body;
        // An empty body becomes null. Malformed JSON becomes a discarded value instead of an
        // exception; auth() is then given null, while a table request is refused with 400.
        entry.body = req.body.empty() ? Json() : Json::parse(req.body, nullptr, false);
        entry.remote_port = req.remote_port;

        std::optional<Fault> fault;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex);
            for (auto it = faults.begin(); it != faults.end(); ++it) {
                // An empty method fits every method, and the path may be any part of the request's
                // path.
                if ((it->method.empty() || it->method == req.method) && req.path.find(it->path) != std::string::npos) {
                    // Copied, because the entry may be erased on the next line while the fault is
                    // still needed after the lock is gone. With times at 2, two requests get the
                    // fault and the third is handled normally.
                    fault = *it;
                    if (--it->times == 0) faults.erase(it);
                    break;
                }
            }
            index = journal.size();
            journal.push_back(entry);
        }
        if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);

        Reply reply;
        // Announces 4096 bytes and then fails to deliver any, so the client sees the connection
        // break in the middle of a reply. The request does not reach auth() or rest(), the journal
        // shows -1, and neither the record nor the after callback is run.
        if (fault && fault->drop) {
            res.status = 200;
            res.set_content_provider(
                4096, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            std::lock_guard lock(mutex);
            journal[index].status = -1;
            return;
        }
        // A fault with a status answers in place of the tables, which stay unchanged. With status
        // 0 the request is handled as usual, and the fault adds just its delay and its callback.
        if (fault && fault->status != 0) {
            reply = {fault->status, fault->body, fault->content_type};
        } else {
            std::lock_guard lock(mutex);
            // The apikey header is required for auth and table requests alike, apart from the
            // bearer token that rest() checks. Both path prefixes are 9 characters long, so
            // "/auth/v1/token" becomes "token".
            if (req.get_header_value("apikey") != API_KEY) {
                reply = {401, Json{{"message", "Invalid API key"}}.dump()};
            } else if (req.path.rfind("/auth/v1/", 0) == 0) {
                reply = auth(req.path.substr(9), entry.query, entry.body.is_discarded() ? Json() : entry.body);
            } else if (req.path.rfind("/rest/v1/", 0) == 0) {
                if (entry.body.is_discarded())
                    reply = {400, pg_error("PGRST102", "Empty or invalid json").dump()};
                else
                    reply = rest(req.method, req.path.substr(9), entry.query, entry.body,
                                 req.get_header_value("Authorization"));
            } else {
                reply = {404, ""};
            }
        }
        res.status = reply.status;
        if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
        {
            std::lock_guard lock(mutex);
            journal[index].status = reply.status;
            if (!record_dir.empty() && req.path.rfind("/rest/v1/", 0) == 0) {
                Reply ignored;
                // The caller is worked out a second time merely to name the user in the record; a
                // refusal is already part of the reply.
                const auto who = caller(req.get_header_value("Authorization"), ignored);
                // The reply in short: an error's code, or the sync ids of the rows.
                const Json parsed = Json::parse(reply.body, nullptr, false);
                Json answer = Json::object();
                if (parsed.is_object() && parsed.contains("code")) answer["code"] = parsed["code"];
                if (parsed.is_array()) {
                    answer["sync_ids"] = Json::array();
                    for (const auto& r : parsed) answer["sync_ids"].push_back(r.is_object() && r.contains("sync_id") ? r["sync_id"] : Json());
                }
                record.push_back(Json{{"method", req.method},
                                      {"table", req.path.substr(9)},
                                      {"query", entry.query},
                                      {"user", who && !who->anon ? Json(who->sub) : Json(nullptr)},
                                      {"body", entry.body.is_discarded() ? Json(entry.raw_body) : entry.body},
                                      {"status", reply.status},
                                      {"reply", answer}});
            }
        }
        // Runs with the mutex released, so the callback may use the fake's public methods. The
        // request has taken effect by then, but the client has not yet got its answer, which
        // httplib sends once the handler returns.
        if (fault && fault->after) fault->after();
    }

    void write_record() const {
        // Names the file after the running test plus a number that counts through the process,
        // such as "Suite.Name.2.json", so two fakes in one test do not overwrite each other.
        // Invalid UTF-8 is replaced because dump() would otherwise throw, and this runs inside the
        // destructor.
        if (record_dir.empty() || record.empty()) return;
        static int fakes = 0;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "fake";
        std::ofstream(record_dir + "/" + name + "." + std::to_string(++fakes) + ".json") << record.dump(1, ' ', false, Json::error_handler_t::replace);
    }
};

FakeSupabase::FakeSupabase() : state_(std::make_unique<State>()) {
    // A positive result means that libsodium was already set up, so a negative one is the sole
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    auto& s = *state_;
    if (const char* dir = std::getenv("TAVRELIN_FAKE_RECORD")) s.record_dir = dir;
    // Static, so the migration is read once for all fakes of the process.
    static const auto types = migration_types(TAVRELIN_CLOUD_SCHEMA);
    for (const auto& t : cloud::sync_tables()) {
        TableSchema schema;
        // Columns come from the program's own table list plus the ids and relations named here,
        // and their types from the migration. If the program names a column the migration lacks,
        // construction throws, so the two cannot drift apart unnoticed.
        schema.columns = {"id", "local_id"};
        for (const auto& c : cloud::local_columns(t.local)) schema.columns.push_back(c);
        static const std::map<std::string, std::vector<std::string>> relations = {
            {"pairs", {"male_bird_sync_id", "female_bird_sync_id", "collection_sync_id"}},
            {"birds", {"collection_sync_id"}},
            {"clutches", {"pair_sync_id", "collection_sync_id"}},
            {"eggs", {"clutch_sync_id"}},
            {"expenses", {"collection_sync_id", "related_bird_sync_id", "bird_sync_id"}},
            {"revenues", {"collection_sync_id", "related_bird_sync_id", "bird_sync_id"}},
            {"health_treatments", {"product_sync_id", "collection_sync_id"}},
            {"health_treatment_birds", {"treatment_sync_id", "bird_sync_id"}},
        };
        if (const auto it = relations.find(t.cloud); it != relations.end())
            for (const auto& c : it->second) schema.columns.push_back(c);
        const auto declared = types.find(t.cloud);
        for (const auto& c : schema.columns) {
            if (declared == types.end() || !declared->second.count(c))
                throw std::runtime_error("fake backend: the migration declares no column " + t.cloud + "." + c);
            schema.types[c] = declared->second.at(c);
            if (schema.types[c] == "uuid") schema.uuid_columns.insert(c);
        }
        s.schemas[t.cloud] = schema;
        // An empty entry for each table, so that rows() and row(), which use at(), work before
        // anything has been stored.
        s.tables[t.cloud] = {};
    }
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { state_->handle(req, res); };
    s.server.Get(".*", handler);
    s.server.Post(".*", handler);
    s.server.Patch(".*", handler);
    s.server.Delete(".*", handler);
    s.server.set_keep_alive_timeout(1);
    s.server.set_tcp_nodelay(true);  // else each reply waits for the delayed ACK of its headers
    s.server.set_keep_alive_max_count(1000000);  // a client keeps one connection, as behind a real gateway
    // Binding comes before the thread starts, so the port is known, and base_url() usable, by the
    // time the constructor returns.
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) throw std::runtime_error("fake backend: no free port");
    s.thread = std::thread([this] { state_->server.listen_after_bind(); });
    // A stop() before the loop runs is lost, and the destructor would wait for ever.
    for (int i = 0; i < 5000 && !s.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSupabase::~FakeSupabase() {
    // Our own keep-alive connection would hold the server's worker until its time-out.
    cloud::http_release_thread_connections();
    // The order matters: stop() ends the listening loop, join() waits for it, and write_record()
    // then reads the record with no handler left to change it.
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
    state_->write_record();
}

std::string FakeSupabase::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

// Each fake gets its own port, so the file has to be written anew for every fake a test points the
// program at. An existing file is replaced.
void FakeSupabase::write_config(const config::Paths& paths, bool enabled) const {
    std::filesystem::create_directories(paths.data_dir());
    const Json config{{"enabled", enabled}, {"url", base_url()}, {"key", API_KEY}};
    std::ofstream(paths.cloud_config_path()) << config.dump(2);
}

// Goes round signup: neither a repeated email nor a short password is refused, and no tokens are
// made. If two users share email and password, a login finds the one added first.
std::string FakeSupabase::add_user(const std::string& email, const std::string& password, bool confirmed) {
    std::lock_guard lock(state_->mutex);
    state_->users.push_back({new_uuid_v4(), email, password, confirmed});
    return state_->users.back().id;
}

void FakeSupabase::set_autoconfirm(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->autoconfirm = on;
}

// Applies to tokens made from now on, as the expiry is fixed inside each token. A negative number
// gives tokens that have expired from the start.
void FakeSupabase::set_expires_in(long long seconds) {
    std::lock_guard lock(state_->mutex);
    state_->expires_in = seconds;
}

// Calls add up. Tokens already given out expire once the shifted time reaches their expiry.
void FakeSupabase::advance_clock(std::chrono::seconds by) {
    std::lock_guard lock(state_->mutex);
    state_->clock_offset += by;
}

void FakeSupabase::set_legacy_error_shape(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->legacy_errors = on;
}

std::vector<std::string> FakeSupabase::issued_tokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->issued;
}

// Logs a user in without a request, so nothing shows up in the journal, though the tokens do
// appear in issued_tokens(). Throws for an unknown id.
AuthSession FakeSupabase::session_for(const std::string& user_id) {
    std::lock_guard lock(state_->mutex);
    const auto it = std::find_if(state_->users.begin(), state_->users.end(),
                                 [&](const User& u) { return u.id == user_id; });
    if (it == state_->users.end()) throw std::runtime_error("fake backend: unknown user");
    const Json reply = state_->token_reply(*it);
    // The session's expiry is counted on the real clock, the token's own on the fake's shifted
    // one. After advance_clock by 3600 seconds the two lie an hour apart.
    return AuthSession{reply["access_token"], reply["refresh_token"], it->id, it->email,
                       static_cast<double>(std::time(nullptr) + state_->expires_in)};
}

void FakeSupabase::set_row_cap(std::size_t cap) {
    std::lock_guard lock(state_->mutex);
    state_->row_cap = cap;
}

// Makes the server look older than the client: a write or filter that names the column is then
// refused with 400, and existing rows lose the cell.
void FakeSupabase::remove_column(const std::string& table, const std::string& column) {
    std::lock_guard lock(state_->mutex);
    auto& cols = state_->schemas.at(table).columns;
    cols.erase(std::remove(cols.begin(), cols.end(), column), cols.end());
    for (auto& row : state_->tables[table]) row.erase(column);
}

// From then on, filters on the column must hold a uuid and writes are checked as one. Values
// already stored are left as they are.
void FakeSupabase::set_uuid_column(const std::string& table, const std::string& column) {
    std::lock_guard lock(state_->mutex);
    state_->schemas.at(table).uuid_columns.insert(column);
}

// Stores a row as if it had been there before: no caller, type or unique-key check applies, so the
// test has to supply a fitting user_id. A created_at left out stays null, unlike in a POST.
// Returns the row as stored, with the ids made here.
Json FakeSupabase::seed_row(const std::string& table, Json row) {
    std::lock_guard lock(state_->mutex);
    if (!row.contains("id")) row["id"] = new_uuid_v4();
    if (!row.contains("sync_id")) row["sync_id"] = new_uuid_v4();
    row = state_->normalised(state_->schemas.at(table), row);
    if (!state_->record_dir.empty()) state_->record.push_back(Json{{"method", "SEED"}, {"table", table}, {"body", row}});
    state_->tables[table].push_back(row);
    state_->index_row(table, state_->tables[table].size() - 1);
    return row;
}

// No type is declared, so writes to the column store what they are sent. Existing rows get a null
// cell because filters and sorting read cells by name.
void FakeSupabase::add_column(const std::string& table, const std::string& column) {
    std::lock_guard lock(state_->mutex);
    state_->schemas.at(table).columns.push_back(column);
    for (auto& row : state_->tables[table]) row[column] = nullptr;
}

// Acts as another client writing directly: no user, type or unique check, and updated_at changes
// only if it is among the changes. If several accounts hold the sync id, the row stored first is
// changed. Unknown columns are dropped without an error.
bool FakeSupabase::update_row(const std::string& table, const std::string& sync_id, const Json& changes) {
    std::lock_guard lock(state_->mutex);
    const auto& s = state_->schemas.at(table);
    const auto at = state_->candidates(table, sync_id);
    if (at.empty()) return false;
    if (!state_->record_dir.empty())
        state_->record.push_back(Json{{"method", "WEB"}, {"table", table}, {"sync_id", sync_id}, {"body", changes}});
    Json& row = state_->tables[table][at[0]];
    for (const auto& [k, v] : changes.items())
        if (std::find(s.columns.begin(), s.columns.end(), k) != s.columns.end())
            row[k] = is_time_column(k) ? normalise_timestamp(v) : v;
    // The changes may include a sync, local or user id, so the indexes are rebuilt without looking
    // at which keys moved.
    state_->reindex(table);
    return true;
}

// Looks across all users, and returns a copy of the first stored row with this sync id.
std::optional<Json> FakeSupabase::row(const std::string& table, const std::string& sync_id) const {
    std::lock_guard lock(state_->mutex);
    const auto at = state_->candidates(table, sync_id);
    if (at.empty()) return std::nullopt;
    return state_->tables.at(table)[at[0]];
}

std::vector<Json> FakeSupabase::rows(const std::string& table) const {
    std::lock_guard lock(state_->mutex);
    return state_->tables.at(table);
}

void FakeSupabase::add_fault(Fault fault) {
    std::lock_guard lock(state_->mutex);
    state_->faults.push_back(std::move(fault));
}

// A copy, so the caller can read it while requests go on arriving. An entry is added when its
// request comes in and gets its status once the reply is ready, so a delayed request can be listed
// before it is answered.
std::vector<FakeSupabase::Request> FakeSupabase::journal() const {
    std::lock_guard lock(state_->mutex);
    return state_->journal;
}

// Call this while no request is being served: handle() remembers its entry by position and comes
// back to set the status.
void FakeSupabase::clear_journal() {
    std::lock_guard lock(state_->mutex);
    state_->journal.clear();
}

// HTTP header names ignore letter case, hence strcasecmp. The first match counts. A missing header
// and an empty one both give "", and has_header tells them apart.
std::string FakeSupabase::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

bool FakeSupabase::Request::has_header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
    return false;
}

}  // namespace tavrelin::testing
