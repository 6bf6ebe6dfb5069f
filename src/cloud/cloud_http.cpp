/*
 * Sends one blocking HTTP request through libcurl and prepares reply text for the log. A request
 * passes the address check, borrows the calling thread's handle, has its options set afresh and
 * collects the body through a size-limited callback. The outcome comes back in the reply's fields,
 * so callers look there for a refusal, a transport error or an oversized body. The masking helpers
 * work on plain text without parsing it, so they also cope with replies that are not valid JSON.
 */
#include "cloud/cloud_http.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <algorithm>
#include <cctype>

#include "core/logger.h"
#include "core/url_policy.h"
#include "shared/text/text.h"

namespace tavrelin::cloud {

namespace {

auto log() { return logging::get("services.cloud_http"); }

// The call_once lets several threads make their first handle at the same moment while libcurl's
// global set-up still runs once.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread: curl_easy_reset keeps its live connections.
struct ThreadHandle {
    CURL* handle = nullptr;
    ThreadHandle() {
        global_init();
        handle = curl_easy_init();
    }
    ~ThreadHandle() {
        if (handle) curl_easy_cleanup(handle);
    }
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
};

// A pointer rather than a plain thread_local object, so the handle can be destroyed before the
// thread ends and made again later.
std::unique_ptr<ThreadHandle>& thread_slot() {
    thread_local std::unique_ptr<ThreadHandle> h;
    return h;
}

CURL* thread_handle() {
    auto& slot = thread_slot();
    if (!slot) slot = std::make_unique<ThreadHandle>();
    return slot->handle;
}

struct BodySink {
    std::string* body;
    std::size_t max;
    bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t n, void* out) {
    auto* sink = static_cast<BodySink*>(out);
    // The limit itself still fits: with max 10 and 8 bytes held, 2 more are taken and 3 are
    // refused. The flag tells this stop apart from other write errors once the transfer returns.
    if (sink->body->size() + size * n > sink->max) {
        sink->too_large = true;
        return 0;  // libcurl stops reading
    }
    sink->body->append(data, size * n);
    return size * n;
}

}  // namespace

void http_release_thread_connections() { thread_slot().reset(); }

bool is_allowed_url(const std::string& url) { return net::is_allowed_url(url); }

std::string percent_encode(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    // Bytes are read as unsigned because a negative char would index outside hex. Each byte of a
    // multi-byte character is encoded by itself: "é" is C3 A9 and becomes "%C3%A9".
    for (const unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

namespace {

bool jwt_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// Runs shaped like a JSON Web Token ("eyJ…" with two dots) become "***".
std::string mask_jwts(const std::string& in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t at = in.find("eyJ", i);
        if (at == std::string::npos) break;
        std::size_t end = at;
        while (end < in.size() && jwt_char(in[end])) ++end;
        // Two dots are the least a token's three parts need: "eyJa.b.c" is masked, "eyJa.b" is
        // copied as it stands. The run holds at least "eyJ", so the scan moves forward each time.
        const auto dots = std::count(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(end), '.');
        out.append(in, i, at - i);
        out += dots >= 2 ? std::string("***") : in.substr(at, end - at);
        i = end;
    }
    out.append(in, std::min(i, in.size()), std::string::npos);
    return out;
}

// The text values of JSON keys naming a token, a password or a secret become "***".
std::string mask_keyed_values(const std::string& in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t open = in.find('"', i);
        if (open == std::string::npos) break;
        const std::size_t close = in.find('"', open + 1);
        if (close == std::string::npos) break;
        // A lower-case substring match, so "access_token" and "Refresh_Token" both count as secret
        // keys.
        const std::string key = text::lower_ascii(std::string_view(in).substr(open + 1, close - open - 1));
        std::size_t j = close + 1;
        while (j < in.size() && std::isspace(static_cast<unsigned char>(in[j]))) ++j;
        const bool secret_key = key.find("token") != std::string::npos || key.find("password") != std::string::npos ||
                                key.find("secret") != std::string::npos;
        // A quoted text that is no secret key, or has no colon after it, is copied with its
        // closing quote, and the search goes on behind it.
        if (!secret_key || j >= in.size() || in[j] != ':') {
            out.append(in, i, close + 1 - i);
            i = close + 1;
            continue;
        }
        ++j;
        while (j < in.size() && std::isspace(static_cast<unsigned char>(in[j]))) ++j;
        // A number, null, object or array is not masked as a whole; scanning resumes at it, so
        // secret keys nested inside are still found.
        if (j >= in.size() || in[j] != '"') {
            out.append(in, i, j - i);
            i = j;
            continue;
        }
        // A backslash skips the character after it, so an escaped quote does not end the value
        // early and leave its tail readable.
        std::size_t k = j + 1;
        while (k < in.size() && in[k] != '"') k += in[k] == '\\' ? 2 : 1;
        out.append(in, i, j + 1 - i);
        out += "***\"";
        // In a text cut off inside the value, k can pass the end; the clamp keeps the final append
        // in range. The cut value is masked as well.
        i = std::min(k + 1, in.size());
    }
    out.append(in, std::min(i, in.size()), std::string::npos);
    return out;
}

}  // namespace

std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& s : secrets) {
        // An empty text is found at every position, so the loop below would insert "***" without
        // end.
        if (s.empty()) continue;
        // The search resumes behind the inserted "***", so a secret made of asterisks is not
        // matched in its own mask.
        for (std::size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 3)) out.replace(at, s.size(), "***");
    }
    return mask_keyed_values(mask_jwts(out));
}

std::string drop_invalid_utf8(std::string_view s) { return text::valid_utf8(s, ""); }

HttpReply http_send(const HttpRequest& req) {
    HttpReply reply;
    if (!is_allowed_url(req.url)) {
        log()->warn("Endereço da Tavrelin Cloud recusado (só https, ou http num endereço local): {}", req.url);
        reply.error = "endereço recusado";
        return reply;
    }
    CURL* h = thread_handle();
    if (!h) {
        reply.error = "libcurl indisponível";
        return reply;
    }
    // Clears the options of the thread's previous request, among them the pointer to that call's
    // sink, which no longer exists.
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The address check covers only the first URL, so a redirect is not followed: a 3xx comes back
    // as an answered reply for which success() is false.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for time-outs, which does not go together with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    BodySink sink{&reply.body, req.max_body};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    if (req.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (req.has_body) {
        // The size must be set before the copy: libcurl then copies exactly that many bytes
        // instead of stopping at the first NUL.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : req.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // An empty value removes the header libcurl may add by itself, which would make a larger
    // upload wait for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(h);
    // libcurl does not copy the list, so it may be freed only after the transfer, and before the
    // returns below.
    curl_slist_free_all(headers);
    // The server did answer here, so its status is kept and answered is set, but the partial body
    // is dropped.
    if (rc == CURLE_WRITE_ERROR && sink.too_large) {
        reply.body.clear();
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
        reply.answered = true;
        reply.too_large = true;
        reply.error = "resposta demasiado grande";
        return reply;
    }
    if (rc != CURLE_OK) {
        reply.body.clear();
        reply.error = curl_easy_strerror(rc);
        return reply;
    }
    // Reached for any HTTP status, so a 404 or 500 also counts as answered and keeps its body;
    // success() makes the distinction.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.answered = true;
    return reply;
}

}  // namespace tavrelin::cloud
