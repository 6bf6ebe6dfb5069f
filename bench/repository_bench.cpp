// The repository reads behind the birds, pairs, clutches and finances pages,
// each timed on the biggest species of the aviary. Each call opens its own
// connection, as the pages' calls do.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_aviary.h"
#include "bench_timing.h"
#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "repositories/collection_repository.h"
#include "repositories/expense_repository.h"
#include "repositories/pair_repository.h"
#include "repositories/revenue_repository.h"

namespace tavrelin::bench {

namespace {

// Each body builds its repository and picks its search text or year before timing, so the measured
// part is the repository call alone. Reads that return a list go to time_list as a lambda, while
// single results and yearly summaries run their own state loop. All of them take the database and
// the ids to look up from the current BenchAviary, which must therefore exist before the
// benchmarks run. Registration only records the functions, so the aviary is not needed at that
// point.
const BenchAviary& aviary() { return BenchAviary::current(); }

// Which search text a list benchmark types.
enum class Query { None, RingFragment, Mutation };

// Turns the case named at registration into text while the benchmark runs, when the aviary is
// available. None leaves the switch and reaches the final return.
std::string query_text(Query q) {
    switch (q) {
        case Query::RingFragment: return aviary().ring_fragment;
        case Query::Mutation: return aviary().mutation_query;
        case Query::None: break;
    }
    return "";
}

// ---- birds ------------------------------------------------------------------

void bird_search_active(benchmark::State& state, Query q) {
    const BirdRepository repo(aviary().db());
    const std::string text = query_text(q);
    // The lambda borrows repo and text by reference, so both have to live until time_list returns.
    time_list(state, [&] { return repo.search_active(aviary().species_id, text); });
}
// The second argument only labels the case: this one is reported as bird_search_active/all, the
// next as bird_search_active/ring_fragment.
BENCHMARK_CAPTURE(bird_search_active, all, Query::None)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bird_search_active, ring_fragment, Query::RingFragment)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bird_search_active, mutation, Query::Mutation)->Unit(benchmark::kMillisecond);

void bird_search_archived(benchmark::State& state, Query q) {
    const BirdRepository repo(aviary().db());
    const std::string text = query_text(q);
    time_list(state, [&] { return repo.search_archived(aviary().species_id, text); });
}
BENCHMARK_CAPTURE(bird_search_archived, all, Query::None)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bird_search_archived, ring_fragment, Query::RingFragment)->Unit(benchmark::kMillisecond);

void bird_list_by_sex(benchmark::State& state) {
    const BirdRepository repo(aviary().db());
    time_list(state, [&] { return repo.list_by_sex(aviary().species_id, "F"); });
}
BENCHMARK(bird_list_by_sex)->Unit(benchmark::kMillisecond);

// The result is an optional bird, not a list, so the loop is written out here. The rows counter is
// 1 when the last lookup found the bird and 0 when it did not, which keeps a quick miss from
// passing for a quick hit.
void bird_find_by_ring_exact(benchmark::State& state) {
    const BirdRepository repo(aviary().db());
    bool found = false;
    for (auto _ : state) {
        auto bird = repo.find_by_ring_exact(aviary().species_id, aviary().typed_ring);
        found = bird.has_value();
        // Marks the result as used, so the compiler cannot discard the work that made it.
        benchmark::DoNotOptimize(bird);
    }
    state.counters["rows"] = found ? 1 : 0;
}
// Lookups around a single bird are reported in microseconds, the larger lists in milliseconds.
BENCHMARK(bird_find_by_ring_exact)->Unit(benchmark::kMicrosecond);

void bird_get_parents(benchmark::State& state) {
    const BirdRepository repo(aviary().db());
    // No rows counter is set here, so the output does not tell whether parents were found.
    for (auto _ : state) benchmark::DoNotOptimize(repo.get_parents(aviary().parent_bird_id));
}
BENCHMARK(bird_get_parents)->Unit(benchmark::kMicrosecond);

// Children, siblings, parents and birth record all start from parent_bird_id, so their figures
// describe the same bird.
void bird_get_children(benchmark::State& state) {
    const BirdRepository repo(aviary().db());
    time_list(state, [&] { return repo.get_children(aviary().parent_bird_id, aviary().species_id); });
}
BENCHMARK(bird_get_children)->Unit(benchmark::kMicrosecond);

void bird_get_siblings(benchmark::State& state) {
    const BirdRepository repo(aviary().db());
    time_list(state, [&] { return repo.get_siblings(aviary().parent_bird_id, aviary().species_id); });
}
BENCHMARK(bird_get_siblings)->Unit(benchmark::kMicrosecond);

// Partners and reproduction history start from breeder_bird_id instead, so these two compare with
// each other rather than with the family reads above.
void bird_get_partners(benchmark::State& state) {
    const BirdRepository repo(aviary().db());
    time_list(state, [&] { return repo.get_partners(aviary().breeder_bird_id, aviary().species_id); });
}
BENCHMARK(bird_get_partners)->Unit(benchmark::kMicrosecond);

void bird_get_reproduction_history(benchmark::State& state) {
    const BirdRepository repo(aviary().db());
    time_list(state, [&] { return repo.get_reproduction_history(aviary().breeder_bird_id, aviary().species_id); });
}
BENCHMARK(bird_get_reproduction_history)->Unit(benchmark::kMicrosecond);

void bird_get_birth_record(benchmark::State& state) {
    const BirdRepository repo(aviary().db());
    for (auto _ : state) benchmark::DoNotOptimize(repo.get_birth_record(aviary().parent_bird_id));
}
BENCHMARK(bird_get_birth_record)->Unit(benchmark::kMicrosecond);

// ---- pairs and clutches -----------------------------------------------------------

void pair_search(benchmark::State& state, Query q) {
    const PairRepository repo(aviary().db());
    const std::string text = query_text(q);
    time_list(state, [&] { return repo.search(aviary().species_id, text); });
}
BENCHMARK_CAPTURE(pair_search, all, Query::None)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pair_search, ring_fragment, Query::RingFragment)->Unit(benchmark::kMillisecond);

void clutch_search(benchmark::State& state) {
    const ClutchRepository repo(aviary().db());
    // Query and pair are left at their defaults; the benchmark below narrows the same call to one
    // pair.
    time_list(state, [&] { return repo.search(aviary().species_id); });
}
BENCHMARK(clutch_search)->Unit(benchmark::kMillisecond);

void clutch_search_by_pair(benchmark::State& state) {
    const ClutchRepository repo(aviary().db());
    // The pair id is the third parameter, so a search text has to be passed before it.
    time_list(state, [&] { return repo.search(aviary().species_id, "", aviary().busy_pair_id); });
}
BENCHMARK(clutch_search_by_pair)->Unit(benchmark::kMicrosecond);

// ---- species and money --------------------------------------------------------

void collection_list_all(benchmark::State& state) {
    const CollectionRepository repo(aviary().db());
    time_list(state, [&] { return repo.list_all(); });
}
BENCHMARK(collection_list_all)->Unit(benchmark::kMicrosecond);

// Argument 0: today's year (the page opens on it); -1: the whole year before.
int year_arg(const benchmark::State& state) { return aviary().year + static_cast<int>(state.range(0)); }

void expense_list_by_year(benchmark::State& state) {
    const ExpenseRepository repo(aviary().db());
    // Worked out once before timing from the registered argument: with an aviary year of 2025, 0
    // gives 2025 and -1 gives 2024.
    const int year = year_arg(state);
    time_list(state, [&] { return repo.list_by_year(aviary().species_id, year); });
}
// Each Arg registers a separate run, reported as expense_list_by_year/0 and
// expense_list_by_year/-1.
BENCHMARK(expense_list_by_year)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);

void revenue_list_by_year(benchmark::State& state) {
    const RevenueRepository repo(aviary().db());
    const int year = year_arg(state);
    time_list(state, [&] { return repo.list_by_year(aviary().species_id, year); });
}
BENCHMARK(revenue_list_by_year)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);

void expense_yearly_summary(benchmark::State& state) {
    const ExpenseRepository repo(aviary().db());
    const int year = year_arg(state);
    // The summary is not handed to time_list, so only its time is reported, without a rows
    // counter.
    for (auto _ : state) benchmark::DoNotOptimize(repo.yearly_summary(aviary().species_id, year));
}
BENCHMARK(expense_yearly_summary)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);

void revenue_yearly_summary(benchmark::State& state) {
    const RevenueRepository repo(aviary().db());
    const int year = year_arg(state);
    for (auto _ : state) benchmark::DoNotOptimize(repo.yearly_summary(aviary().species_id, year));
}
BENCHMARK(revenue_yearly_summary)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);

// Takes no Arg and is fixed on the year before the aviary's, as are the two revenue totals below,
// so the three cover the same period.
void expense_totals_by_bird(benchmark::State& state) {
    const ExpenseRepository repo(aviary().db());
    time_list(state, [&] { return repo.totals_by_bird(aviary().species_id, aviary().year - 1); });
}
BENCHMARK(expense_totals_by_bird)->Unit(benchmark::kMillisecond);

// The year is computed inside the lambda, but one subtraction is negligible beside a database
// read.
void revenue_totals_by_pair(benchmark::State& state) {
    const RevenueRepository repo(aviary().db());
    time_list(state, [&] { return repo.totals_by_pair(aviary().species_id, aviary().year - 1); });
}
BENCHMARK(revenue_totals_by_pair)->Unit(benchmark::kMillisecond);

void revenue_totals_by_clutch(benchmark::State& state) {
    const RevenueRepository repo(aviary().db());
    time_list(state, [&] { return repo.totals_by_clutch(aviary().species_id, aviary().year - 1); });
}
// A benchmark runs only if it is registered, so a new function in this file needs a line like this
// one.
BENCHMARK(revenue_totals_by_clutch)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tavrelin::bench
