/*
 * Holds the program's version and its database schema number.
 */
#pragma once

#include <string>

namespace tavrelin::version {

inline constexpr const char* APP_VERSION = "1.8.14";
inline constexpr int DB_SCHEMA_VERSION = 6;

std::string get_app_version();

}  // namespace tavrelin::version
