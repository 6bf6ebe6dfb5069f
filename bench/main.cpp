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
#include "bench_cli.h"
#include "bench_aviary.h"
#include "core/clock.h"
#include "core/database.h"

namespace fs = std::filesystem;
using namespace tavrelin;

int main(int argc, char** argv) {
    const bench::BenchOptions options = bench::take_bench_options("tavrelin_bench", argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    bench::AviaryGenerator::freeze_clock();

    try {
        const bench::BenchDatabase database(options);
        const fs::path& path = database.path();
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
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
