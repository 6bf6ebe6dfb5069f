// The pairs and clutches pages driven in the real main window offscreen: opening each page, a
// search keystroke, an alert filter, the pair record, and a clutch save with every page built and
// subscribed; each beside a bare statement stepping over the same rows.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <memory>
#include <string>

#include "core/events.h"
#include "modules/casais/pair_record_window.h"
#include "modules/casais/pairs_controller.h"
#include "modules/casais/pairs_view.h"
#include "modules/nascimentos/births_controller.h"
#include "modules/nascimentos/births_view.h"
#include "modules/page_catalog.h"
#include "pages/page_bench.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shell/main_window.h"

namespace tavrelin::bench::pages {
namespace {

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// One window for every benchmark of this file, on the aviary's biggest species. It is never
// destroyed: at exit the context and the application it refers to are already gone.
ui::MainWindow& window() {
    static ui::MainWindow* w = [] {
        auto made = std::make_unique<ui::MainWindow>(context(), modules::default_page_catalog());
        for (int i = 0; i < 20; ++i) settle();
        for (int i = 0; i < made->tab_bar()->count(); ++i)
            if (made->tab_bar()->tabText(i).contains(QString::fromStdString(aviary().species_name)))
                made->tab_bar()->setCurrentIndex(i);
        settle();
        return made.release();
    }();
    return *w;
}

modules::PairsController& pairs_page() {
    window().show_module("pairs");
    settle();
    return dynamic_cast<modules::PairsController&>(*window().page_controller("pairs"));
}

modules::BirthsController& births_page() {
    window().show_module("births");
    settle();
    return dynamic_cast<modules::BirthsController&>(*window().page_controller("births"));
}

QLineEdit* search_of(ui::PageController& page) {
    return page.view().findChild<QLineEdit*>(QStringLiteral("search_entry"));
}

// Steps over every row of a statement, as the bare read beside a page figure.
long long step_over(const std::string& sql) {
    sql::Connection conn = context().db->connect();
    SQLite::Statement st(conn, sql);
    st.bind(1, aviary().species_id);
    long long rows = 0;
    while (st.executeStep()) {
        for (int c = 0; c < st.getColumnCount(); ++c) benchmark::DoNotOptimize(st.getColumn(c).getText());
        ++rows;
    }
    return rows;
}

const char* const BARE_PAIRS =
    "SELECT p.*, m.name, m.ring_number, f.name, f.ring_number FROM pairs p JOIN birds m ON m.id = p.male_bird_id "
    "JOIN birds f ON f.id = p.female_bird_id WHERE p.collection_id = ? AND p.deleted_at IS NULL AND m.deleted_at "
    "IS NULL AND f.deleted_at IS NULL ORDER BY p.id DESC";
const char* const BARE_EGGS =
    "SELECT c.*, e.* FROM clutches c JOIN clutch_eggs e ON e.clutch_id = c.id WHERE c.collection_id = ? AND "
    "c.deleted_at IS NULL AND e.deleted_at IS NULL ORDER BY c.id DESC, e.egg_no";

void pairs_page_open(benchmark::State& state) {
    modules::PairsController& page = pairs_page();
    for (auto _ : state) page.refresh_guarded();
    state.counters["rows"] = static_cast<double>(static_cast<modules::PairsView&>(page.view()).model().size());
}
BENCHMARK(pairs_page_open)->Unit(benchmark::kMillisecond);

// A search text typed and removed in turn: each change refreshes, as a key release does.
void search_keystrokes(benchmark::State& state, ui::PageController& page, const QString& text) {
    QLineEdit* search = search_of(page);
    bool typed = false;
    for (auto _ : state) {
        search->setText(typed ? QString() : text);
        typed = !typed;
    }
    search->clear();
}

void pairs_page_search_keystroke(benchmark::State& state) {
    search_keystrokes(state, pairs_page(), QString::fromStdString(aviary().ring_fragment));
}
BENCHMARK(pairs_page_search_keystroke)->Unit(benchmark::kMillisecond);

void pairs_page_inactive_filter(benchmark::State& state) {
    modules::PairsController& page = pairs_page();
    for (auto _ : state) page.apply_alert_filter("inactive_pairs");
    state.counters["rows"] = static_cast<double>(static_cast<modules::PairsView&>(page.view()).model().size());
    page.clear_alert_filter();
}
BENCHMARK(pairs_page_inactive_filter)->Unit(benchmark::kMillisecond);

void bare_read(benchmark::State& state, const char* sql) {
    long long rows = 0;
    for (auto _ : state) rows = step_over(sql);
    state.counters["rows"] = static_cast<double>(rows);
}

void pairs_bare_read(benchmark::State& state) { bare_read(state, BARE_PAIRS); }
BENCHMARK(pairs_bare_read)->Unit(benchmark::kMillisecond);

void clutches_page_open(benchmark::State& state) {
    modules::BirthsController& page = births_page();
    page.clear_pair_filter();
    for (auto _ : state) page.refresh_guarded();
    const auto& view = static_cast<modules::BirthsView&>(page.view());
    state.counters["rows"] = static_cast<double>(view.active_model().size() + view.history_model().size());
}
BENCHMARK(clutches_page_open)->Unit(benchmark::kMillisecond);

void clutches_page_search_keystroke(benchmark::State& state) {
    search_keystrokes(state, births_page(), QStringLiteral("R-1"));
}
BENCHMARK(clutches_page_search_keystroke)->Unit(benchmark::kMillisecond);

void clutches_bare_read(benchmark::State& state) { bare_read(state, BARE_EGGS); }
BENCHMARK(clutches_bare_read)->Unit(benchmark::kMillisecond);

// A clutch save on the clutches page: the service write, then every subscribed page (the one
// shown refreshes at once, the hidden ones mark themselves stale).
void clutch_save_all_pages_subscribed(benchmark::State& state) {
    births_page();
    const ClutchService& clutches = *context().clutch_service;
    const auto all = clutches.list_clutches("");
    if (all.empty()) {
        state.SkipWithError("no clutch");
        return;
    }
    const Clutch& target = all.front();
    ClutchData data = ClutchData::from_clutch(target);
    int n = 0;
    for (auto _ : state) {
        data.notes = "bench " + std::to_string(++n);
        clutches.update_clutch(*target.id, data);
    }
}
BENCHMARK(clutch_save_all_pages_subscribed)->Unit(benchmark::kMillisecond);

void pair_record_open(benchmark::State& state) {
    const auto pair = context().pair_service->get_pair(aviary().busy_pair_id);
    if (!pair) {
        state.SkipWithError("no pair");
        return;
    }
    for (auto _ : state) {
        modules::PairDetailsDialog record(&window(), context(), *pair, nullptr);
        benchmark::DoNotOptimize(record.clutch_model().size());
    }
}
BENCHMARK(pair_record_open)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrelin::bench::pages
