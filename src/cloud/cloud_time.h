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

// A stored stamp in UTC, by the clock that wrote it: a zone is honoured; a
// zone-less stamp with "T" is the program's local time (the repositories'
// clock); one with a blank, or a date alone, is the database's UTC clock.
std::optional<std::chrono::sys_seconds> stamp_to_utc(std::string_view text);
std::optional<std::chrono::sys_seconds> stamp_to_utc(const std::optional<std::string>& text);
// A stored stamp as the cloud receives it: UTC with its zone ("…Z"); text
// that cannot be read is passed on as it is.
std::string stamp_for_cloud(const std::string& text);
std::string format_utc(std::chrono::sys_seconds t);

// Both readable and the cloud's later, or only the cloud's readable; both
// read by stamp_to_utc.
bool is_cloud_newer(const std::optional<std::string>& cloud, const std::optional<std::string>& local);

}  // namespace tavrelin::cloud
