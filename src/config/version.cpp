/*
 * Hands out the version constant as a std::string.
 */
#include "config/version.h"

namespace tavrelin::version {

std::string get_app_version() { return APP_VERSION; }

}  // namespace tavrelin::version
