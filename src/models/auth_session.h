#pragma once

#include <cstdint>
#include <string>

namespace tavrelin {

// A signed-in cloud session as the context holds it once attached.
struct AuthSession {
    std::string access_token;
    std::string refresh_token;
    std::string user_id;
    std::string email;
    // Seconds since the epoch.
    std::int64_t expires_at = 0;
};

}  // namespace tavrelin
