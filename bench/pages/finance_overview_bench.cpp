// The overview and the finances page opened offscreen over the aviary (the page hidden with an
// event pending, then shown: its refresh and layout), each beside a bare read of the same rows.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QApplication>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <string>

#include "core/clock.h"
#include "modules/geral/geral_controller.h"
#include "modules/orcamentos/expenses_controller.h"
#include "pages/page_bench.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::bench::pages {
namespace {

// A window holding the module host and the status line, as the main window lays them out.
struct Frame {
    QWidget window;
    ui::ModuleHost* host = new ui::ModuleHost(&window);
    ui::StatusBar* status = new ui::StatusBar(&window);
    ui::PageView* other = new ui::PageView(host, context());
    Frame() {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(host, 1);
        column->addWidget(status);
        window.resize(1180, 760);
        window.show();
        host->show(other);
        QCoreApplication::processEvents();
    }
};

// Times the showing of a page that an event made stale while hidden.
template <class View, class Controller>
void open_page(benchmark::State& state) {
    Frame frame;
    auto* view = new View(frame.host, context());
    Controller controller(*view, context(), *frame.status);
    for (auto _ : state) {
        frame.host->show(frame.other);
        controller.refresh_when_visible();  // hidden: marked stale
        const auto start = std::chrono::steady_clock::now();
        frame.host->show(view);
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// Steps over the rows of `sql` with the C interface; returns how many.
long long bare_rows(sqlite3* db, const char* sql, const std::string& bind = {}) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (!bind.empty()) sqlite3_bind_text(st, 1, bind.c_str(), -1, SQLITE_TRANSIENT);
    long long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
        ++n;
    }
    sqlite3_finalize(st);
    return n;
}

template <class F>
void bare(benchmark::State& state, F&& reads) {
    long long rows = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(paths().db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        rows = reads(db);
        sqlite3_close(db);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void overview_open(benchmark::State& state) { open_page<modules::GeralView, modules::GeralController>(state); }
BENCHMARK(overview_open)->UseManualTime()->Unit(benchmark::kMillisecond);

// The overview's own statements alone.
void overview_figures(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(modules::overview::read_figures(*context().db, clock().today_ymd(), std::nullopt));
}
BENCHMARK(overview_figures)->Unit(benchmark::kMillisecond);

// The rows the overview's figures cover: every bird's status, every egg with its clutch and
// pair, every expense and revenue.
void overview_bare_read(benchmark::State& state) {
    bare(state, [](sqlite3* db) {
        return bare_rows(db, "SELECT status FROM birds WHERE deleted_at IS NULL") +
               bare_rows(db, "SELECT e.expected_hatch_date, e.lay_date, e.egg_status, e.bird_status, c.is_closed, "
                             "p.is_active FROM clutch_eggs e JOIN clutches c ON c.id = e.clutch_id "
                             "LEFT JOIN pairs p ON p.id = c.pair_id WHERE e.deleted_at IS NULL") +
               bare_rows(db, "SELECT expense_date, amount, category FROM expenses WHERE deleted_at IS NULL") +
               bare_rows(db, "SELECT revenue_date, amount, category FROM revenues WHERE deleted_at IS NULL");
    });
}
BENCHMARK(overview_bare_read)->Unit(benchmark::kMillisecond);

void finances_open(benchmark::State& state) {
    open_page<modules::ExpensesView, modules::ExpensesController>(state);
}
BENCHMARK(finances_open)->UseManualTime()->Unit(benchmark::kMillisecond);

// The rows the finances page shows for the species and year, with their birds.
void finances_bare_read(benchmark::State& state) {
    const std::string species = std::to_string(aviary().species_id);
    const std::string year = std::to_string(static_cast<int>(clock().today_ymd().year())) + "%";
    bare(state, [&](sqlite3* db) {
        const std::string where = " WHERE m.collection_id = " + species + " AND m.deleted_at IS NULL AND m.";
        const std::string exp = "SELECT m.*, b.name, b.ring_number FROM expenses m LEFT JOIN birds b ON b.id = "
                                "m.related_bird_id" + where + "expense_date LIKE ?1";
        const std::string rev = "SELECT m.*, b.name, b.ring_number FROM revenues m LEFT JOIN birds b ON b.id = "
                                "m.related_bird_id" + where + "revenue_date LIKE ?1";
        return bare_rows(db, exp.c_str(), year) + bare_rows(db, rev.c_str(), year);
    });
}
BENCHMARK(finances_bare_read)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrelin::bench::pages
