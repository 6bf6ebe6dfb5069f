/*
 * Reads whole text files, replaces them in one step and turns JSON values into text. The writer
 * fills a temporary file beside the target and renames it into place, so a reader sees the old
 * content or the new, not a mix. Failures to open, create or write come back as std::runtime_error
 * with the path in the message.
 */
#include "services/cloud_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelin::cloud {

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream ss;
    // Inserting an empty file sets failbit on ss, which is not checked, so an empty file gives an
    // empty string.
    ss << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return ss.str();
}

void write_text_file_atomic(const std::filesystem::path& path, const std::string& content) {
    // The temporary file shares the target's directory because rename replaces atomically only
    // within one filesystem.
    std::string tmpl = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target name on
    // incomplete content.
    ok = ok && ::fsync(fd) == 0;
    // Saved here because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (ok && ::rename(tmpl.c_str(), path.c_str()) == 0) {
        // Syncing the directory makes the rename itself durable; it is best effort, as the new
        // content is already in place.
        if (const int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return;
    }
    const std::string why = std::strerror(ok ? errno : err);
    ::unlink(tmpl.c_str());
    throw std::runtime_error("cannot write " + path.string() + ": " + why);
}

// The replace handler substitutes U+FFFD for invalid UTF-8 where the default would throw.
std::string dump_json(const Json& value, bool ascii_only) {
    return value.dump(2, ' ', ascii_only, Json::error_handler_t::replace);
}

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace tavrelin::cloud
