#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Time stamps as the cloud engine writes and compares them.
namespace tavrelin::cloud {

// UTC to the second: "2026-03-01T09:05:00Z".
std::string cloud_now();

// ISO 8601 read for a comparison: a date alone is midnight; "T" or a blank
// between date and time; an optional fraction (dropped); an optional "Z" or
// ±hh:mm, converted to UTC; a time without zone is taken as it stands.
// Blank or unreadable text gives no time.
std::optional<std::chrono::sys_seconds> parse_cloud_time(std::string_view text);
std::optional<std::chrono::sys_seconds> parse_cloud_time(const std::optional<std::string>& text);

// Both readable and the cloud's later, or only the cloud's readable.
bool is_cloud_newer(const std::optional<std::string>& cloud, const std::optional<std::string>& local);

}  // namespace tavrelin::cloud
