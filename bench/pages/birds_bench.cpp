// The birds page at the size of the run's aviary: opening it, a search keystroke, a bird save
// with every page of the main window subscribed, and scrolling, each beside a bare SQLite step
// over the same rows measured in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <memory>
#include <string>

#include <sqlite3.h>
#include <unistd.h>

#include "core/events.h"
#include "modules/aves/birds_controller.h"
#include "modules/aves/birds_view.h"
#include "modules/page_catalog.h"
#include "pages/page_bench.h"
#include "services/bird_service.h"
#include "shell/main_window.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::bench::pages {
namespace {

// Resident memory in bytes.
double resident_bytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Lets the window's timers and queued calls run for about ms milliseconds.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The page as the shell holds it: a view in a module host and its controller.
struct BirdsPage {
    QWidget window;
    ui::ModuleHost* host = new ui::ModuleHost(&window);
    ui::StatusBar* status = new ui::StatusBar(&window);
    modules::BirdsView* view = nullptr;
    std::unique_ptr<modules::BirdsController> controller;

    BirdsPage() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(host, 1);
        layout->addWidget(status);
        window.resize(1180, 760);
        window.show();
        view = new modules::BirdsView(host, context());
        controller = std::make_unique<modules::BirdsController>(*view, context(), *status);
    }
    // What showing the page does: a page built hidden refreshes as it is shown, then the
    // window lays itself out and paints.
    void show() {
        host->show(view);
        QApplication::processEvents();
    }
    int rows() const { return view->model("active").rowCount() + view->model("archived").rowCount(); }
};

// The same rows with a bare statement: every column of the species' live birds, each read.
void BM_birds_bare_sqlite_read(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(paths().db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM birds WHERE collection_id = ? AND (deleted_at IS NULL OR TRIM(deleted_at) = '')"
                       " ORDER BY id DESC",
                       -1, &st, nullptr);
    std::int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, aviary().species_id);
        rows = 0;
        std::size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                if (text) bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_birds_bare_sqlite_read)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reads a refresh makes, one by one.
void BM_birds_reads(benchmark::State& state) {
    const BirdService& birds = *context().bird_service;
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: benchmark::DoNotOptimize(birds.list_bird_rows()); break;
            case 1: benchmark::DoNotOptimize(birds.list_archived_bird_rows()); break;
            case 2: benchmark::DoNotOptimize(birds.list_bird_links()); break;
            default: benchmark::DoNotOptimize(birds.list_stock_bird_rows()); break;  // both, as a refresh reads them
        }
    }
}
BENCHMARK(BM_birds_reads)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the page as the sidebar does: the page built at start-up, hidden while a bird
// changed, is shown and refreshes (both lists, their links and the first paint of the table).
void BM_birds_page_open(benchmark::State& state) {
    BirdsPage page;
    auto* elsewhere = new QWidget(page.host);
    const double before = resident_bytes();
    for (auto _ : state) {
        state.PauseTiming();
        page.host->show(elsewhere);
        context().event_bus->emit(events::BIRD_CHANGED);  // the hidden page only marks itself stale
        state.ResumeTiming();
        page.show();  // the refresh, then the layout and the paint of the window
    }
    state.counters["rows"] = page.rows();
    state.counters["page_MB"] = (resident_bytes() - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_birds_page_open)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first opening: the view and its controller built, shown and painted.
void BM_birds_page_first_open(benchmark::State& state) {
    for (auto _ : state) {
        auto page = std::make_unique<BirdsPage>();
        page->show();
        state.PauseTiming();
        page.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_birds_page_first_open)->Unit(benchmark::kMillisecond)->UseRealTime();

// One key typed in the search entry: a ring fragment one letter longer, then shorter again.
void BM_birds_page_search_keystroke(benchmark::State& state) {
    BirdsPage page;
    page.show();
    const QString fragment = QString::fromStdString(aviary().ring_fragment);
    auto* search = page.view->findChild<QLineEdit*>(QStringLiteral("birds_search"));
    if (!search) {
        state.SkipWithError("the birds page has no search entry");
        return;
    }
    bool longer = false;
    for (auto _ : state) {
        search->setText(longer ? fragment : fragment.left(fragment.size() - 1));
        longer = !longer;
    }
    state.counters["rows"] = page.rows();
}
BENCHMARK(BM_birds_page_search_keystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// A bird saved while the main window holds every page (the birds page shown): the save, its
// events and every page's answer to them.
void BM_birds_save_with_every_page(benchmark::State& state) {
    ui::MainWindow window(context(), modules::default_page_catalog());
    window.resize(1180, 760);
    window.show();
    settle(300);
    for (int i = 0; i < window.tab_bar()->count(); ++i)
        if (window.tab_bar()->tabText(i) == QString::fromStdString(aviary().species_name)) window.tab_bar()->setCurrentIndex(i);
    settle(300);
    window.show_module("birds");
    settle(100);
    const BirdService& birds = *context().bird_service;
    if (!window.page_view("birds")->isVisible()) state.SkipWithError("the birds page is not shown");
    const Bird bird = birds.list_birds(aviary().ring_fragment).at(0);
    BirdData data = BirdData::from_bird(bird);
    int n = 0;
    for (auto _ : state) {
        data.notes = "nota " + std::to_string(++n);
        birds.update_bird(*bird.id, data);
    }
}
BENCHMARK(BM_birds_save_with_every_page)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page of rows scrolled and painted.
void BM_birds_page_scroll(benchmark::State& state) {
    BirdsPage page;
    page.show();
    auto* table = page.view->findChild<QTableView*>(QStringLiteral("active_birds_table"));
    if (!table) {
        state.SkipWithError("the birds page has no active table");
        return;
    }
    QScrollBar* bar = table->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        benchmark::DoNotOptimize(table->viewport()->grab());
    }
    state.counters["rows"] = page.view->model("active").rowCount();
}
BENCHMARK(BM_birds_page_scroll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavrelin::bench::pages
