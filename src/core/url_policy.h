#pragma once

#include <string>

// Which addresses the program sends requests to.
namespace tavrelin::net {

// https with any host, or http with a loopback host (127.0.0.0/8, ::1, localhost).
bool is_allowed_url(const std::string& url);

}  // namespace tavrelin::net
