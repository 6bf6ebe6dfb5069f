// The page benchmark program: the real pages and dialogs driven offscreen over a generated
// aviary, timed with Google Benchmark beside bare reads of the same rows.
//
//   tavrelin_page_bench [--birds N] [--db PATH] [--seed S] [benchmark flags...]
//
// The flags are those of tavrelin_bench; the file is copied into a scratch data folder, so the
// pages' writes never change it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "assets/styles/theme.h"
#include "bench_cli.h"
#include "core/database.h"
#include "launcher/composition_root.h"
#include "pages/page_bench.h"
#include "update/update_checker.h"

namespace fs = std::filesystem;
using namespace tavrelin;

namespace tavrelin::bench::pages {
namespace {
const config::Paths* g_paths = nullptr;
AppContext* g_context = nullptr;
const BenchAviary* g_aviary = nullptr;
}  // namespace

const config::Paths& paths() { return *g_paths; }
AppContext& context() { return *g_context; }
const BenchAviary& aviary() { return *g_aviary; }

}  // namespace tavrelin::bench::pages

int main(int argc, char** argv) {
    const bench::BenchOptions options = bench::take_bench_options("tavrelin_page_bench", argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Styled as the program styles its windows: the theme is in place before any is built.
    styles::apply_theme(nullptr);
    // Windows built here never ask the update host.
    update::mark_offered();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    bench::AviaryGenerator::freeze_clock();

    const fs::path scratch = fs::temp_directory_path() / fmt::format("tavrelin-page-bench-{}", ::getpid());
    int status = 0;
    try {
        const bench::BenchDatabase database(options);
        const config::Paths paths{scratch};
        launcher::ensure_directories(paths, false, {});
        fs::copy_file(database.path(), paths.db_path(), fs::copy_options::overwrite_existing);
        auto context = launcher::build_context(paths);
        const bench::BenchAviary aviary(paths.db_path());
        context->current_collection_id = aviary.species_id;

        benchmark::AddCustomContext("birds", std::to_string(aviary.total_birds));
        benchmark::AddCustomContext("species", fmt::format("{} ({} birds)", aviary.species_name, aviary.species_birds));
        bench::pages::g_paths = &paths;
        bench::pages::g_context = context.get();
        bench::pages::g_aviary = &aviary;
        benchmark::RunSpecifiedBenchmarks();
        bench::pages::g_context = nullptr;
    } catch (const std::exception& e) {
        std::cerr << "tavrelin_page_bench: " << e.what() << "\n";
        status = 1;
    }
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}
