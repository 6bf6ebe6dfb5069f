#pragma once

#include <filesystem>

#include <chrono>
#include <cstdint>

#include "core/database.h"

namespace tavrelin::bench {

// What one generation stored.
struct AviaryCounts {
    std::int64_t species = 0;
    std::int64_t birds = 0;
    std::int64_t parent_links = 0;
    std::int64_t pairs = 0;
    std::int64_t clutches = 0;
    std::int64_t eggs = 0;
    std::int64_t expenses = 0;
    std::int64_t revenues = 0;
    std::int64_t treatments = 0;
};

struct AviaryOptions {
    std::int64_t birds = 5000;
    std::uint64_t seed = 20250615;
};

// Fills an initialised, empty database with one breeder's aviary of exactly
// `birds` birds, through the repositories (and the health service for the
// treatments), as the program would have stored it over seven breeding seasons
// ending on today().
//
// Six species of unequal size; each season pairs adult birds of the species,
// buying a founder when no bird is free; each pair lays up to three clutches of
// the eight-row egg grid; the ringed chicks of a closed clutch become birds with
// the pair as parents, named as clutch closing names them. Every bird ends in the
// state it has today (active, reserved, sold, dead or transferred), so bought
// and sold birds carry their automatic money entries. Typed expenses and
// revenues and a few general and individual treatments per species complete it.
//
// The same options give the same records (ids, names, rings, dates, amounts);
// only the random sync ids and uuids differ.
class AviaryGenerator {
public:
    explicit AviaryGenerator(AviaryOptions options);

    // The day the aviary is seen from; the benchmarks freeze the clock on it.
    static std::chrono::sys_days today();

    AviaryCounts generate(const DatabaseManager& db) const;

    // Freezes the process clock at noon of today(), local time, so every
    // "today" the generation and the reads compute matches the data.
    static void freeze_clock();
    // Creates the database file at path, fills it and reports the counts on stderr.
    static void generate_file(const std::filesystem::path& path, const AviaryOptions& options);

private:
    AviaryOptions options_;
};

}  // namespace tavrelin::bench
