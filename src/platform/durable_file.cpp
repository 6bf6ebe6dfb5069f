/*
 * Puts bytes on the disk in an order that leaves either the old or the new file under the target's
 * name after a crash. write_file_durably and copy_file_durably hand write_then_replace a function
 * that fills a DurableWriter on a temporary file; that file is flushed, renamed over the target,
 * and then the folder is flushed. The temporary file must be on the target's file system, or the
 * rename fails. The steps first pass check_file_step, where one process-wide hook, kept behind a
 * mutex, can make them fail with an errno value.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

namespace tavrelin::platform {

namespace fs = std::filesystem;

namespace {

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}
FileHook& hook_slot() {
    static FileHook h;
    return h;
}

[[noreturn]] void fail(int err, const std::string& what, const fs::path& path) {
    throw std::system_error(err, std::generic_category(), what + " " + path.string());
}

int open_checked(const fs::path& path, int flags, unsigned mode) {
    // A signal can interrupt open before it does anything, so EINTR tries again; any other error
    // is thrown and the result is never negative.
    while (true) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) return fd;
        if (errno != EINTR) fail(errno, "open", path);
    }
}

void fsync_fd(int fd, const fs::path& path) {
    if (::fsync(fd) != 0) {
        // close may overwrite errno, so it is saved first. After a throw from here the descriptor
        // is already closed and the caller must not close it again.
        const int err = errno;
        ::close(fd);
        fail(err, "fsync", path);
    }
}

}  // namespace

void set_file_hook(FileHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

void check_file_step(const FileEvent& event) {
    FileHook hook;
    {
        // The hook is copied under the lock and called outside it, so a hook may call
        // set_file_hook without a deadlock.
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    if (!hook) return;
    if (const int err = hook(event); err != 0) fail(err, "injected", event.path);
}

// The mask takes away the group and other bits: a file asked for as 0666 becomes 0600, a folder
// asked for as 0777 becomes 0700.
void restrict_new_files() { ::umask(077); }

bool create_private_dir(const fs::path& dir) {
    fs::create_directories(dir);
    // A file system without modes (a memory card) still holds the data.
    return ::chmod(dir.c_str(), PRIVATE_DIR_MODE) == 0;
}

void create_private_file(const fs::path& path) {
    check_file_step({FileStep::open, path});
    // O_EXCL makes the test and the creation one step. A file that exists gives EEXIST and keeps
    // its content and its mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != EEXIST) fail(errno, "create", path);
}

void sync_file(const fs::path& path) {
    check_file_step({FileStep::sync_file, path});
    const int fd = open_checked(path, O_RDONLY, 0);
    fsync_fd(fd, path);
    ::close(fd);
}

void sync_dir(const fs::path& dir) {
    // A bare name such as "birds.csv" has an empty parent path, which open would refuse; its
    // folder is the current one.
    const fs::path folder = dir.empty() ? fs::path(".") : dir;
    check_file_step({FileStep::sync_dir, folder});
    const int fd = open_checked(folder, O_RDONLY | O_DIRECTORY, 0);
    fsync_fd(fd, folder);
    ::close(fd);
}

void replace_file(const fs::path& tmp, const fs::path& target) {
    // The content must be on the disk before the rename, or a crash could leave the target's name
    // on a file with missing data.
    sync_file(tmp);
    check_file_step({FileStep::rename, tmp, target});
    fs::rename(tmp, target);
    sync_dir(target.parent_path());
}

DurableWriter::DurableWriter(fs::path path) : path_(std::move(path)) {
    check_file_step({FileStep::open, path_});
    fd_ = open_checked(path_, O_WRONLY | O_CREAT | O_TRUNC, PRIVATE_FILE_MODE);
}

DurableWriter::~DurableWriter() {
    if (fd_ < 0) return;
    ::close(fd_);
    std::error_code ignored;
    fs::remove(path_, ignored);
}

void DurableWriter::write(const char* data, std::size_t size) {
    check_file_step({FileStep::write, path_, {}, written_});
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again from where it stopped.
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "write", path_);
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += size;
}

void DurableWriter::finish() {
    check_file_step({FileStep::sync_file, path_});
    const int fd = fd_;
    // Given up before the flush, because fsync_fd closes the descriptor on failure and the
    // destructor would otherwise close the same number twice.
    fd_ = -1;
    fsync_fd(fd, path_);
    if (::close(fd) != 0) {
        const int err = errno;
        std::error_code ignored;
        fs::remove(path_, ignored);
        fail(err, "close", path_);
    }
}

namespace {

// Runs fill(writer) into tmp and renames it over target; tmp never outlives a failure.
template <class Fill>
void write_then_replace(const fs::path& target, const fs::path& tmp, Fill&& fill,
                        const std::function<void()>& before_rename = {}) {
    try {
        {
            DurableWriter writer(tmp);
            fill(writer);
            writer.finish();
        }
        if (before_rename) before_rename();
        check_file_step({FileStep::rename, tmp, target});
        fs::rename(tmp, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw;
    }
    // Outside the try block: the target already has its new content here and tmp is gone, so a
    // failure is thrown with nothing left to remove.
    sync_dir(target.parent_path());
}

}  // namespace

void write_file_durably(const fs::path& target, const fs::path& tmp, std::string_view content) {
    write_then_replace(target, tmp, [&](DurableWriter& w) {
        constexpr std::size_t CHUNK = 1 << 20;
        // 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848; empty content skips the loop
        // and still replaces the target with an empty file.
        for (std::size_t at = 0; at < content.size(); at += CHUNK)
            w.write(content.data() + at, std::min(CHUNK, content.size() - at));
    });
}

void copy_file_durably(const fs::path& src, const fs::path& target, const fs::path& tmp, bool keep_times,
                       const std::function<void()>& before_rename) {
    // Opened before tmp is created, so a missing source throws with tmp and target untouched.
    const int in = open_checked(src, O_RDONLY, 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    write_then_replace(
        target, tmp,
        [&](DurableWriter& w) {
            std::vector<char> buf(1 << 20);
            while (true) {
                const ssize_t n = ::read(in, buf.data(), buf.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    fail(errno, "read", src);
                }
                if (n == 0) break;
                w.write(buf.data(), static_cast<std::size_t>(n));
            }
        },
        [&] {
            if (keep_times) {
                std::error_code ec;
                // Set after the last write, which would change the time again, and before the
                // rename, so the target appears with its final time. A failure to set it is
                // ignored.
                fs::last_write_time(tmp, fs::last_write_time(src), ec);
            }
            if (before_rename) before_rename();
        });
}

}  // namespace tavrelin::platform
