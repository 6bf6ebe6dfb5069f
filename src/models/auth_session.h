#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavrelin {

// A signed-in cloud user: the tokens the Auth interface gave, the account and
// when the access token runs out.
struct AuthSession {
    std::string access_token;
    std::string refresh_token;  // may be empty
    std::string user_id;
    std::string email;  // may be empty
    // Seconds since the epoch; 0 is unknown, and such a session is never renewed.
    double expires_at = 0;

    // Exactly the five fields, in this order.
    nlohmann::ordered_json to_dict() const;
    // Texts converted and trimmed, expires_at read as a number; no session when
    // access_token or user_id is empty or a value cannot be converted.
    static std::optional<AuthSession> from_dict(const nlohmann::ordered_json& data);

    bool operator==(const AuthSession&) const = default;
};

}  // namespace tavrelin
