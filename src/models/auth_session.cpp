/*
 * Turns a session into a JSON object and back. On the way in, two helpers separate a missing or
 * null value, which gets a blank or zero default, from one of an unusable kind, which comes back
 * as no value and voids the whole session.
 */
#include "models/auth_session.h"

#include <charconv>
#include <cmath>

#include "shared/text/text.h"

namespace tavrelin {

namespace {

// A scalar as text: missing and null give "", objects and arrays cannot be converted.
std::optional<std::string> as_text(const nlohmann::ordered_json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) return std::string{};
    if (it->is_string()) return text::trim(it->get_ref<const std::string&>());
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    // Fractions and booleans take their JSON spelling, so 1.5 gives "1.5" and true gives "true".
    if (it->is_number() || it->is_boolean()) return text::trim(it->dump());
    return std::nullopt;
}

std::optional<double> as_number(const nlohmann::ordered_json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) return 0.0;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        const std::string t = text::trim(it->get_ref<const std::string&>());
        if (t.empty()) return 0.0;
        double v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole text must be one finite number: "12.5" passes, "12x" stops before the end, and
        // "inf" parses but is not finite.
        if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json AuthSession::to_dict() const {
    nlohmann::ordered_json out;
    out["access_token"] = access_token;
    out["refresh_token"] = refresh_token;
    out["user_id"] = user_id;
    out["email"] = email;
    out["expires_at"] = expires_at;
    return out;
}

std::optional<AuthSession> AuthSession::from_dict(const nlohmann::ordered_json& data) {
    if (!data.is_object()) return std::nullopt;
    const auto access = as_text(data, "access_token");
    const auto refresh = as_text(data, "refresh_token");
    const auto user = as_text(data, "user_id");
    const auto email = as_text(data, "email");
    const auto expires = as_number(data, "expires_at");
    if (!access || !refresh || !user || !email || !expires) return std::nullopt;
    // Comes after the conversion check, because the optionals must hold a value before they are
    // dereferenced.
    if (access->empty() || user->empty()) return std::nullopt;
    return AuthSession{*access, *refresh, *user, *email, *expires};
}

}  // namespace tavrelin
