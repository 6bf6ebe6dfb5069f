/*
 * Gives tests real files, SQLite databases and ZIP archives to work on, and a way to record and
 * fail durable file steps. The database helpers build on each other: a seeded database is made
 * first, and the damaged one is that same file read back, overwritten past its first page and
 * written again. Most helpers throw std::runtime_error when the system refuses, so a broken setup
 * is not mistaken for a result. FileSteps shares its state with the hook it installs, guarded by a
 * mutex.
 */
#include "support/safety_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <zip.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/database.h"
#include "support/test_support.h"

namespace tavrelin::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    // An empty file inserts no characters and sets the fail bit on ss, but str() still returns "",
    // so empty is not an error here.
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& path, const std::string& content) {
    // A bare file name has an empty parent path, so there is no folder to create.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void set_mtime(const fs::path& path, const std::string& local_time) {
    const auto t = std::chrono::system_clock::to_time_t(local_time_point(local_time));
    struct timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    // Access and modification time get the same whole second.
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot touch " + path.string());
}

void make_program_db(const fs::path& path, const std::string& bird_name) {
    fs::create_directories(path.parent_path());
    DatabaseManager db(path);
    // The schema must exist before the insert below. With the name "Piu" the ring becomes "R-Piu".
    db.initialize();
    auto conn = db.connect();
    SQLite::Statement st(conn, "INSERT INTO birds (name, ring_number) VALUES (?, ?)");
    st.bind(1, bird_name);
    st.bind(2, "R-" + bird_name);
    st.exec();
}

std::vector<std::string> bird_names(const fs::path& db_path) {
    // Read-only, so a missing database throws instead of being created empty.
    SQLite::Database conn(db_path.string(), SQLite::OPEN_READONLY);
    SQLite::Statement st(conn, "SELECT name FROM birds WHERE deleted_at IS NULL ORDER BY id");
    std::vector<std::string> names;
    while (st.executeStep()) names.push_back(st.getColumn(0).getString());
    return names;
}

void make_damaged_db(const fs::path& path) {
    make_program_db(path, "Estragado");
    {
        // Back to a single file so the damage below is all there is.
        SQLite::Database conn(path.string(), SQLite::OPEN_READWRITE);
        // The inner scope closes this connection before the bytes are read back.
        conn.exec("PRAGMA journal_mode = DELETE");
    }
    std::string bytes = read_file(path);
    const std::size_t page = 4096;
    // The first 4096 bytes, with SQLite's header, stay intact and the size does not change, so the
    // file still looks like a database. The junk is repeatable: offset 4096 gets 0, 4097 gets 37,
    // 4098 gets 74.
    for (std::size_t i = page; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37) & 0xFF);
    write_file(path, bytes);
}

void make_zip(const fs::path& zip_path, const std::vector<std::pair<std::string, std::string>>& members) {
    fs::create_directories(zip_path.parent_path());
    int code = 0;
    zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (z == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& [name, content] : members) {
        // The final 0 leaves ownership of the bytes with the caller. libzip reads them during
        // zip_close, so members must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) throw std::runtime_error(std::string("zip_file_add failed: ") + zip_strerror(z));
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
    }
    // The archive is written to disk here, so write errors surface at this call and not while
    // adding members.
    if (zip_close(z) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(z));
}

std::vector<ZipMember> zip_members(const fs::path& zip_path) {
    int code = 0;
    zip_t* z = zip_open(zip_path.c_str(), ZIP_RDONLY, &code);
    if (z == nullptr) throw std::runtime_error("not a zip: " + zip_path.string());
    std::vector<ZipMember> out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        ZipMember m;
        m.name = st.name;
        m.deflated = st.comp_method == ZIP_CM_DEFLATE;
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        // Sized from the uncompressed length; an empty member stays "" without a read.
        std::string content(st.size, '\0');
        if (st.size > 0) zip_fread(f, content.data(), st.size);
        zip_fclose(f);
        m.content = std::move(content);
        out.push_back(std::move(m));
    }
    // Nothing was changed, so the archive is released without writing.
    zip_discard(z);
    return out;
}

struct FileSteps::State {
    std::mutex mutex;
    std::vector<platform::FileEvent> events;
    std::function<int(const platform::FileEvent&)> fail;
};

FileSteps::FileSteps(std::function<int(const platform::FileEvent&)> fail) : state_(std::make_shared<State>()) {
    state_->fail = std::move(fail);
    // The hook captures the shared state and not this, so the state stays alive for as long as the
    // hook holds it.
    platform::set_file_hook([state = state_](const platform::FileEvent& e) {
        {
            std::lock_guard lock(state->mutex);
            state->events.push_back(e);
        }
        // Called after the lock is released, so fail may itself call events() without deadlock.
        // The event is already recorded, so failed steps are listed too.
        return state->fail ? state->fail(e) : 0;
    });
}

FileSteps::~FileSteps() { platform::set_file_hook({}); }

std::vector<platform::FileEvent> FileSteps::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

bool any_named(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    // A missing or unreadable folder gives false instead of throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

unsigned mode_of(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
    // Drops the file type bits: a regular file's 0100600 becomes 0600.
    return static_cast<unsigned>(st.st_mode & 07777);
}

long dead_pid() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    if (child == 0) ::_exit(0);
    // Waiting reaps the child; a zombie would still hold its process id and look alive to a signal
    // probe.
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<long>(child);
}

}  // namespace tavrelin::testing
