/*
 * Writes the fake backend's settings into a temporary data folder and makes users who all share
 * one password.
 */
#include "support/cloud_support.h"

namespace tavrelin::testing {

CloudWorld::CloudWorld() : env{data.paths(), keys.path() / "Tavrelin", std::chrono::milliseconds(2000)} {
    fake.write_config(data.paths());
}

AuthSession CloudWorld::user_session(const std::string& email) {
    return fake.session_for(fake.add_user(email, "segredo123"));
}

}  // namespace tavrelin::testing
