/*
 * Drives the pairs page: it fills the list from the services and carries out the actions the
 * view's buttons ask for. Two pieces of state decide which rows show, the mode (active, history or
 * all) and an optional alert filter, and refresh() applies both on top of the search text. Actions
 * on a selected pair take its id from the view, and those that need its data read the pair again
 * before acting. Service calls made by the actions go through attempt(), which ends the action
 * when the call fails. Bus events reload the list, set the alert filter or open a pair's record.
 */
#include "modules/casais/pairs_controller.h"

#include <chrono>
#include <map>

#include "core/app_context.h"
#include "core/clock.h"
#include "core/domain_error.h"
#include "core/events.h"
#include "modules/casais/pair_actions.h"
#include "modules/casais/pair_form_dialog.h"
#include "modules/casais/pair_record_window.h"
#include "modules/clutch_editor_request.h"
#include "modules/service_call.h"
#include "services/bird_service.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shared/text/text.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::modules {

namespace pair_filters {

// Holds only for an active pair with no open clutch. Without eggs it is inactive at once, whatever
// the dates; otherwise the last activity must lie at least 90 days back, so 2024-01-01 seen from
// 2024-03-31 is exactly 90 and counts. If either date cannot be read, days_back keeps its large
// starting value and the pair counts as inactive.
bool is_inactive(const Pair& pair, int eggs_total, int open_clutches, const std::string& last_activity_date,
                 const std::string& today) {
    if (pair.is_active.value_or(0) != 1 || open_clutches != 0) return false;
    if (eggs_total == 0) return true;
    long days_back = 99999;
    const auto last = clutch_analysis::date_key(last_activity_date);
    const auto now = clutch_analysis::date_key(today);
    if (last && now) days_back = static_cast<long>((*now - *last).count());
    return days_back >= 90;
}

// At least four eggs are needed before a pair is judged, so three eggs with none hatched do not
// qualify. The comparison is strict: a rate of exactly 50 is not low.
bool is_low_success(int eggs_total, int born_total) {
    return eggs_total >= 4 && success_rate(born_total, eggs_total) < 50.0;
}

}  // namespace pair_filters

namespace {

const char* const PAIR_NOT_FOUND = "Casal não encontrado.";

// Returns false when the call failed, and callers then return at once. Results leave the call
// through captured variables, which must be declared before it.
template <class F>
bool attempt(QWidget* parent, F&& call) {
    return call_or_show_error(parent, std::forward<F>(call), "ui.pairs");
}

}  // namespace

PairsController::PairsController(PairsView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view), alive_view_(&view) {
    // The callbacks hold a plain pointer to this controller, so it has to exist for as long as the
    // view can call them.
    view.set_actions({
        .new_pair = [this] { create_pair(); },
        .open_pair = [this] { edit_pair(); },
        .delete_pair = [this] { delete_pair(); },
        .refresh = [this] { refresh_guarded(); },
        .search_changed = [this] { refresh_guarded(); },
        .open_births = [this] { open_births(); },
        .clear_alert_filter = [this] { clear_alert_filter(); },
        .show_active = [this] { show_active(); },
        .show_history = [this] { show_history(); },
        .show_all = [this] { show_all(); },
        .terminate_pair = [this] { terminate_pair(); },
        .reactivate_pair = [this] { reactivate_pair(); },
        .new_clutch = [this] { create_clutch_from_selected_pair(); },
        .has_open_clutch =
            [this](std::int64_t pair_id) {
                // A failed read answers "no open clutch" without a message, as this only answers a
                // question from the view and is not an action of the user.
                try {
                    for (const Clutch& c : this->context().clutch_service->list_clutches("", pair_id))
                        if (!clutch_analysis::is_closed(c)) return true;
                } catch (...) {
                }
                return false;
            },
    });

    // create_clutch_from_selected_pair() relies on this subscription: it emits PAIR_CHANGED
    // instead of refreshing the list itself.
    const auto reload = [this](const EventArg&) { refresh_when_visible(); };
    subscribe(events::PAIR_CHANGED, reload);
    subscribe(events::BIRD_CHANGED, reload);
    // Mode and filter go back to their defaults before the reload, so a choice made in one
    // collection does not carry over to the next.
    subscribe(events::COLLECTION_CHANGED, [this](const EventArg&) {
        alert_filter_.clear();
        mode_ = "active";
        refresh_when_visible();
    });
    // The event argument is a variant; one that holds no string is ignored and the current filter
    // stays.
    subscribe(events::PAIRS_ALERT_FILTER_REQUESTED, [this](const EventArg& arg) {
        if (const auto* key = std::get_if<std::string>(&arg)) apply_alert_filter(*key);
    });
    subscribe(events::OPEN_PAIR_DETAILS, [this](const EventArg& arg) {
        if (const auto* id = std::get_if<std::int64_t>(&arg)) open_pair_by_id(*id);
    });
    // Built hidden: filled when first shown.
    refresh_when_visible();
}

// Rebuilds the whole list: search in the service, then mode, then alert filter. With no current
// collection the list stays empty, but the view and the status line are still updated.
void PairsController::refresh() {
    if (!alive_view_) return;
    std::vector<Pair> kept;
    if (context().current_collection_id) {
        const std::vector<Pair> pairs =
            context().pair_service->list_pairs(text::trim(view_.search_text().toStdString()));
        // The alert filters read each pair's activity: the species' clutches and rings once,
        // grouped by pair here, never a read per pair.
        std::map<std::int64_t, std::vector<Clutch>> clutches_of;
        clutch_analysis::RingSet rings;
        if (!alert_filter_.empty()) {
            for (Clutch& c : context().clutch_service->list_clutches(""))
                if (c.pair_id) clutches_of[*c.pair_id].push_back(std::move(c));
            rings = context().clutch_service->existing_rings();
        }
        const std::string today = clock().today_local();
        for (const Pair& pair : pairs) {
            // A pair without an is_active value counts as not active, so it shows under history
            // and all.
            const bool active = pair.is_active.value_or(0) == 1;
            if ((mode_ == "active" && !active) || (mode_ == "history" && active)) continue;
            if (!alert_filter_.empty()) {
                const auto found = clutches_of.find(pair.id.value_or(0));
                const auto activity = clutch_analysis::get_pair_activity(
                    found == clutches_of.end() ? std::vector<Clutch>{} : found->second, rings);
                // The latest activity is the last birth, failing that the last clutch, failing
                // that the start of the pair. A pair with clutches but no births is thus dated by
                // its last clutch.
                std::string last = activity.last_birth_date;
                if (last.empty()) last = activity.last_clutch_date;
                if (last.empty()) last = pair.start_date.value_or("");
                if (alert_filter_ == "inactive_pairs" &&
                    !pair_filters::is_inactive(pair, activity.eggs_total, activity.open_clutches, last, today))
                    continue;
                if (alert_filter_ == "low_success_pairs" &&
                    !pair_filters::is_low_success(activity.eggs_total, activity.born_total))
                    continue;
            }
            kept.push_back(pair);
        }
    }
    // Counted before the move below, which leaves kept without reliable contents.
    const auto n = static_cast<long long>(kept.size());
    view_.set_rows(std::move(kept));
    QString info, status = QStringLiteral("%1 casal(is) nesta aba").arg(n);
    // An alert filter takes precedence over the mode in both texts, since it narrows the rows
    // further.
    if (alert_filter_ == "inactive_pairs") {
        info = QStringLiteral("Filtro ativo: casais ativos sem postura recente / sem atividade útil.");
        status = QStringLiteral("%1 casal(is) inativos ou parados nesta espécie").arg(n);
    } else if (alert_filter_ == "low_success_pairs") {
        info = QStringLiteral("Filtro ativo: casais com baixa taxa de sucesso.");
        status = QStringLiteral("%1 casal(is) com baixo rendimento nesta espécie").arg(n);
    } else if (mode_ == "history") {
        info = QStringLiteral("A mostrar histórico de casais terminados.");
    } else if (mode_ == "all") {
        info = QStringLiteral("A mostrar todos os casais desta espécie.");
    } else {
        info = QStringLiteral("A mostrar casais ativos desta espécie.");
    }
    view_.set_filter_info(info);
    statusbar().set_text(status);
}

// Leaves the alert filter in force, so the new mode and the filter apply together until
// clear_alert_filter() runs.
void PairsController::set_mode(std::string mode) {
    mode_ = std::move(mode);
    refresh_guarded();
}

void PairsController::show_active() { set_mode("active"); }
void PairsController::show_history() { set_mode("history"); }
void PairsController::show_all() { set_mode("all"); }

void PairsController::apply_alert_filter(const std::string& filter_key) {
    alert_filter_ = filter_key;
    mode_ = "active";
    refresh_when_visible();
}

void PairsController::clear_alert_filter() {
    alert_filter_.clear();
    refresh_guarded();
}

// Reads the pair from the service instead of using the displayed row, so the callers' checks on
// is_active see stored data. It has already told the user why when it returns nothing.
std::optional<Pair> PairsController::selected_pair() {
    const auto id = view_.get_selected_id();
    if (!id) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona um casal primeiro."), &view_);
        return std::nullopt;
    }
    std::optional<Pair> pair;
    if (!attempt(&view_, [&] {
            pair = context().pair_service->get_pair(*id);
            // A pair that no longer exists becomes an error here, so it takes the same path as a
            // failed read.
            if (!pair) throw DomainError(PAIR_NOT_FOUND);
        }))
        return std::nullopt;
    return pair;
}

void PairsController::open_record(const Pair& pair) {
    {
        // The inner block destroys the record window before the list is refreshed. The view is
        // tested again afterwards because it may have gone while the dialog was running.
        PairDetailsDialog record(&view_, context(), pair, &statusbar());
        ui::run_dialog(record);
    }
    // The record may have shown another page behind it: a hidden page refreshes when next shown.
    if (alive_view_) refresh_when_visible();
}

void PairsController::open_pair_by_id(std::int64_t pair_id) {
    // The rows are loaded before the focus is set. The record itself is read by id, so it opens
    // even when the mode or filter hides that pair.
    refresh_guarded();
    view_.focus_pair(pair_id);
    std::optional<Pair> pair;
    if (!attempt(&view_, [&] {
            pair = context().pair_service->get_pair(pair_id);
            if (!pair) throw DomainError(PAIR_NOT_FOUND);
        }))
        return;
    open_record(*pair);
}

void PairsController::create_pair() {
    std::vector<Bird> males, females;
    if (!attempt(&view_, [&] {
            males = context().bird_service->list_birds_by_sex("M");
            females = context().bird_service->list_birds_by_sex("F");
        }))
        return;
    if (males.empty() || females.empty()) {
        ui::show_warning(QStringLiteral("Atenção"),
                         QStringLiteral("Precisas de ter pelo menos um macho e uma fêmea nesta aba."), &view_);
        return;
    }
    PairFormDialog form(&view_, QStringLiteral("Novo Casal"), males, females);
    ui::run_dialog(form);
    // No result means the form was cancelled, and nothing is written.
    if (!form.result()) return;
    if (!attempt(&view_, [&] { context().pair_service->create_pair(*form.result()); })) return;
    statusbar().set_text(QStringLiteral("Casal criado com sucesso."));
}

void PairsController::edit_pair() {
    if (auto pair = selected_pair()) open_record(*pair);
}

void PairsController::create_clutch_from_selected_pair() {
    const auto pair = selected_pair();
    if (!pair) return;
    if (pair->is_active.value_or(0) != 1) {
        ui::show_info(QStringLiteral("Casal histórico"), QString::fromUtf8(PAIR_NOT_ACTIVE_FOR_CLUTCH), &view_);
        return;
    }
    ClutchEditorInitial initial;
    initial.data.pair_id = pair->id;
    // The editor is offered this one pair only, which is also preset in the initial data.
    const auto result =
        request_clutch_editor(*context().event_bus, &view_, QStringLiteral("Nova Postura"), {*pair}, std::move(initial));
    if (!result) return;
    Clutch stored;
    if (!attempt(&view_, [&] { stored = context().clutch_service->create_clutch(result->data); })) return;
    context().event_bus->emit(events::PAIR_CHANGED);
    context().event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, *pair->id);
    // Written after the page change the request above makes, so it stays on the status line.
    statusbar().set_text(QStringLiteral("Postura #%1 criada no casal #%2.").arg(stored.id.value_or(0)).arg(*pair->id));
}

void PairsController::terminate_pair() {
    const auto pair = selected_pair();
    if (!pair) return;
    if (pair->is_active.value_or(0) != 1) {
        ui::show_info(QStringLiteral("Histórico"), QStringLiteral("Este casal já está terminado e no histórico."), &view_);
        return;
    }
    const auto cages = ask_termination(&view_, context(), *pair);
    if (!cages) return;
    if (!attempt(&view_, [&] {
            context().pair_service->terminate_pair(*pair->id, "", cages->male_cage_no.toStdString(),
                                                   cages->female_cage_no.toStdString());
        }))
        return;
    // Must come before the message below: the refresh it triggers writes the row count to the same
    // status line and would overwrite it.
    set_mode("history");
    statusbar().set_text(QStringLiteral("Casal terminado e aves movidas para as novas gaiolas."));
}

void PairsController::reactivate_pair() {
    const auto pair = selected_pair();
    if (!pair) return;
    if (pair->is_active.value_or(0) == 1) {
        ui::show_info(QStringLiteral("Casal ativo"), QStringLiteral("Este casal já está ativo."), &view_);
        return;
    }
    // Conflicts are looked up first, so the question appears only when there are any. The flag
    // passed to reactivate_pair is true only after the user has agreed: two conflicts and a yes
    // give true, no conflicts give false without a question.
    std::vector<Pair> conflicts;
    if (!attempt(&view_, [&] { conflicts = context().pair_service->get_active_conflicts_for_pair(*pair->id); })) return;
    if (!conflicts.empty() &&
        !ui::ask_confirm(QStringLiteral("Conflito de casais ativos"), conflicts_question(conflicts), &view_))
        return;
    if (!attempt(&view_, [&] { context().pair_service->reactivate_pair(*pair->id, !conflicts.empty()); })) return;
    set_mode("active");
    statusbar().set_text(conflicts.empty()
                             ? QStringLiteral("Casal reativado com sucesso.")
                             : QStringLiteral("Casal reativado. Os outros casais em conflito foram terminados."));
}

// Works from the selected id alone, without reading the pair first; the service call reports any
// failure.
void PairsController::delete_pair() {
    const auto id = view_.get_selected_id();
    if (!id) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona um casal primeiro."), &view_);
        return;
    }
    if (!ui::ask_confirm(QStringLiteral("Confirmar"), QStringLiteral("Queres remover este casal?"), &view_)) return;
    if (!attempt(&view_, [&] { context().pair_service->delete_pair(*id); })) return;
    statusbar().set_text(QStringLiteral("Casal removido."));
}

void PairsController::open_births() {
    const auto id = view_.get_selected_id();
    if (!id) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona um casal primeiro."), &view_);
        return;
    }
    context().event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, *id);
}

}  // namespace tavrelin::modules
