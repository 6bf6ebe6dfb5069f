#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/database.h"

namespace tavrelin::bench {

// The generated database the benchmarks read, with the inputs they pass,
// picked from the data itself so a file generated earlier serves as well.
// Every pick is the heavy case a page meets: the biggest species, the bird
// with the most children, the pair with the most clutches.
class BenchAviary {
public:
    // Reads the picks from an initialised, generated database.
    explicit BenchAviary(const std::filesystem::path& db_path);

    const DatabaseManager& db() const { return db_; }

    std::int64_t total_birds = 0;
    // The species with the most live birds, and their number.
    std::int64_t species_id = 0;
    std::string species_name;
    std::int64_t species_birds = 0;
    // A live active bird's ring, as typed: padded with blanks and in lower case.
    std::string typed_ring;
    // The ring's last five characters: a fragment matching a handful of birds.
    std::string ring_fragment;
    // The species' most common visual mutation: a filter matching many birds.
    std::string mutation_query;
    // 0 when a tiny aviary has none.
    std::int64_t parent_bird_id = 0;    // most children
    std::int64_t breeder_bird_id = 0;   // most pairs
    std::int64_t busy_pair_id = 0;      // most clutches
    std::optional<std::int64_t> general_treatment_id;  // the species' first general treatment
    int year = 0;                                      // today's

    // The aviary of this run, once main has opened it.
    static void set_current(const BenchAviary* aviary);
    static const BenchAviary& current();

private:
    DatabaseManager db_;
};

}  // namespace tavrelin::bench
