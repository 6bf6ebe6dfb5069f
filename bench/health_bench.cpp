// The health page's reads through the health service, for the biggest species
// and for the whole aviary ("Geral"). The listing and the counts first complete
// finished treatments, as on the page; on the frozen day that finds nothing after
// the first call.

#include <benchmark/benchmark.h>

#include <optional>

#include "bench_aviary.h"
#include "services/health_service.h"

namespace tavrelin::bench {

namespace {

const BenchAviary& aviary() { return BenchAviary::current(); }

HealthService service() { return HealthService(aviary().db(), nullptr, {}); }

// Argument 1: the biggest species; 0: every species.
std::optional<std::int64_t> scope(const benchmark::State& state) {
    if (state.range(0) == 0) return std::nullopt;
    return aviary().species_id;
}

void health_list_treatments(benchmark::State& state) {
    HealthService health = service();
    const auto species = scope(state);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto list = health.list_treatments(species);
        rows = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(health_list_treatments)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void health_get_summary(benchmark::State& state) {
    HealthService health = service();
    const auto species = scope(state);
    for (auto _ : state) benchmark::DoNotOptimize(health.get_summary(species));
}
BENCHMARK(health_get_summary)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void health_list_treatment_birds(benchmark::State& state) {
    const auto treatment = aviary().general_treatment_id;
    if (!treatment) {
        state.SkipWithError("the species has no general treatment");
        return;
    }
    HealthService health = service();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto list = health.list_treatment_birds(*treatment, aviary().species_id);
        rows = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(health_list_treatment_birds)->Unit(benchmark::kMillisecond);

void health_list_birds_for_collection(benchmark::State& state) {
    HealthService health = service();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto list = health.list_birds_for_collection(aviary().species_id);
        rows = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(health_list_birds_for_collection)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tavrelin::bench
