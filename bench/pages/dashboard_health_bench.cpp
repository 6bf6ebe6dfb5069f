// The dashboard and the health page over the generated aviary: opening each page, a bird save
// with every page of the main window subscribed, and the general-treatment preview of the
// biggest species, each beside a bare read of the same rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/app_context.h"
#include "core/events.h"
#include "modules/dashboard/dashboard_controller.h"
#include "modules/dashboard/dashboard_view.h"
#include "modules/saude/health_controller.h"
#include "modules/saude/health_view.h"
#include "modules/saude/treatment_dialog.h"
#include "pages/page_bench.h"
#include "services/bird_service.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"
#include "shell/main_window.h"

using namespace tavrelin;

namespace {

// A bare window with a module host and a status line, as the shell gives a page.
struct Host {
    QWidget window;
    ui::ModuleHost* host = new ui::ModuleHost(&window);
    ui::StatusBar* status = new ui::StatusBar(&window);
    Host() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(host, 1);
        layout->addWidget(status);
        window.resize(1180, 760);
        window.show();
    }
};

// Steps over every row of a statement, reading the first column, as the cheapest read can.
std::int64_t step_all(SQLite::Database& conn, const std::string& sql, std::int64_t species) {
    SQLite::Statement st(conn, sql);
    if (sql.find('?') != std::string::npos) st.bind(1, static_cast<std::int64_t>(species));
    std::int64_t n = 0;
    while (st.executeStep()) n += st.getColumn(0).getInt64() != 0 ? 1 : 0;
    return n;
}

template <class View, class Controller>
void open_page(benchmark::State& state) {
    Host host;
    for (auto _ : state) {
        auto* view = new View(host.host, bench::pages::context());
        Controller controller(*view, bench::pages::context(), *host.status);
        host.host->show(view);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view);
        state.PauseTiming();
        delete view;
        state.ResumeTiming();
    }
}

// Opening a page the window built at start-up: another page was shown and an event left this
// one stale, so showing it refreshes and paints it.
template <class View, class Controller>
void show_stale_page(benchmark::State& state, const char* event) {
    Host host;
    auto* other = new QWidget(host.host);
    auto* view = new View(host.host, bench::pages::context());
    Controller controller(*view, bench::pages::context(), *host.status);
    for (auto _ : state) {
        state.PauseTiming();
        host.host->show(other);
        bench::pages::context().event_bus->emit(event);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        host.host->show(view);
        QCoreApplication::processEvents();
    }
}

void BM_page_dashboard_show(benchmark::State& state) {
    show_stale_page<modules::DashboardView, modules::DashboardController>(state, events::BIRD_CHANGED);
}

void BM_page_health_show(benchmark::State& state) {
    bench::pages::context().health_scope_collection_id = bench::pages::aviary().species_id;
    show_stale_page<modules::HealthView, modules::HealthController>(state, events::HEALTH_CHANGED);
}

void BM_page_dashboard_open(benchmark::State& state) {
    open_page<modules::DashboardView, modules::DashboardController>(state);
}

// The refresh an event causes on the shown dashboard, its widgets already built.
void BM_page_dashboard_refresh(benchmark::State& state) {
    Host host;
    auto* view = new modules::DashboardView(host.host, bench::pages::context());
    modules::DashboardController controller(*view, bench::pages::context(), *host.status);
    host.host->show(view);
    for (auto _ : state) controller.refresh();
}

void BM_bare_dashboard_rows(benchmark::State& state) {
    const auto species = bench::pages::aviary().species_id;
    for (auto _ : state) {
        SQLite::Database conn(bench::pages::paths().db_path().string(), SQLite::OPEN_READONLY);
        std::int64_t n = step_all(conn, "SELECT id FROM birds WHERE collection_id = ? AND deleted_at IS NULL", species);
        n += step_all(conn, "SELECT id FROM pairs WHERE collection_id = ? AND deleted_at IS NULL", species);
        n += step_all(conn,
                      "SELECT e.id FROM clutch_eggs e JOIN clutches c ON c.id = e.clutch_id "
                      "WHERE c.collection_id = ? AND c.deleted_at IS NULL AND e.deleted_at IS NULL",
                      species);
        benchmark::DoNotOptimize(n);
    }
}

void BM_page_health_open(benchmark::State& state) {
    bench::pages::context().health_scope_collection_id = bench::pages::aviary().species_id;
    open_page<modules::HealthView, modules::HealthController>(state);
}

void BM_bare_health_rows(benchmark::State& state) {
    const auto species = bench::pages::aviary().species_id;
    for (auto _ : state) {
        SQLite::Database conn(bench::pages::paths().db_path().string(), SQLite::OPEN_READONLY);
        const std::int64_t n = step_all(
            conn,
            "SELECT tb.id FROM health_treatment_birds tb JOIN birds b ON b.id = tb.bird_id "
            "JOIN health_treatments t ON t.id = tb.treatment_id WHERE b.collection_id = ? "
            "AND tb.deleted_at IS NULL AND t.deleted_at IS NULL",
            species);
        benchmark::DoNotOptimize(n);
    }
}

// Saves the aviary's busiest parent again and again, its notes changed each time.
void save_bird_repeatedly(benchmark::State& state, const std::string& notes) {
    AppContext& context = bench::pages::context();
    const std::int64_t bird_id = bench::pages::aviary().parent_bird_id;
    const auto bird = context.bird_service->get_bird(bird_id);
    if (!bird) {
        state.SkipWithError("no bird to save");
        return;
    }
    BirdData data = BirdData::from_bird(*bird);
    int n = 0;
    for (auto _ : state) {
        data.notes = notes + std::to_string(++n);
        context.bird_service->update_bird(bird_id, data);
    }
}

// A bird saved while the main window shows the dashboard: the save, its events and the
// refresh of the visible page; the hidden pages only mark themselves stale.
void BM_page_bird_save_refresh(benchmark::State& state) {
    AppContext& context = bench::pages::context();
    context.current_collection_id = bench::pages::aviary().species_id;
    ui::MainWindow window(context);
    window.resize(1180, 760);
    window.show();
    for (int i = 0; i < 20 && !window.modules_loaded(); ++i) QCoreApplication::processEvents();
    // The species' own tab, where the dashboard is the page shown.
    const auto tabs = window.collection_tab_ids();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i] == context.current_collection_id) window.tab_bar()->setCurrentIndex(static_cast<int>(i));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    window.show_module("dashboard");
    QCoreApplication::processEvents();
    if (window.current_module_key() != std::string("dashboard")) {
        state.SkipWithError("the dashboard is not shown");
        return;
    }
    save_bird_repeatedly(state, "Revista ");
}

// The same save with no page built: what the service and its events cost by themselves.
void BM_service_bird_save(benchmark::State& state) {
    save_bird_repeatedly(state, "Só o serviço ");
}

void BM_bare_bird_update(benchmark::State& state) {
    const std::int64_t bird_id = bench::pages::aviary().parent_bird_id;
    int n = 0;
    for (auto _ : state) {
        SQLite::Database conn(bench::pages::paths().db_path().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement st(conn, "UPDATE birds SET notes = ? WHERE id = ?");
        st.bind(1, "Nua " + std::to_string(++n));
        st.bind(2, static_cast<std::int64_t>(bird_id));
        st.exec();
    }
}

// The preview of a general treatment over the whole biggest species, through the dialog.
void BM_page_general_preview(benchmark::State& state) {
    AppContext& context = bench::pages::context();
    context.current_collection_id = bench::pages::aviary().species_id;
    modules::TreatmentDialogOptions options;
    options.mode = "general";
    modules::TreatmentDialog dialog(nullptr, context, options);
    for (auto _ : state) dialog.preview();
    state.counters["birds"] = static_cast<double>(dialog.preview_model()->size());
}

void BM_bare_species_birds(benchmark::State& state) {
    const auto species = bench::pages::aviary().species_id;
    for (auto _ : state) {
        SQLite::Database conn(bench::pages::paths().db_path().string(), SQLite::OPEN_READONLY);
        const std::int64_t n = step_all(
            conn, "SELECT id, ring_number, name, cage_no, status FROM birds WHERE collection_id = ? AND deleted_at IS NULL",
            species);
        benchmark::DoNotOptimize(n);
    }
}

}  // namespace

BENCHMARK(BM_page_dashboard_show)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_dashboard_open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_dashboard_refresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_dashboard_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_health_show)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_health_open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_health_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_bird_save_refresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_service_bird_save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_bird_update)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_general_preview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_species_birds)->Unit(benchmark::kMillisecond);
