/*
 * Takes a query text apart into decoded name and value pairs. query_params splits on the
 * separators first and then passes each piece to url_decode, so an encoded "&" or "=" stays inside
 * its value.
 */
#include "support/query_string.h"

#include <cctype>

namespace tavrelin::testing {

std::string url_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            // A "%" without two hex digits after it is copied unchanged, so "50%" stays "50%",
            // while "%41" becomes "A".
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> query_params(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string part = query.substr(start, amp - start);
        start = amp + 1;
        if (part.empty()) continue;
        // Only the first "=" splits, so "a=b=c" gives "a" and "b=c". Without one, the whole part
        // is the name and the value is empty.
        const auto eq = part.find('=');
        out.emplace_back(url_decode(part.substr(0, eq)), eq == std::string::npos ? "" : url_decode(part.substr(eq + 1)));
    }
    return out;
}

}  // namespace tavrelin::testing
