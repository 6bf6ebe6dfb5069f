#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cloud/cloud_config.h"
#include "models/auth_session.h"
#include "platform/secret_store.h"

namespace tavrelin::cloud {

struct AuthResult {
    bool ok = false;
    std::string message;  // the sentence for the user
    std::optional<AuthSession> session;
};

struct SavedLogin {
    std::string email;
    std::string password;
};

// The user's sentence for a failure text of the Auth interface.
std::string map_auth_error(const std::string& failure_text);

// Sign-in, sign-up, renewal and the stored session of the cloud account. Keeps
// nothing in memory: the state is the session file and the remembered-login
// file, whose tokens and password are held in the secret store's protected form.
class AuthService {
public:
    // session_path defaults to the data folder's supabase_session.json.
    explicit AuthService(CloudEnv env, std::optional<std::filesystem::path> session_path = std::nullopt);

    const std::filesystem::path& session_path() const { return session_path_; }
    std::filesystem::path saved_login_path() const { return env_.paths.cloud_saved_login_path(); }

    std::optional<AuthSession> load_session() const;
    // Throws when the file cannot be written.
    void save_session(const AuthSession& session) const;
    void clear_session() const;

    SavedLogin load_saved_login() const;
    // Throws when the file cannot be written.
    void save_saved_login(const std::string& email, const std::string& password) const;
    void clear_saved_login() const;

    // Renews a session that runs out within a minute; the renewed one goes to
    // the file, the one passed in is left as it was.
    bool is_valid(const std::optional<AuthSession>& session) const;

    AuthResult login(const std::string& email, const std::string& password) const;
    AuthResult signup(const std::string& email, const std::string& password) const;
    std::optional<AuthSession> refresh_session(const AuthSession& session) const;

private:
    struct Reply {
        bool ok = false;
        Json value;
        std::string failure_text;  // for the mapping to the user's sentence
    };
    Reply post(const std::string& endpoint, const Json& body, const std::vector<std::string>& secrets) const;
    std::optional<AuthSession> session_from_reply(const Json& reply) const;
    Json protect_or_empty(const std::string& clear) const;
    std::string release_value(const Json& value, bool& was_clear) const;

    CloudEnv env_;
    std::filesystem::path session_path_;
    platform::SecretStore secrets_;
};

}  // namespace tavrelin::cloud
