#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// HTTPS requests of the cloud over libcurl: one reusable handle per thread, so
// the requests of one run keep their connection alive; certificates checked.
namespace tavrelin::cloud {

// Far above any page of rows the engine asks for; a backend that ignores the
// limit cannot fill the memory with one reply.
inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{32} << 20;

struct HttpRequest {
    std::string method;  // "GET", "POST", "PATCH", "DELETE"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    bool has_body = false;
    std::string body;
    std::chrono::milliseconds timeout{12000};
    // A reply body beyond this is not read on: the request fails (`too_large`).
    std::size_t max_body = MAX_REPLY_BYTES;
};

struct HttpReply {
    bool answered = false;  // false: no connection, time-out, refused address
    long status = 0;
    std::string body;
    std::string error;  // libcurl's text when not answered (for the log only)
    bool too_large = false;  // answered, but the body ran past `max_body` and was dropped
    bool success() const { return answered && !too_large && status >= 200 && status < 300; }
};

// Never throws; a refused address is logged and sends nothing.
HttpReply http_send(const HttpRequest& request);

// Closes the calling thread's connections (its handle is made again on the next
// request): for a thread that is done with the cloud, and for tests that stop a
// local server.
void http_release_thread_connections();

// https with any host, or http with a loopback host (127.0.0.0/8, ::1, localhost).
bool is_allowed_url(const std::string& url);

// Percent-encodes UTF-8, leaving only ASCII letters, digits and "_.-~".
std::string percent_encode(std::string_view value);

// A reply text fit for the log: JSON Web Tokens and the values of token and
// password keys masked, and so is every text of `secrets`.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets = {});

// The body decoded as UTF-8 with undecodable bytes dropped.
std::string drop_invalid_utf8(std::string_view text);

}  // namespace tavrelin::cloud
