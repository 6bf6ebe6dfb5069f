#pragma once

#include "bench_aviary.h"
#include "config/config.h"
#include "core/app_context.h"

namespace tavrelin::bench::pages {

// The run's aviary as the program would open it: a data folder holding a copy of the generated
// file as its database, the context of the composition root with the biggest species current,
// and the picks of BenchAviary. Valid while the benchmarks run.
const config::Paths& paths();
AppContext& context();
const BenchAviary& aviary();

}  // namespace tavrelin::bench::pages
