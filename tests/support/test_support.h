#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "core/clock.h"
#include "core/database.h"

namespace tavrelin::testing {

// A fresh temporary data folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    config::Paths paths() const { return config::Paths{path_}; }

private:
    std::filesystem::path path_;
};

// Freezes the process clock at a local time "YYYY-MM-DD HH:MM:SS" until destroyed.
class FrozenClock {
public:
    explicit FrozenClock(const std::string& local_time = "2026-03-15 10:30:00");
    ~FrozenClock();
    void set(const std::string& local_time);
    void advance(std::chrono::seconds s);

private:
    std::shared_ptr<FixedClock> clock_;
};

std::chrono::system_clock::time_point local_time_point(const std::string& local_time);

// Runs with the process's local time zone set to `tz` (a POSIX TZ text such as "JST-9"), restored
// afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// A temporary folder with an initialised database.
struct TestDb {
    TempDir dir;
    DatabaseManager db;
    TestDb();
};

// Runs a statement and returns the first column of the first row as text ("" for NULL or none).
std::string scalar(const DatabaseManager& db, const std::string& sql_text);
long long count(const DatabaseManager& db, const std::string& sql_text);
void exec(const DatabaseManager& db, const std::string& sql_text);

// A live species row with that name; returns its id.
std::int64_t insert_species(const DatabaseManager& db, const std::string& name);

// Runs an SQL script on a plain connection (fixtures of older schemas).
void run_script(const std::filesystem::path& db_path, const std::string& script);
std::string read_fixture(const std::string& name);

}  // namespace tavrelin::testing
