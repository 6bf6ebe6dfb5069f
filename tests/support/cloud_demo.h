#pragma once

#include <string>

#include "support/fake_supabase.h"

namespace tavrelin::testing {

inline constexpr const char* DEMO_EMAIL = "demo@tavrelin.pt";
inline constexpr const char* DEMO_PASSWORD = "demo123";

struct DemoAccount {
    std::string user_id;
    int records = 0;  // how many rows an import brings
};

// An account of the fake backend holding what the web front end would have stored: the species
// "Canários" with a pair of birds and a young bird, and an empty species "Periquitos".
DemoAccount seed_demo_account(FakeSupabase& fake, const std::string& email = DEMO_EMAIL,
                              const std::string& password = DEMO_PASSWORD);

}  // namespace tavrelin::testing
