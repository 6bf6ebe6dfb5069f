// The reproduction page's load and the global search over the biggest species: the page and the
// window built as the program builds them, each beside a bare statement over the rows it reads.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <memory>
#include <string>

#include "core/app_context.h"
#include "core/database.h"
#include "modules/reproducao/reproduction_controller.h"
#include "modules/reproducao/reproduction_view.h"
#include "pages/page_bench.h"
#include "shared/ui/global_search_dialog.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::bench::pages {
namespace {

// Timing starts inside each state loop, so widgets, controller and dialog are built beforehand and
// only the repeated load, search or bare read is measured. The bare reads go through this
// function, which opens a connection, prepares the statement and fetches every column as text on
// each pass, so those costs are part of their figures. The bodies use the shared context and
// aviary, which must be set before the benchmarks run and stay valid until they end.
long long step_over_species(const char* sql) {
    sql::Connection conn = context().db->connect();
    SQLite::Statement st(conn, sql);
    // SQLite numbers parameters from 1, so a statement passed here needs a placeholder for the
    // species id.
    st.bind(1, aviary().species_id);
    long long rows = 0;
    while (st.executeStep()) {
        // Without DoNotOptimize the compiler could drop a text value nobody uses.
        for (int c = 0; c < st.getColumnCount(); ++c) benchmark::DoNotOptimize(st.getColumn(c).getText());
        ++rows;
    }
    return rows;
}

void bare(benchmark::State& state, const char* sql) {
    long long rows = 0;
    // Assigned, not summed: the counter shows the rows of one pass, however many passes run.
    for (auto _ : state) rows = step_over_species(sql);
    state.counters["rows"] = static_cast<double>(rows);
}

void reproduction_page_load(benchmark::State& state) {
    // Locals are destroyed in reverse order: the controller goes first, while the view and status
    // bar it was given still exist, and the window then deletes its child widgets.
    QWidget window;
    auto* host = new ui::ModuleHost(&window);
    auto* status = new ui::StatusBar(&window);
    auto* view = new modules::ReproductionView(host, context());
    modules::ReproductionController controller(*view, context(), *status);
    for (auto _ : state) controller.load();
    state.counters["rows"] = static_cast<double>(view->model()->size());
}
BENCHMARK(reproduction_page_load)->Unit(benchmark::kMillisecond);

void reproduction_bare_read(benchmark::State& state) {
    bare(state,
         "SELECT c.id, c.pair_id, c.lay_date, e.* FROM clutches c JOIN clutch_eggs e ON e.clutch_id = c.id "
         "WHERE c.collection_id = ? AND c.deleted_at IS NULL AND e.deleted_at IS NULL ORDER BY c.id DESC, e.egg_no");
}
BENCHMARK(reproduction_bare_read)->Unit(benchmark::kMillisecond);

// A search of the whole species (no query), and of a ring fragment, as one keystroke runs them.
void global_search(benchmark::State& state, const std::string& query) {
    QWidget parent;
    // Declared after its parent, the dialog is destroyed first and leaves the parent's child list,
    // so it is not deleted twice.
    ui::GlobalSearchDialog dialog(&parent, context(), {}, QString::fromStdString(query));
    for (auto _ : state) dialog.refresh_results();
    state.counters["rows"] = static_cast<double>(dialog.results().size());
}
void global_search_everything(benchmark::State& state) { global_search(state, ""); }
BENCHMARK(global_search_everything)->Unit(benchmark::kMillisecond);
void global_search_ring_fragment(benchmark::State& state) { global_search(state, aviary().ring_fragment); }
BENCHMARK(global_search_ring_fragment)->Unit(benchmark::kMillisecond);

// No search text is applied, so this one figure stands beside both searches above.
void global_search_bare_read(benchmark::State& state) {
    bare(state,
         "SELECT b.status, b.id, b.name, b.ring_number, b.species, b.mutation_visual FROM birds b "
         "WHERE b.collection_id = ? AND b.deleted_at IS NULL ORDER BY b.id DESC");
}
BENCHMARK(global_search_bare_read)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrelin::bench::pages
