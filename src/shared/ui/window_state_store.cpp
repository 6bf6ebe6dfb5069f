/*
 * Reads and writes the JSON file that remembers windows. Nothing is cached: a lookup parses the
 * file afresh, and a store reads it, changes one entry and writes the whole back, so the other
 * windows' entries are carried over. Errors in either direction end here, as an empty object or as
 * no write.
 */
#include "shared/ui/window_state_store.h"

#include <fstream>

#include "platform/durable_file.h"
#include <optional>
#include <sstream>
#include <system_error>

namespace tavrelin::ui {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

WindowStateStore::WindowStateStore(fs::path file) : file_(std::move(file)) {}

fs::path WindowStateStore::path_for(const config::Paths& paths) { return paths.data_dir() / FILE_NAME; }

ordered_json WindowStateStore::read_all() const {
    try {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return ordered_json::object();
        std::stringstream buf;
        buf << in.rdbuf();
        // Without exceptions a damaged text comes back as a discarded value, which the next line
        // turns into an empty object.
        ordered_json doc = ordered_json::parse(buf.str(), nullptr, /*allow_exceptions=*/false);
        if (doc.is_discarded() || !doc.is_object()) return ordered_json::object();
        return doc;
    } catch (...) {
        return ordered_json::object();
    }
}

ordered_json WindowStateStore::entry(const std::string& key) const {
    const ordered_json all = read_all();
    const auto it = all.find(key);
    if (it == all.end() || !it->is_object()) return ordered_json::object();
    return *it;
}

void WindowStateStore::store(const std::string& key, const ordered_json& value) const {
    try {
        ordered_json all = read_all();
        all[key] = value;
        // Bytes that are not valid UTF-8 are replaced, where the default handler would throw and
        // nothing would be stored.
        const std::string text = all.dump(2, ' ', false, ordered_json::error_handler_t::replace);

        std::error_code ec;
        if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
        fs::path tmp = file_;
        tmp += ".tmp";
        // Flushed and renamed in one step, so neither a crash nor a power loss leaves half a file.
        platform::write_file_durably(file_, tmp, text);
    } catch (...) {
    }
}

namespace {
std::optional<fs::path>& configured_file() {
    static std::optional<fs::path> f;
    return f;
}
}  // namespace

void set_window_state_file(fs::path file) { configured_file() = std::move(file); }

// Falls back to the file in the data folder until set_window_state_file has been called.
fs::path window_state_file() {
    if (configured_file()) return *configured_file();
    return WindowStateStore::path_for(config::runtime_paths());
}

}  // namespace tavrelin::ui
