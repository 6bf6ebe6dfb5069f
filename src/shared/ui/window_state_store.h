#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "config/config.h"

namespace tavrelin::ui {

// The window-state file: one JSON object with an entry {"state", "geometry"} per window key.
// A missing or damaged file reads as empty; every store rewrites the whole file.
class WindowStateStore {
public:
    static constexpr const char* FILE_NAME = "window_state.json";

    explicit WindowStateStore(std::filesystem::path file);

    static std::filesystem::path path_for(const config::Paths& paths);
    const std::filesystem::path& path() const { return file_; }

    // The whole file as an object (empty when missing, unreadable, no valid JSON or no object).
    nlohmann::ordered_json read_all() const;
    // The key's entry, or an empty object when it is missing or is no object.
    nlohmann::ordered_json entry(const std::string& key) const;
    // Sets the key's entry (a new key goes at the end) and writes the file through a temporary
    // file and a rename. Failures are ignored: the memory is a convenience.
    void store(const std::string& key, const nlohmann::ordered_json& value) const;

private:
    std::filesystem::path file_;
};

// The file every window uses (set once at start-up from the data folder).
void set_window_state_file(std::filesystem::path file);
std::filesystem::path window_state_file();

}  // namespace tavrelin::ui
