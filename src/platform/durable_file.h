#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

// Writes that survive a power loss and keep the breeder's files private: every
// copy-then-rename of the program goes through here, so the new file is on the
// disk before its name replaces the old one, and the folder after.
namespace tavrelin::platform {

// Modes of the files holding records or personal data, and of the data folder.
inline constexpr unsigned PRIVATE_FILE_MODE = 0600;
inline constexpr unsigned PRIVATE_DIR_MODE = 0700;

// One step of a write, as the test hook sees it.
enum class FileStep { open, write, sync_file, rename, sync_dir };
struct FileEvent {
    FileStep step;
    std::filesystem::path path;
    std::filesystem::path to = {};  // rename only
    std::uintmax_t offset = 0;      // write only: where the chunk starts
};
// Returns an errno value to make the step fail as the system would, 0 to let it run.
// A full disk or a read-only folder cannot be made for a test run as root.
using FileHook = std::function<int(const FileEvent&)>;
void set_file_hook(FileHook hook);
// Throws std::system_error when the hook makes this step fail.
void check_file_step(const FileEvent& event);

// From now on the process creates files 0600 and folders 0700 unless told otherwise.
void restrict_new_files();

// Creates the folder (and missing parents) and makes it 0700. Throws when it
// cannot be created; false when its mode could not be set.
bool create_private_dir(const std::filesystem::path& dir);
// Creates an empty file with mode 0600 when none exists, so a library that
// opens it later keeps that mode.
void create_private_file(const std::filesystem::path& path);

// Flushes a file's or a folder's content to the disk. Throw std::system_error.
void sync_file(const std::filesystem::path& path);
void sync_dir(const std::filesystem::path& dir);

// Flushes tmp, renames it over target, flushes target's folder.
void replace_file(const std::filesystem::path& tmp, const std::filesystem::path& target);

// A new file (mode 0600, truncated) written in chunks; finish() flushes it to
// the disk. The file is removed when it is destroyed unfinished.
class DurableWriter {
public:
    explicit DurableWriter(std::filesystem::path path);
    ~DurableWriter();
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    void write(const char* data, std::size_t size);
    void finish();
    std::uintmax_t written() const { return written_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uintmax_t written_ = 0;
};

// Writes content whole to tmp (0600), then replace_file(tmp, target). tmp is
// removed after a failure. Throws std::system_error.
void write_file_durably(const std::filesystem::path& target, const std::filesystem::path& tmp,
                        std::string_view content);
// The same with a byte copy of src; keep_times gives target src's modification
// time. before_rename runs once the copy is whole on the disk.
void copy_file_durably(const std::filesystem::path& src, const std::filesystem::path& target,
                       const std::filesystem::path& tmp, bool keep_times,
                       const std::function<void()>& before_rename = {});

}  // namespace tavrelin::platform
