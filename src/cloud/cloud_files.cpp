/*
 * Reads and writes whole files as byte strings and turns JSON values into text. A write goes to a
 * temporary neighbour of the target first, and file errors reach the caller as exceptions.
 */
#include "cloud/cloud_files.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "platform/durable_file.h"

namespace tavrelin::cloud {

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return ss.str();
}

void write_text_file_atomic(const std::filesystem::path& path, const std::string& content) {
    // A name of its own per write, so two threads saving the same state file never share one.
    static std::atomic<unsigned> counter{0};
    // The process id separates two running programs and the counter the writes within one, as in
    // "state.json.4242.0.tmp". Staying in the target's folder keeps the rename on one file system.
    const auto tmp = path.parent_path() /
                     (path.filename().string() + "." + std::to_string(::getpid()) + "." +
                      std::to_string(counter.fetch_add(1)) + ".tmp");
    try {
        platform::write_file_durably(path, tmp, content);
    } catch (const std::system_error& e) {
        throw std::runtime_error("cannot write " + path.string() + ": " + e.what());
    }
}

std::string dump_json(const Json& value, bool ascii_only) {
    return value.dump(2, ' ', ascii_only, Json::error_handler_t::replace);
}

// An indent of -1 puts everything on one line, and non-ASCII text stays as UTF-8.
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace tavrelin::cloud
