#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrelin::testing {

// A local stand-in for the update host on 127.0.0.1 (free port): the manifest, packages and
// redirects, with a journal of the requests.
class FakeUpdateServer {
public:
    struct Request {
        std::string path;
        std::string query;  // "t=..." for the manifest
        std::map<std::string, std::string> headers;
    };

    FakeUpdateServer();
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    std::string url(const std::string& path) const;
    // What a path answers (status, body, content type).
    void serve(const std::string& path, int status, std::string body, std::string content_type = "application/json");
    // A 302 to `to` that sets a cookie; the target then answers only to a request carrying it.
    void redirect_with_cookie(const std::string& from, const std::string& to);
    // A 302 whose Location is `location` exactly as given (another host, another scheme).
    void redirect_to_address(const std::string& from, const std::string& location);
    // Answers 200 with the body sent in chunks, without a length ahead.
    void serve_without_length(const std::string& path, std::string body,
                              std::string content_type = "application/octet-stream");
    std::vector<Request> requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A publisher's key pair.
struct Publisher {
    Publisher();
    std::string public_key_hex;
    std::string secret_key;
    std::string sign_base64(const std::string& data) const;
};

// A ZIP archive's bytes holding the given members (name, content), names kept as given;
// deflated, or stored as they are when `stored`.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members, bool stored = false);

}  // namespace tavrelin::testing
