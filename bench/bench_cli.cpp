/*
 * Strips the program's own flags from the command line and provides the database file they ask
 * for. Parsing comes first and ends the process on a refused flag value; the options then decide
 * whether a file is reused, generated at a given path, or generated in a scratch folder that is
 * deleted with the object holding it.
 */
#include "bench_cli.h"

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace tavrelin::bench {

namespace {

[[noreturn]] void usage_error(const std::string& program, const std::string& message) {
    std::cerr << program << ": " << message << "\n"
              << "usage: " << program << " [--birds N] [--db PATH] [--seed S] [benchmark flags...]\n";
    std::exit(2);
}

std::int64_t parse_count(const std::string& program, const std::string& flag, const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoll stops at the first character it cannot use, so "12x" gives 2 used of 3 and is refused.
    if (used != text.size() || value < 0) usage_error(program, flag + " needs a whole number, not '" + text + "'");
    return value;
}

}  // namespace

BenchOptions take_bench_options(const std::string& program, int& argc, char** argv) {
    BenchOptions o;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Capturing i by reference lets "--birds 100" consume the next argument too, whereas
        // "--birds=100" stays within one.
        auto value_of = [&](std::string_view flag) -> std::optional<std::string> {
            const std::string eq = std::string(flag) + "=";
            if (arg == flag) {
                if (i + 1 >= argc) usage_error(program, std::string(flag) + " needs a value");
                return std::string(argv[++i]);
            }
            if (arg.rfind(eq, 0) == 0) return arg.substr(eq.size());
            return std::nullopt;
        };
        if (auto v = value_of("--birds")) {
            o.aviary.birds = parse_count(program, "--birds", *v);
            if (o.aviary.birds == 0) usage_error(program, "--birds must be at least 1");
            o.birds_given = true;
        } else if (auto d = value_of("--db")) {
            o.db_path = fs::path(*d);
        } else if (auto s = value_of("--seed")) {
            o.aviary.seed = static_cast<std::uint64_t>(parse_count(program, "--seed", *s));
        } else {
            // kept never passes i, so compacting in place cannot overwrite an argument still to be
            // read.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return o;
}

BenchDatabase::BenchDatabase(const BenchOptions& options) {
    if (options.db_path) {
        path_ = *options.db_path;
        // An existing file wins over the size and seed options, which then have no effect.
        if (fs::exists(path_)) {
            std::cerr << "Reusing " << path_.string() << "\n";
        } else {
            if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
            AviaryGenerator::generate_file(path_, options.aviary);
        }
        return;
    }
    scratch_ = fs::temp_directory_path() / fmt::format("tavrelin-bench-{}", ::getpid());
    fs::create_directories(*scratch_);
    path_ = *scratch_ / "aviary.sqlite3";
    try {
        AviaryGenerator::generate_file(path_, options.aviary);
    } catch (...) {
        // A destructor does not run when its constructor throws, so the folder is removed here;
        // the error_code overload keeps a failed removal from replacing the exception being
        // rethrown.
        std::error_code ec;
        fs::remove_all(*scratch_, ec);
        throw;
    }
}

BenchDatabase::~BenchDatabase() {
    // Empty when a path was given, so that file is kept.
    if (!scratch_) return;
    std::error_code ec;
    fs::remove_all(*scratch_, ec);
}

}  // namespace tavrelin::bench
