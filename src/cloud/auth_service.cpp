/*
 * Logs in, signs up and renews sessions over Supabase Auth, and keeps the session and the
 * remembered login in two files. Requests go through post, which reports a failure as a Reply that
 * is not ok; session_from_reply turns a good one into a session, and save_session writes it with
 * protected tokens. Loading runs the other way through release_value, and a file still holding
 * clear text is written again in protected form. No current session is kept in the object: callers
 * pass one in or load it.
 */
#include "cloud/auth_service.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cloud/cloud_http.h"
#include "core/clock.h"
#include "core/logger.h"
#include "shared/text/text.h"

namespace tavrelin::cloud {

namespace {

auto log() { return logging::get("services.auth_service"); }

constexpr const char* NO_SESSION_TEXT = "Login aceite, mas a resposta não trouxe sessão válida.";
constexpr const char* GENERIC_FAILURE = "Falha de autenticação Tavrelin Cloud.";
constexpr const char* TOKEN_KEYS[] = {"access_token", "refresh_token"};

// Seconds with a fraction, on the same scale as AuthSession::expires_at, so the two can be
// compared directly.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(tavrelin::clock().now().time_since_epoch()).count();
}

// A text field of a reply: strings trimmed, whole numbers as digits, anything else "".
std::string reply_text(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    if (it == obj.end()) return {};
    if (it->is_string()) return text::trim(it->get_ref<const std::string&>());
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return {};
}

// Takes 3600, 3600.9 (cut to 3600) or the text "3600". Text must be a number to its last
// character, so "3600s" gives the fallback.
long long reply_whole_number(const Json& obj, const char* key, long long fallback) {
    const auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float() && std::isfinite(it->get<double>())) return static_cast<long long>(it->get<double>());
    if (it->is_string()) {
        const std::string t = text::trim(it->get_ref<const std::string&>());
        long long v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec == std::errc{} && end == t.data() + t.size() && !t.empty()) return v;
    }
    return fallback;
}

// The message a JSON error reply carries, in the shapes the Auth interface uses.
std::string error_message(const Json& body) {
    if (!body.is_object()) return {};
    // The first key with non-blank text wins: an empty "msg" beside an "error" of "x" gives "x".
    for (const char* key : {"msg", "error_description", "message", "error"}) {
        const auto it = body.find(key);
        if (it != body.end() && it->is_string() && !text::trim(it->get_ref<const std::string&>()).empty())
            return text::trim(it->get_ref<const std::string&>());
    }
    return {};
}

// Compares in lower case, and the first rule that fits decides. An empty result tells post and
// map_auth_error that the text is not a known failure.
std::optional<std::string> matched_sentence(const std::string& failure_text) {
    const std::string t = text::lower_ascii(failure_text);
    const auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    if (has("invalid login") || has("invalid credentials")) return "Email ou password inválidos.";
    if (has("email not confirmed")) return "Email ainda não confirmado.";
    if (has("already registered") || has("user already")) return "Essa conta já existe. Usa Entrar.";
    // Both words may stand anywhere, so "Password should be at least 6 characters" matches through
    // "password" and the digit.
    if (has("password") && has("6")) return "A password tem de cumprir o mínimo exigido.";
    return std::nullopt;
}

// The first 300 characters, cut on a character boundary.
std::string first_300_chars(const std::string& s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. The start of
        // character 301 finds chars at 300, and the cut falls just before it, so no character is
        // split.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == 300) return s.substr(0, i);
    }
    return s;
}

}  // namespace

// Known failures get their own sentence and blank text the general one; anything else is shown as
// it came, shortened. A request that got no answer has no failure text and so ends in the general
// sentence.
std::string map_auth_error(const std::string& failure_text) {
    if (auto s = matched_sentence(failure_text)) return *s;
    if (text::trim(failure_text).empty()) return GENERIC_FAILURE;
    return first_300_chars(failure_text);
}

// session_path_ and secrets_ both read env_, so env_ has to be declared ahead of them in the
// class: members are initialised in declaration order, not in the order written here.
AuthService::AuthService(CloudEnv env, std::optional<std::filesystem::path> session_path)
    : env_(std::move(env)),
      session_path_(session_path ? *session_path : env_.paths.cloud_session_path()),
      secrets_(env_.key_dir) {}

// An empty value is stored as an empty string, which keeps "no token" recognisable in the file.
Json AuthService::protect_or_empty(const std::string& clear) const {
    if (clear.empty()) return "";
    return secrets_.protect(clear);
}

// was_clear is only ever set, not reset, so one flag can gather the result of several calls. Empty
// text does not set it, which spares a file without a password a rewrite on each load. A value
// that is neither protected nor a string throws, and the loaders then treat the file as
// unreadable.
std::string AuthService::release_value(const Json& value, bool& was_clear) const {
    if (platform::SecretStore::is_protected(value)) return secrets_.release(value);
    if (value.is_string()) {
        if (!value.get_ref<const std::string&>().empty()) was_clear = true;
        return value.get<std::string>();
    }
    throw std::runtime_error("valor protegido ilegível");
}

// ---- stored session -------------------------------------------------------

std::optional<AuthSession> AuthService::load_session() const {
    // With an error code the check does not throw; a path that cannot be examined counts as no
    // session.
    std::error_code ec;
    if (!std::filesystem::exists(session_path_, ec)) return std::nullopt;
    std::optional<AuthSession> session;
    bool was_clear = false;
    try {
        Json data = Json::parse(read_text_file(session_path_));
        if (!data.is_object()) throw std::runtime_error("o ficheiro não tem um objeto JSON");
        // The tokens are released in place before from_dict runs, so the session is built from
        // clear values. Missing and null tokens are left for from_dict.
        for (const char* key : TOKEN_KEYS) {
            const auto it = data.find(key);
            if (it != data.end() && !it->is_null()) *it = release_value(*it, was_clear);
        }
        session = AuthSession::from_dict(data);
    } catch (const std::exception& e) {
        log()->error("Falha ao ler sessão Tavrelin Cloud. {}", e.what());
        return std::nullopt;
    }
    // The session is already usable here, so a failed rewrite is only logged, and the next load
    // tries again.
    if (session && was_clear) {
        try {
            save_session(*session);
        } catch (const std::exception& e) {
            log()->error("Falha ao regravar a sessão Tavrelin Cloud na forma protegida. {}", e.what());
        }
    }
    return session;
}

void AuthService::save_session(const AuthSession& session) const {
    Json data = session.to_dict();
    // Must follow to_dict, which fills the object first: these two lines replace its tokens with
    // the protected forms before anything is written.
    data["access_token"] = protect_or_empty(session.access_token);
    data["refresh_token"] = protect_or_empty(session.refresh_token);
    // This and the write below may throw. load_session catches that, while login, signup and
    // refresh_session pass it on to their caller.
    std::filesystem::create_directories(session_path_.parent_path());
    write_text_file_atomic(session_path_, dump_json(data));
}

void AuthService::clear_session() const {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so this may be called without a stored
    // session.
    std::filesystem::remove(session_path_, ec);
    if (ec) log()->error("Falha ao limpar sessão Tavrelin Cloud. {}", ec.message());
}

// ---- remembered login -----------------------------------------------------

SavedLogin AuthService::load_saved_login() const {
    const auto path = saved_login_path();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    SavedLogin login;
    bool was_clear = false;
    try {
        const Json data = Json::parse(read_text_file(path));
        if (!data.is_object()) throw std::runtime_error("o ficheiro não tem um objeto JSON");
        login.email = reply_text(data, "email");
        const auto it = data.find("password");
        if (it != data.end() && !it->is_null()) login.password = release_value(*it, was_clear);
    } catch (const std::exception& e) {
        log()->error("Falha ao ler dados guardados da Tavrelin Cloud. {}", e.what());
        // Returns a new empty login because the email may already have been filled in when the
        // password failed.
        return {};
    }
    if (was_clear) {
        try {
            save_saved_login(login.email, login.password);
        } catch (const std::exception& e) {
            log()->error("Falha ao regravar os dados guardados da Tavrelin Cloud na forma protegida. {}", e.what());
        }
    }
    return login;
}

void AuthService::save_saved_login(const std::string& email, const std::string& password) const {
    Json data;
    // Only the email is trimmed; spaces in a password may belong to it and are kept.
    data["email"] = text::trim(email);
    data["password"] = protect_or_empty(password);
    const auto path = saved_login_path();
    std::filesystem::create_directories(path.parent_path());
    write_text_file_atomic(path, dump_json(data));
}

void AuthService::clear_saved_login() const {
    std::error_code ec;
    std::filesystem::remove(saved_login_path(), ec);
    if (ec) log()->error("Falha ao limpar dados guardados da Tavrelin Cloud. {}", ec.message());
}

// ---- requests -------------------------------------------------------------

AuthService::Reply AuthService::post(const std::string& endpoint, const Json& body,
                                     const std::vector<std::string>& secrets) const {
    Reply out;
    try {
        // Stands inside the try so that a configuration that cannot be loaded ends as a failed
        // request, not as an exception in login.
        const Json config = load_config(env_);
        const std::string key = effective_key(config);
        HttpRequest req;
        req.method = "POST";
        // The endpoint may bring its own query, as in "token?grant_type=password", and is appended
        // unescaped.
        req.url = effective_url(config) + "/auth/v1/" + endpoint;
        req.headers = {{"apikey", key},
                       {"Authorization", "Bearer " + key},
                       {"Content-Type", "application/json"},
                       {"Accept", "application/json"}};
        req.has_body = true;
        req.body = dump_compact(body);
        req.timeout = env_.timeout;
        const HttpReply reply = http_send(req);
        if (!reply.answered) {
            log()->warn("Supabase Auth indisponível: {}", reply.error);
            return out;
        }
        // Comes before parsing because Json::parse rejects text with invalid UTF-8, and one bad
        // byte would lose the whole reply.
        const std::string text = drop_invalid_utf8(reply.body);
        if (!reply.success()) {
            // The server may repeat what was sent, so the caller lists the values to mask in the
            // log.
            log()->warn("Supabase Auth HTTP {}: {}", reply.status, mask_secrets(text, secrets));
            // The false argument turns parse exceptions off; bad text gives a discarded value,
            // which is tested next.
            const Json parsed = Json::parse(text, nullptr, false);
            const std::string message = parsed.is_discarded() ? std::string{} : error_message(parsed);
            // The rules read the whole body; only the server's own message is ever
            // shown, never a page that is no JSON (a proxy's HTML).
            out.failure_text = matched_sentence(text) ? text : message;
            return out;
        }
        // A success status with an empty body is still ok. With {} as the value, login then
        // reports a missing session, while signup reports an account that may need confirming.
        if (text::trim(text).empty()) {
            out.ok = true;
            out.value = Json::object();
            return out;
        }
        out.value = Json::parse(text, nullptr, false);
        if (out.value.is_discarded()) {
            log()->warn("Supabase Auth indisponível: {}", "a resposta não é JSON");
            // Puts a plain null in place of the discarded value, and ok stays unset.
            out.value = Json();
            return out;
        }
        out.ok = true;
    } catch (const std::exception& e) {
        log()->warn("Supabase Auth indisponível: {}", e.what());
        // Drops whatever was filled in before the exception, so the caller sees a plain failure
        // without text.
        out = Reply{};
    }
    return out;
}

// Reads the id and email from the nested "user" object first and from the top level when they are
// empty there. Without an access token or a user id there is no session; an empty email or refresh
// token is accepted.
std::optional<AuthSession> AuthService::session_from_reply(const Json& reply) const {
    if (!reply.is_object()) return std::nullopt;
    const auto user_it = reply.find("user");
    const Json user = user_it != reply.end() && user_it->is_object() ? *user_it : Json::object();
    AuthSession s;
    s.user_id = reply_text(user, "id");
    if (s.user_id.empty()) s.user_id = reply_text(reply, "user_id");
    s.email = reply_text(user, "email");
    if (s.email.empty()) s.email = reply_text(reply, "email");
    s.access_token = reply_text(reply, "access_token");
    s.refresh_token = reply_text(reply, "refresh_token");
    long long expires_in = reply_whole_number(reply, "expires_in", 3600);
    if (expires_in == 0) expires_in = 3600;
    if (s.access_token.empty() || s.user_id.empty()) return std::nullopt;
    // A lifetime counts as at least 300 seconds: 120 becomes 300, while a missing or zero value
    // has already become 3600.
    s.expires_at = now_seconds() + static_cast<double>(std::max<long long>(expires_in, 300));
    return s;
}

AuthResult AuthService::login(const std::string& email, const std::string& password) const {
    Json body;
    body["email"] = email;
    body["password"] = password;
    const Reply reply = post("token?grant_type=password", body, {password});
    if (!reply.ok) return {false, map_auth_error(reply.failure_text), std::nullopt};
    auto session = session_from_reply(reply.value);
    if (!session) return {false, NO_SESSION_TEXT, std::nullopt};
    // Saved before success is reported, so a login that returns true has its session on disk.
    save_session(*session);
    return {true, "Login efetuado.", session};
}

AuthResult AuthService::signup(const std::string& email, const std::string& password) const {
    Json body;
    body["email"] = email;
    body["password"] = password;
    const Reply reply = post("signup", body, {password});
    if (!reply.ok) return {false, map_auth_error(reply.failure_text), std::nullopt};
    // A good reply without a session is still a success here: the account was made, but the user
    // has to log in later.
    if (auto session = session_from_reply(reply.value)) {
        save_session(*session);
        return {true, "Conta criada e sessão iniciada.", session};
    }
    return {true, "Conta criada. Confirma o email se for pedido e depois faz login.", std::nullopt};
}

// Trades the refresh token for a new session and stores it over the old one. On failure the result
// is empty and the stored file stays as it was. Both old tokens are masked in the log.
std::optional<AuthSession> AuthService::refresh_session(const AuthSession& session) const {
    if (session.refresh_token.empty()) return std::nullopt;
    Json body;
    body["refresh_token"] = session.refresh_token;
    const Reply reply = post("token?grant_type=refresh_token", body, {session.refresh_token, session.access_token});
    if (!reply.ok) return std::nullopt;
    auto renewed = session_from_reply(reply.value);
    if (renewed) save_session(*renewed);
    return renewed;
}

// May send a request and rewrite the session file. A session that ends within 60 seconds is valid
// only if it can be renewed: at time 1000, an expiry of 1060 triggers the renewal and 1061 does
// not. An expiry of 0 skips the time check. The renewed tokens go to the file, not into the
// argument, so load the session again to use them.
bool AuthService::is_valid(const std::optional<AuthSession>& session) const {
    if (!session || session->access_token.empty() || session->user_id.empty()) return false;
    if (session->expires_at != 0 && session->expires_at <= now_seconds() + 60) return refresh_session(*session).has_value();
    return true;
}

}  // namespace tavrelin::cloud
