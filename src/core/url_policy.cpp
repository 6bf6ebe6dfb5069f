/*
 * Lets libcurl parse the URL and then judges only its scheme and host, both lower-cased first.
 * Text that libcurl cannot parse, or that lacks either part, is refused. No name is resolved: the
 * host is compared as text or read as a dotted IPv4 literal.
 */
#include "core/url_policy.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>

#include "shared/text/text.h"

namespace tavrelin::net {

namespace {

struct UrlParts {
    std::string scheme;
    std::string host;
};

bool split_url(const std::string& url, UrlParts& parts) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        parts.scheme = text::lower_ascii(scheme);
        parts.host = text::lower_ascii(host);
    }
    curl_free(scheme);
    curl_free(host);
    return ok;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost") return true;
    if (host == "[::1]" || host == "::1") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

}  // namespace

bool is_allowed_url(const std::string& url) {
    UrlParts parts;
    if (!split_url(url, parts)) return false;
    if (parts.scheme == "https") return !parts.host.empty();
    return parts.scheme == "http" && is_loopback_host(parts.host);
}

}  // namespace tavrelin::net
