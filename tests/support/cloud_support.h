#pragma once

#include <chrono>
#include <string>

#include "cloud/cloud_config.h"
#include "support/fake_supabase.h"
#include "support/test_support.h"

namespace tavrelin::testing {

// A data folder and a key folder of their own, the fake backend, and the
// data folder's cloud settings pointing at it (switched on). Requests time out
// after two seconds unless a test says otherwise.
struct CloudWorld {
    TempDir data;
    TempDir keys;
    FakeSupabase fake;
    cloud::CloudEnv env;

    CloudWorld();
    // A new user of the fake and a session for them.
    AuthSession user_session(const std::string& email = "ana@example.pt");
};

inline constexpr std::chrono::milliseconds SHORT_TIMEOUT{200};
// Longer than SHORT_TIMEOUT: a reply that comes too late.
inline constexpr std::chrono::milliseconds LATE_REPLY{700};

}  // namespace tavrelin::testing
