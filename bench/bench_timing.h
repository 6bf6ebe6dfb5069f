#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

namespace tavrelin::bench {

// Runs a read that returns a list and reports how many rows it gave.
template <class Read>
void time_list(benchmark::State& state, Read read) {
    std::size_t rows = 0;
    for (auto _ : state) {
        auto result = read();
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace tavrelin::bench
