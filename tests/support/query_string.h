#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavrelin::testing {

// A percent-encoded query text decoded ("+" is a blank), as a REST server reads it.
std::string url_decode(const std::string& s);

// The parameters of a query text ("a=1&b=2"), decoded, in their order; empty parts are skipped.
std::vector<std::pair<std::string, std::string>> query_params(const std::string& query);

}  // namespace tavrelin::testing
