/*
 * Serves canned HTTP answers from a background thread and makes the signed and zipped material
 * that such answers can carry. Callers fill a table keyed by path, and one catch-all GET handler
 * journals each request before looking its path up there. A single mutex guards both table and
 * journal, so answers may be changed while requests are coming in. Key pairs, signatures and
 * archives are built apart from the server and share no state with it.
 */
#include "support/fake_update_server.h"

#include <httplib.h>
#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"

namespace tavrelin::testing {

// The mutex covers journal and answers. The port needs no lock because it is set before the thread
// starts and stays fixed.
struct FakeUpdateServer::State {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<Request> journal;
    // Several fields can be set at once; the handler tries location, chunked, redirect_to and
    // needs_cookie in that order, then falls back to status and body.
    struct Answer {
        int status = 200;
        std::string body;
        std::string type;
        std::string redirect_to;
        std::string needs_cookie;
        std::string location;  // a raw redirect
        bool chunked = false;
    };
    std::map<std::string, Answer> answers;
};

FakeUpdateServer::FakeUpdateServer() : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        auto& st = *state_;
        // Copied under the lock, so the response is built without holding it and a later change to
        // the table can't affect it.
        State::Answer answer;
        {
            std::lock_guard lock(st.mutex);
            Request r{req.path, {}, {}};
            std::string query;
            // Rebuilt from decoded parameters, so it can differ from the text sent: "t=a%20b" is
            // journalled as "t=a b".
            for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
            r.query = query;
            for (const auto& [k, v] : req.headers) r.headers[k] = v;
            // Journalled before the lookup, so requests that end in 404 are recorded too.
            st.journal.push_back(std::move(r));
            const auto it = st.answers.find(req.path);
            if (it == st.answers.end()) {
                res.status = 404;
                return;
            }
            answer = it->second;
        }
        if (!answer.location.empty()) {
            res.status = 302;
            res.set_header("Location", answer.location);
            res.set_content("<html>moved</html>", "text/html");
            return;
        }
        if (answer.chunked) {
            // The provider runs after this handler has returned, so the body is kept alive by
            // shared ownership.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            res.status = 200;
            res.set_chunked_content_provider(answer.type, [body](std::size_t offset, httplib::DataSink& sink) {
                constexpr std::size_t CHUNK = 64;
                // A 150-byte body goes out as 64, 64 and 22 bytes at offsets 0, 64 and 128; the
                // call at offset 150 ends the stream.
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body->data() + offset, std::min(CHUNK, body->size() - offset));
            });
            return;
        }
        if (!answer.redirect_to.empty()) {
            res.status = 302;
            res.set_header("Location", url(answer.redirect_to));
            res.set_header("Set-Cookie", "session=granted; Path=/");
            res.set_content("<html>moved</html>", "text/html");
            return;
        }
        if (!answer.needs_cookie.empty() && req.get_header_value("Cookie").find(answer.needs_cookie) == std::string::npos) {
            res.status = 403;
            res.set_content("<html>sign in first</html>", "text/html");
            return;
        }
        res.status = answer.status;
        res.set_content(answer.body, answer.type);
    });
    s.server.set_keep_alive_timeout(1);
    s.server.set_tcp_nodelay(true);
    // Binding here rather than on the thread makes the port known, and url() usable, once the
    // constructor returns.
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) throw std::runtime_error("fake update server: no port");
    s.thread = std::thread([this] { state_->server.listen_after_bind(); });
}

FakeUpdateServer::~FakeUpdateServer() {
    // The thread blocks in listen_after_bind until stop, so the join has to come second.
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string FakeUpdateServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

void FakeUpdateServer::serve(const std::string& path, int status, std::string body, std::string content_type) {
    std::lock_guard lock(state_->mutex);
    auto& a = state_->answers[path];
    // The cookie demand survives the reset, so redirect_with_cookie may be called before or after
    // its target is served. Any redirect on this path is dropped.
    const std::string cookie = a.needs_cookie;
    a = State::Answer{};
    a.status = status;
    a.body = std::move(body);
    a.type = std::move(content_type);
    a.needs_cookie = cookie;
}

void FakeUpdateServer::redirect_with_cookie(const std::string& from, const std::string& to) {
    std::lock_guard lock(state_->mutex);
    state_->answers[from].redirect_to = to;
    // A target not served yet gets an entry here, answering 200 with an empty body once the cookie
    // is sent.
    state_->answers[to].needs_cookie = "session=granted";
}

void FakeUpdateServer::redirect_to_address(const std::string& from, const std::string& location) {
    std::lock_guard lock(state_->mutex);
    state_->answers[from] = State::Answer{};
    state_->answers[from].location = location;
}

void FakeUpdateServer::serve_without_length(const std::string& path, std::string body, std::string content_type) {
    std::lock_guard lock(state_->mutex);
    auto& a = state_->answers[path];
    a = State::Answer{};
    a.body = std::move(body);
    a.type = std::move(content_type);
    a.chunked = true;
}

std::vector<FakeUpdateServer::Request> FakeUpdateServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->journal;
}

Publisher::Publisher() {
    // A return of 1 means the library was already initialised, so only negative values are
    // failures.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    public_key_hex = hex;
    // Raw bytes may include zeros, so the length is passed explicitly.
    secret_key.assign(reinterpret_cast<const char*>(sk), sizeof sk);
}

std::string Publisher::sign_base64(const std::string& data) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         reinterpret_cast<const unsigned char*>(secret_key.data()));
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return b64;
}

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members, bool stored) {
    TempDir dir;
    const auto path = dir.path() / "package.zip";
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (z == nullptr) throw std::runtime_error("zip_open");
    for (const auto& [name, content] : members) {
        // libzip keeps a pointer to the content without copying it, so members must stay unchanged
        // until zip_close.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        // With the overwrite flag a repeated name replaces the earlier member, so the last content
        // wins.
        const zip_int64_t index =
            src == nullptr ? -1 : zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive owns the source only after a successful add; until then it must be freed
            // here.
            if (src != nullptr) zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("zip_file_add");
        }
        if (stored && zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
            zip_discard(z);
            throw std::runtime_error("zip_set_file_compression");
        }
    }
    // The archive is written to disk only at this point, so the file can't be read back earlier.
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tavrelin::testing
