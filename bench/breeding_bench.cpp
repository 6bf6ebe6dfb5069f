// The dashboard's alert computation and the clutch analysis over the biggest
// species, as the dashboard and the clutches page run them.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_aviary.h"
#include "core/app_context.h"
#include "core/clock.h"
#include "core/event_bus.h"
#include "repositories/bird_repository.h"
#include "repositories/clutch_repository.h"
#include "services/alert_service.h"
#include "services/clutch_analysis.h"

namespace tavrelin::bench {

namespace {

const BenchAviary& aviary() { return BenchAviary::current(); }

void dashboard_alerts(benchmark::State& state) {
    AppContext context(std::make_shared<DatabaseManager>(aviary().db()), std::make_shared<EventBus>());
    AlertService alerts(context);
    int open_clutches = 0;
    for (auto _ : state) {
        auto result = alerts.get_dashboard_alerts(aviary().species_id);
        open_clutches = result.clutches_total;
        benchmark::DoNotOptimize(result);
    }
    state.counters["open_clutches"] = open_clutches;
}
BENCHMARK(dashboard_alerts)->Unit(benchmark::kMillisecond);

// The analysis alone, on clutches and rings read once: what it costs beyond the reads.
void clutch_list_metrics(benchmark::State& state) {
    const ClutchRepository clutches_repo(aviary().db());
    const BirdRepository birds_repo(aviary().db());
    const auto clutches = clutches_repo.search(aviary().species_id);
    clutch_analysis::RingSet rings;
    for (const auto& ring : birds_repo.list_live_rings(aviary().species_id)) rings.insert(clutch_analysis::fold_ring(ring));
    const auto today = clock().today_ymd();
    for (auto _ : state) {
        std::size_t pending = 0;
        for (const auto& c : clutches) pending += clutch_analysis::get_clutch_list_metrics(c, today, rings).pending_creation.size();
        benchmark::DoNotOptimize(pending);
    }
    state.counters["clutches"] = static_cast<double>(clutches.size());
}
BENCHMARK(clutch_list_metrics)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace tavrelin::bench
