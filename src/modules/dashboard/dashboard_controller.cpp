/*
 * Feeds the dashboard page and carries its clicks to other pages. The constructor hands the view
 * its callbacks, subscribes to data-change events and asks for a first refresh once the page is
 * visible. refresh reads the alerts for the current collection, adds the health figures when they
 * can be had, and pushes the results into the view one setter at a time. Going the other way, a
 * click ends as two bus events in a fixed order: show the target page, then tell it what to open
 * or filter.
 */
#include "modules/dashboard/dashboard_controller.h"

#include <string>

#include "core/app_context.h"
#include "core/events.h"
#include "core/logger.h"
#include "services/health_service.h"
#include "shared/ui/page_keys.h"

namespace tavrelin::modules {

DashboardController::DashboardController(DashboardView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view), alert_service_(context) {
    // The callbacks capture this, so they may be called no longer than the controller lives. They
    // take ids, not rows, so the view's row types stay out of the handlers.
    view.set_actions({
        .open_clutch = [this](std::int64_t id) { open_clutch(id); },
        .open_bird = [this](std::int64_t id) { open_bird(id); },
        .open_upcoming = [this] { open_upcoming(); },
        .open_overdue = [this] { open_overdue(); },
        .open_pending = [this] { open_pending(); },
        .open_missing_sex = [this] { open_missing_sex(); },
        .open_missing_ring = [this] { open_missing_ring(); },
        .open_inactive_pairs = [this] { open_inactive_pairs(); },
        .open_low_success_pairs = [this] { open_low_success_pairs(); },
    });
    // Call this once: it adds event filters to the tables each time, and a second call would run
    // an action twice per double click.
    view.bind_alert_actions();

    // No figure of the page comes from the money records: their events would redraw the same
    // page, and a bird save that rewrites its purchase entry would refresh it twice.
    for (const char* event : {events::BIRD_CHANGED, events::PAIR_CHANGED, events::CLUTCH_CHANGED,
                              events::COLLECTION_CHANGED, events::HEALTH_CHANGED})
        subscribe_refresh(event);
    // Built hidden: filled when first shown.
    refresh_when_visible();
}

DashboardController::~DashboardController() = default;

void DashboardController::refresh() {
    // The current collection is read anew at each refresh, so a COLLECTION_CHANGED event needs no
    // handling beyond the ordinary refresh.
    const auto species = context().current_collection_id;
    DashboardAlerts alerts = alert_service_.get_dashboard_alerts(species);
    view_.update_counts(alerts.birds_total, alerts.pairs_total, alerts.clutches_total);

    // The health figures are the one guarded part: the rest of the page stands without them.
    HealthSummary health;
    if (context().health_service) {
        try {
            health = context().health_service->get_summary_completing_aside(species);
        } catch (const std::exception& e) {
            logging::get("modules.dashboard")->warn("Falha ao ler os tratamentos do dashboard: {}", e.what());
            // Back to an empty summary, so that a failed read shows the same figures as having no
            // health service.
            health = {};
        }
    }
    view_.set_health_stats(health.due_today, health.overdue);

    // A reference into alerts, not a copy: the figures and the best and worst pairs are read
    // through it before the ranking rows are moved out below.
    const ProStats& pro = alerts.pro_stats;
    view_.set_reproduction_stats(pro.eggs_total, pro.born_total, pro.losses_total, pro.success_rate_total,
                                 pro.active_clutches, pro.recent_births);
    view_.set_spotlight(pro.best_pair, pro.worst_pair);
    view_.set_pair_ranking(std::move(alerts.pro_stats.ranking_rows));
    view_.set_summary(QString::fromStdString(alerts.summary));
    // The card totals come from their own counts, not from the length of the lists.
    view_.set_alert_totals(alerts.counts);
    view_.set_upcoming_hatches(std::move(alerts.upcoming_rows));
    view_.set_overdue_clutches(std::move(alerts.overdue_rows));
    view_.set_pending_creation(std::move(alerts.pending_rows));
    view_.set_incomplete_birds(std::move(alerts.incomplete_rows));
    view_.set_inactive_pairs(std::move(alerts.inactive_pair_rows));
    view_.set_low_success_pairs(std::move(alerts.low_success_pair_rows));
}

void DashboardController::open_clutch(std::int64_t clutch_id) {
    // Clutches are shown on the births page. The page request goes first, so the details are asked
    // for after the change of page.
    context().event_bus->emit(events::SHOW_MODULE_REQUESTED, std::string(ui::PAGE_BIRTHS));
    context().event_bus->emit(events::OPEN_CLUTCH_DETAILS, clutch_id);
}

void DashboardController::open_bird(std::int64_t bird_id) {
    context().event_bus->emit(events::SHOW_MODULE_REQUESTED, std::string(ui::PAGE_BIRDS));
    context().event_bus->emit(events::OPEN_BIRD_DETAILS, bird_id);
}

// Shared by the card handlers. For example, open_upcoming asks for PAGE_BIRTHS, then emits
// "upcoming" on BIRTHS_ALERT_FILTER_REQUESTED. The texts travel as std::string, the filter words
// being part of the contract with the receiving page.
void DashboardController::request(const char* page_key, const char* filter_event, const char* filter) {
    context().event_bus->emit(events::SHOW_MODULE_REQUESTED, std::string(page_key));
    context().event_bus->emit(filter_event, std::string(filter));
}

void DashboardController::open_upcoming() {
    request(ui::PAGE_BIRTHS, events::BIRTHS_ALERT_FILTER_REQUESTED, "upcoming");
}
void DashboardController::open_overdue() {
    request(ui::PAGE_BIRTHS, events::BIRTHS_ALERT_FILTER_REQUESTED, "overdue");
}
void DashboardController::open_pending() {
    request(ui::PAGE_BIRTHS, events::BIRTHS_ALERT_FILTER_REQUESTED, "pending_creation");
}
void DashboardController::open_missing_sex() {
    request(ui::PAGE_BIRDS, events::BIRDS_ALERT_FILTER_REQUESTED, "missing_sex");
}
void DashboardController::open_missing_ring() {
    request(ui::PAGE_BIRDS, events::BIRDS_ALERT_FILTER_REQUESTED, "missing_ring");
}
void DashboardController::open_inactive_pairs() {
    request(ui::PAGE_PAIRS, events::PAIRS_ALERT_FILTER_REQUESTED, "inactive_pairs");
}
void DashboardController::open_low_success_pairs() {
    request(ui::PAGE_PAIRS, events::PAIRS_ALERT_FILTER_REQUESTED, "low_success_pairs");
}

}  // namespace tavrelin::modules
