#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

// Reading and writing the cloud's small JSON state files.
namespace tavrelin::cloud {

using Json = nlohmann::ordered_json;

// The whole file as bytes; throws std::runtime_error when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

// Writes beside the target, flushes to disk and renames over it, so a crash
// leaves the old file or the new one, never half of one. The file gets mode
// 0600: some of these files hold protected secrets. Throws on failure.
void write_text_file_atomic(const std::filesystem::path& path, const std::string& content);

// Indented by two spaces; invalid UTF-8 (text from SQLite) replaced, never thrown on.
std::string dump_json(const Json& value, bool ascii_only = false);
// Compact, for request bodies.
std::string dump_compact(const Json& value);

}  // namespace tavrelin::cloud
