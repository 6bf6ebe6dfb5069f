/*
 * Controls what a test would otherwise share with the machine: its data folder, clock, time zone
 * and database. The scoped types make their change in the constructor and undo it in the
 * destructor. Local times are converted with the zone in force at the call, so a ScopedTimeZone
 * must be created before a FrozenClock that should follow it. The SQL helpers open a connection
 * per call and keep none between calls.
 */
#include "support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tavrelin::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // The process id separates parallel test programs, the counter separates folders within one,
    // and the clock ticks guard against a reused process id.
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("tavrelin_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

std::chrono::system_clock::time_point local_time_point(const std::string& local_time) {
    std::tm tm{};
    std::istringstream in(local_time);
    in >> std::get_time(&tm, local_time.find('T') != std::string::npos ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S");
    if (in.fail()) throw std::invalid_argument("bad local time: " + local_time);
    // -1 lets mktime work out whether daylight saving applies on that date; the zero left by tm{}
    // would mean standard time.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    // Copied into a string because setenv may invalidate the pointer. An empty old_ means TZ was
    // unset, so the destructor unsets it again.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

FrozenClock::FrozenClock(const std::string& local_time)
    : clock_(std::make_shared<FixedClock>(local_time_point(local_time))) {
    // The clock is shared, so set() and advance() act on the installed object.
    set_clock(clock_);
}

FrozenClock::~FrozenClock() { set_clock(nullptr); }

void FrozenClock::set(const std::string& local_time) { clock_->set(local_time_point(local_time)); }
void FrozenClock::advance(std::chrono::seconds s) { clock_->advance(s); }

// The comma expression creates the data folder before the database path is used. dir is declared
// before db, so it is built first and removed last.
TestDb::TestDb() : db((fs::create_directories(dir.paths().data_dir()), dir.paths().db_path())) { db.initialize(); }

std::string scalar(const DatabaseManager& db, const std::string& sql_text) {
    auto conn = db.connect();
    SQLite::Statement st(conn, sql_text);
    if (!st.executeStep() || st.getColumn(0).isNull()) return {};
    return st.getColumn(0).getString();
}

long long count(const DatabaseManager& db, const std::string& sql_text) {
    auto conn = db.connect();
    SQLite::Statement st(conn, sql_text);
    if (!st.executeStep()) return 0;
    // SQLite reads NULL as 0, so a SUM over no rows also gives 0.
    return st.getColumn(0).getInt64();
}

void exec(const DatabaseManager& db, const std::string& sql_text) {
    auto conn = db.connect();
    conn.exec(sql_text);
}

std::int64_t insert_species(const DatabaseManager& db, const std::string& name) {
    auto conn = db.connect();
    SQLite::Statement st(conn, "INSERT INTO collections (name) VALUES (?)");
    st.bind(1, name);
    st.exec();
    // The last row id belongs to a connection, so it must be read from the one that inserted.
    return conn.getLastInsertRowid();
}

void run_script(const fs::path& db_path, const std::string& script) {
    // Creates the file if needed, but its folder must already exist.
    SQLite::Database conn(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    conn.exec(script);
}

std::string read_fixture(const std::string& name) {
    std::ifstream in(fs::path(TAVRELIN_TEST_FIXTURES) / name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace tavrelin::testing
