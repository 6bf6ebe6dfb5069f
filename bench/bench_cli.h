#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "aviary_generator.h"

namespace tavrelin::bench {

// The flags every benchmark program takes before Google Benchmark's own:
//   --birds N  size of the aviary to generate (default 5000)
//   --db PATH  the database file: reused when it exists, generated there otherwise; without it
//              the aviary is generated in a temporary folder and removed
//   --seed S   seed of the generator (default 20250615)
struct BenchOptions {
    AviaryOptions aviary;
    bool birds_given = false;
    std::optional<std::filesystem::path> db_path;
};

// Takes our own flags out of argv, leaving Google Benchmark's; exits with 2 on a bad flag.
BenchOptions take_bench_options(const std::string& program, int& argc, char** argv);

// The aviary file of a run: the given one (generated when missing) or one in a scratch folder
// removed when this object goes.
class BenchDatabase {
public:
    explicit BenchDatabase(const BenchOptions& options);
    ~BenchDatabase();
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::filesystem::path> scratch_;
};

}  // namespace tavrelin::bench
