#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/durable_file.h"

// Helpers for the tests of the lock, marker, preflight, clean-ups and backups.
namespace tavrelin::testing {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Sets a file's modification time to a local time "YYYY-MM-DD HH:MM:SS".
void set_mtime(const std::filesystem::path& path, const std::string& local_time);

// A database with the program's current schema and one live bird of that name.
void make_program_db(const std::filesystem::path& path, const std::string& bird_name = "Piu");
// Names of the live birds, in id order, read on a plain connection.
std::vector<std::string> bird_names(const std::filesystem::path& db_path);
// A sound database whose pages past the first are overwritten with junk.
void make_damaged_db(const std::filesystem::path& path);

// Writes a ZIP with these members (name, content), deflated.
void make_zip(const std::filesystem::path& zip_path,
              const std::vector<std::pair<std::string, std::string>>& members);
struct ZipMember {
    std::string name;
    std::string content;
    bool deflated = false;
};
std::vector<ZipMember> zip_members(const std::filesystem::path& zip_path);

// A process id that is certainly not running (a child that has already ended).
long dead_pid();

// Watches every durable file step while it lives and fails those `fail` names
// (its result is the errno to fail with, 0 to let the step run): the full disk
// and the read-only folder a test run as root cannot otherwise have.
class FileSteps {
public:
    explicit FileSteps(std::function<int(const platform::FileEvent&)> fail = {});
    ~FileSteps();
    FileSteps(const FileSteps&) = delete;
    FileSteps& operator=(const FileSteps&) = delete;
    std::vector<platform::FileEvent> events() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// True when some name in the folder starts with prefix.
bool any_named(const std::filesystem::path& dir, const std::string& prefix);
// A file's permission bits (0600, 0700...).
unsigned mode_of(const std::filesystem::path& path);

}  // namespace tavrelin::testing
