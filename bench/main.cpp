// The benchmark program: opens (or first generates) an aviary database and times
// the reads the pages make on it.
//
//   tavrelin_bench [--birds N] [--db PATH] [--seed S] [benchmark flags...]
//
// --birds  size of the aviary to generate (default 5000)
// --db     the database file: reused when it exists, generated there otherwise;
//          without it the aviary is generated in a temporary folder and removed
// --seed   seed of the generator (default 20250615)
// Every other argument goes to Google Benchmark (--benchmark_filter=..., ...).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "aviary_generator.h"
#include "bench_aviary.h"
#include "core/clock.h"
#include "core/database.h"

namespace fs = std::filesystem;
using namespace tavrelin;

namespace {

struct Options {
    bench::AviaryOptions aviary;
    bool birds_given = false;
    std::optional<fs::path> db_path;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "tavrelin_bench: " << message << "\n"
              << "usage: tavrelin_bench [--birds N] [--db PATH] [--seed S] [benchmark flags...]\n";
    std::exit(2);
}

std::int64_t parse_count(const std::string& flag, const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 0) usage_error(flag + " needs a whole number, not '" + text + "'");
    return value;
}

// Takes our own flags out of argv, leaving Google Benchmark's.
Options take_options(int& argc, char** argv) {
    Options o;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value_of = [&](std::string_view flag) -> std::optional<std::string> {
            const std::string eq = std::string(flag) + "=";
            if (arg == flag) {
                if (i + 1 >= argc) usage_error(std::string(flag) + " needs a value");
                return std::string(argv[++i]);
            }
            if (arg.rfind(eq, 0) == 0) return arg.substr(eq.size());
            return std::nullopt;
        };
        if (auto v = value_of("--birds")) {
            o.aviary.birds = parse_count("--birds", *v);
            if (o.aviary.birds == 0) usage_error("--birds must be at least 1");
            o.birds_given = true;
        } else if (auto d = value_of("--db")) {
            o.db_path = fs::path(*d);
        } else if (auto s = value_of("--seed")) {
            o.aviary.seed = static_cast<std::uint64_t>(parse_count("--seed", *s));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = take_options(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    bench::AviaryGenerator::freeze_clock();

    fs::path path;
    std::optional<fs::path> scratch;
    try {
        if (options.db_path) {
            path = *options.db_path;
            if (fs::exists(path)) {
                std::cerr << "Reusing " << path.string() << "\n";
            } else {
                if (path.has_parent_path()) fs::create_directories(path.parent_path());
                bench::AviaryGenerator::generate_file(path, options.aviary);
            }
        } else {
            scratch = fs::temp_directory_path() / fmt::format("tavrelin-bench-{}", ::getpid());
            fs::create_directories(*scratch);
            path = *scratch / "aviary.sqlite3";
            bench::AviaryGenerator::generate_file(path, options.aviary);
        }
        // As the program opens its file at start-up (upgrade, checks, optimize).
        const auto opening = std::chrono::steady_clock::now();
        DatabaseManager(path).initialize();
        std::cerr << fmt::format("Opened as at start-up in {:.1f} s\n",
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count());

        const bench::BenchAviary aviary(path);
        if (options.birds_given && aviary.total_birds != options.aviary.birds)
            std::cerr << fmt::format("Note: {} holds {} birds, not the {} asked for.\n", path.string(),
                                     aviary.total_birds, options.aviary.birds);
        benchmark::AddCustomContext("birds", std::to_string(aviary.total_birds));
        benchmark::AddCustomContext("species", fmt::format("{} ({} birds)", aviary.species_name, aviary.species_birds));
        benchmark::AddCustomContext("database", path.string());
        bench::BenchAviary::set_current(&aviary);
        benchmark::RunSpecifiedBenchmarks();
        bench::BenchAviary::set_current(nullptr);
    } catch (const std::exception& e) {
        std::cerr << "tavrelin_bench: " << e.what() << "\n";
        if (scratch) {
            std::error_code ec;
            fs::remove_all(*scratch, ec);
        }
        return 1;
    }
    benchmark::Shutdown();
    if (scratch) {
        std::error_code ec;
        fs::remove_all(*scratch, ec);
    }
    return 0;
}
