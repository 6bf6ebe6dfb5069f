/*
 * Lists the clutches and carries out what the page's buttons ask. View callbacks and subscribed
 * events meet in two filters, a pair id and an alert key, which refresh() reads to build the open
 * and closed rows it hands to the view. Service calls wrapped in attempt() end in a message box
 * and a false return when they fail. create_clutch and edit_clutch take the dialog's data, store
 * it and then create the chicks' birds. A closing confirmed in the dialog has already been stored
 * there, so only the display is brought up to date here.
 */
#include "modules/nascimentos/births_controller.h"

#include <utility>

#include "core/app_context.h"
#include "core/domain_error.h"
#include "core/events.h"
#include "core/logger.h"
#include "modules/nascimentos/clutch_form_dialog.h"
#include "modules/service_call.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shared/text/text.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::modules {

namespace {

constexpr const char* LEGEND =
    "Cores: vermelho = eclosão atrasada • amarelo = eclosão próxima/ovoscopia/anilhar • verde = em curso • "
    "azul = fechada.";

// Gives back only whether the call went through, so a caller takes values out through variables
// captured by reference and returns at once on false, the box having been shown.
template <class F>
bool attempt(QWidget* parent, F&& call) {
    return call_or_show_error(parent, std::forward<F>(call), "ui.clutches");
}

}  // namespace

// Takes the view twice: as a reference for normal use and as a QPointer, which turns null when the
// widget is destroyed, so a late event can be noticed before the view is touched.
BirthsController::BirthsController(BirthsView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view), alive_view_(&view) {
    view.set_actions({
        .new_clutch = [this] { create_clutch(); },
        .edit_clutch = [this] { edit_clutch(); },
        .delete_clutch = [this] { delete_clutch(); },
        .refresh = [this] { refresh_guarded(); },
        .search_changed = [this] { refresh_guarded(); },
        .clear_pair_filter = [this] { clear_pair_filter(); },
        .create_birds = [this] { create_birds_from_selected(); },
        .close_clutch = [this] { close_selected_clutch(); },
    });

    const auto reload = [this](const EventArg&) { refresh_when_visible(); };
    subscribe(events::CLUTCH_CHANGED, reload);
    subscribe(events::PAIR_CHANGED, reload);
    // A chick's bird made, deleted or re-ringed elsewhere changes "Por criar": only the rings are
    // read again, and only the rows whose figures change are redrawn.
    subscribe(events::BIRD_CHANGED, [this](const EventArg&) {
        // A bird change can add or drop whole rows under the pending_creation filter, which the
        // row-by-row update cannot do, so that case needs a full reload. A hidden page takes the
        // same path instead of redrawing rows nobody sees.
        if (view_.isHidden() || alert_filter_ == "pending_creation") {
            refresh_when_visible();
            return;
        }
        try {
            update_ring_figures();
        } catch (const std::exception& e) {
            logging::get("ui.clutches")->error("Falha ao atualizar as posturas: {}", e.what());
            this->statusbar().set_text(QString::fromUtf8(ui::REFRESH_FAILED_TEXT));
        }
    });
    // Both filters go before the reload, or the new collection would be narrowed by a pair or an
    // alert chosen in the previous one.
    subscribe(events::COLLECTION_CHANGED, [this](const EventArg&) {
        current_pair_filter_.reset();
        alert_filter_.clear();
        refresh_when_visible();
    });
    subscribe(events::BIRTHS_ALERT_FILTER_REQUESTED, [this](const EventArg& arg) {
        if (const auto* key = std::get_if<std::string>(&arg)) apply_alert_filter(*key);
    });
    subscribe(events::CLUTCH_EDITOR_REQUESTED, [this](const EventArg& arg) {
        // The request is a shared object that answer() fills in, so the publisher can read the
        // outcome from it. Requests of other kinds fail the cast and are ignored.
        if (const auto* request = std::get_if<std::shared_ptr<EventRequest>>(&arg))
            if (auto editor = std::dynamic_pointer_cast<ClutchEditorRequest>(*request)) answer(*editor);
    });
    // Built hidden: filled when first shown.
    refresh_when_visible();
}

// Rebuilds both tabs from the service. Without a current collection both lists stay empty, which
// clears the tables. The search text and the pair narrow the query itself, while the alert filter
// is applied afterwards because it depends on figures worked out per clutch.
void BirthsController::refresh() {
    if (!alive_view_) return;
    std::vector<ClutchRow> active, history;
    if (context().current_collection_id) {
        const ClutchService& service = *context().clutch_service;
        std::vector<ClutchListRow> clutches =
            service.list_clutch_rows(text::trim(view_.search_text().toStdString()), current_pair_filter_);
        const clutch_analysis::RingSet rings = service.existing_rings();
        for (ClutchListRow& clutch : clutches) {
            // The figures are taken while the clutch is still whole; it is moved into the row only
            // after the filters and the closed test have read it.
            ClutchRow row{{}, ClutchService::get_clutch_list_metrics(clutch, rings)};
            const auto& m = row.metrics;
            // Upcoming means 0 to 7 days left: 0 and 7 stay, 8 is dropped, and -1 belongs to
            // overdue. A clutch without a next hatch date matches neither.
            if (alert_filter_ == "upcoming" &&
                !(!m.next_hatch_date.empty() && m.days_to_hatch && *m.days_to_hatch >= 0 && *m.days_to_hatch <= 7))
                continue;
            if (alert_filter_ == "overdue" && !(!m.next_hatch_date.empty() && m.days_to_hatch && *m.days_to_hatch < 0))
                continue;
            if (alert_filter_ == "pending_creation" && m.pending_creation.empty()) continue;
            const bool closed = clutch_analysis::is_closed(clutch);
            row.clutch = std::move(clutch);
            (closed ? history : active).push_back(std::move(row));
        }
    }
    view_.set_rows(std::move(active), std::move(history));
    view_.set_legend_info(QString::fromUtf8(LEGEND));
    QString info = QStringLiteral("A mostrar todas as posturas desta espécie.");
    QString ending;
    // The pair is tested first, but the order decides nothing as long as each setter of one filter
    // clears the other.
    if (current_pair_filter_) {
        info = QStringLiteral("Filtro ativo: Casal #%1. Apenas vês as posturas desse casal.").arg(*current_pair_filter_);
        ending = QStringLiteral(" | filtrado por casal");
    } else if (alert_filter_ == "upcoming") {
        info = QStringLiteral("Filtro ativo: eclosões próximas.");
        ending = QStringLiteral(" | filtro: eclosões próximas");
    } else if (alert_filter_ == "overdue") {
        info = QStringLiteral("Filtro ativo: posturas atrasadas.");
        ending = QStringLiteral(" | filtro: posturas atrasadas");
    } else if (alert_filter_ == "pending_creation") {
        info = QStringLiteral("Filtro ativo: filhos por criar.");
        ending = QStringLiteral(" | filtro: filhos por criar");
    }
    view_.set_filter_info(info);
    const QString tab = view_.current_tab_key() == "history" ? QStringLiteral("histórico") : QStringLiteral("posturas ativas");
    statusbar().set_text(QStringLiteral("%1 postura(s) em %2%3").arg(view_.rows_in_current_tab()).arg(tab, ending));
}

// Works the figures out again from the rows already shown and one fresh read of the rings, without
// querying the clutches. It neither adds, removes nor moves a row between tabs.
void BirthsController::update_ring_figures() {
    if (!alive_view_ || !context().current_collection_id) return;
    const clutch_analysis::RingSet rings = context().clutch_service->existing_rings();
    for (BirthsView::ClutchTableModel* model : {&view_.active_model(), &view_.history_model()}) {
        for (int i = 0; i < model->size(); ++i) {
            const ClutchRow& row = model->row(i);
            auto metrics = ClutchService::get_clutch_list_metrics(row.clutch, rings);
            // Of the figures, only these three decide a redraw. Equal counts of pending chicks
            // count as unchanged, because the table shows just the number.
            if (metrics.pending_creation.size() == row.metrics.pending_creation.size() &&
                metrics.visual_tag == row.metrics.visual_tag && metrics.alert_badges == row.metrics.alert_badges)
                continue;
            model->replace_row(i, ClutchRow{row.clutch, std::move(metrics)});
        }
    }
}

void BirthsController::open_for_pair(std::int64_t pair_id) {
    alert_filter_.clear();
    current_pair_filter_ = pair_id;
    refresh_when_visible();
}

// The list is narrowed to the clutch's pair and reloaded first, so that its row can be found and
// selected. The id is then passed on explicitly: if the search text hides the row, nothing is
// selected but the right clutch still opens.
void BirthsController::open_clutch_by_id(std::int64_t clutch_id) {
    if (!context().current_collection_id) return;
    const std::optional<Clutch> clutch = context().clutch_service->get_clutch(clutch_id);
    if (!clutch) return;
    alert_filter_.clear();
    current_pair_filter_ = clutch->pair_id;
    refresh_guarded();
    view_.focus_clutch(clutch_id, clutch_analysis::is_closed(*clutch));
    edit_clutch(clutch_id);
}

void BirthsController::clear_pair_filter() {
    current_pair_filter_.reset();
    alert_filter_.clear();
    refresh_guarded();
}

void BirthsController::apply_alert_filter(const std::string& filter_key) {
    current_pair_filter_.reset();
    alert_filter_ = filter_key;
    refresh_when_visible();
}

// Returns nothing when the dialog was cancelled. The dialog lives only in this call, so its result
// is handed out by value.
std::optional<ClutchEditorResult> BirthsController::run_editor(QWidget* parent, const QString& title,
                                                               std::vector<Pair> pairs, ClutchEditorInitial initial) {
    ClutchFormDialog dialog(parent ? parent : &view_, title, std::move(pairs), std::move(initial),
                            *context().clutch_service);
    ui::run_dialog(dialog);
    return dialog.result();
}

// The handled flag is what tells a cancelled editor from a request that nobody answered, as the
// result is empty in both cases.
void BirthsController::answer(ClutchEditorRequest& request) {
    request.handled = true;
    request.result = run_editor(request.parent, request.title, request.pairs, request.initial);
}

// A second step after the save: when it fails the clutch stays stored, and the callers stop before
// their success message.
bool BirthsController::create_chicks_after_save(std::int64_t clutch_id, std::vector<std::string>& chicks) {
    return attempt(&view_, [&] { chicks = context().clutch_service->create_birds_from_clutch(clutch_id); });
}

void BirthsController::create_clutch() {
    std::vector<Pair> pairs;
    if (!attempt(&view_, [&] { pairs = context().pair_service->list_pairs(""); })) return;
    // Noted before the ended pairs are removed, so that having no pairs at all and having only
    // ended ones give different warnings.
    const bool any_pair = !pairs.empty();
    // A new clutch goes on an active pair only, so an ended one is not offered.
    std::erase_if(pairs, [](const Pair& p) { return p.is_active.value_or(0) != 1; });
    if (!any_pair) {
        ui::show_warning(QStringLiteral("Atenção"),
                         QStringLiteral("Cria primeiro um casal para poderes registar posturas."), &view_);
        return;
    }
    if (pairs.empty()) {
        ui::show_warning(QStringLiteral("Atenção"), QString::fromUtf8(PAIR_NOT_ACTIVE_FOR_CLUTCH), &view_);
        return;
    }
    ClutchEditorInitial initial;
    // Offers the filtered pair as the choice. If that pair has ended it is missing from the list,
    // the dialog opens with no pair chosen, and saving asks for one.
    initial.data.pair_id = current_pair_filter_;
    const auto result = run_editor(&view_, QStringLiteral("Nova Postura"), std::move(pairs), std::move(initial));
    if (!result) return;
    Clutch stored;
    if (!attempt(&view_, [&] { stored = context().clutch_service->create_clutch(result->data); })) return;
    std::vector<std::string> chicks;
    if (!create_chicks_after_save(*stored.id, chicks)) return;
    statusbar().set_text(QStringLiteral("Postura criada com sucesso.") + chicks_status_ending(chicks));
    if (!chicks.empty())
        ui::show_info(QStringLiteral("Aves criadas automaticamente"), chicks_list_text(chicks), &view_);
}

// Uses the given id, or the selected row when there is none. Ended pairs are kept in the list
// here, so an old clutch still finds its own pair.
void BirthsController::edit_clutch(std::optional<std::int64_t> clutch_id) {
    if (!clutch_id) clutch_id = view_.get_selected_id();
    if (!clutch_id) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona uma postura primeiro."), &view_);
        return;
    }
    std::optional<Clutch> clutch;
    std::vector<Pair> pairs;
    if (!attempt(&view_, [&] {
            clutch = context().clutch_service->get_clutch(*clutch_id);
            if (!clutch) throw DomainError("Postura não encontrada.");
            pairs = context().pair_service->list_pairs("");
        }))
        return;
    const auto result = run_editor(&view_, QStringLiteral("Editar Postura"), std::move(pairs), editor_initial_for(*clutch));
    if (!result) return;
    // The dialog has already written this clutch as closed, so a second update here would only
    // repeat the write.
    if (result->closed) {
        show_closed(*clutch_id);
        return;
    }
    if (!attempt(&view_, [&] { context().clutch_service->update_clutch(*clutch_id, result->data); })) return;
    std::vector<std::string> chicks;
    if (!create_chicks_after_save(*clutch_id, chicks)) return;
    statusbar().set_text(QStringLiteral("Postura atualizada com sucesso.") + chicks_status_ending(chicks));
    if (!chicks.empty())
        ui::show_info(QStringLiteral("Aves criadas automaticamente"), chicks_list_text(chicks), &view_);
}

// The reload comes first because the row has to be in the history tab before it can be focused.
// The message comes last because refresh() writes its own status text.
void BirthsController::show_closed(std::int64_t clutch_id) {
    refresh_guarded();
    view_.focus_clutch(clutch_id, true);
    statusbar().set_text(QStringLiteral("Postura fechada e movida para histórico."));
}

void BirthsController::create_birds_from_selected() {
    const auto id = view_.get_selected_id();
    if (!id) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona uma postura primeiro."), &view_);
        return;
    }
    std::vector<std::string> chicks;
    if (!attempt(&view_, [&] { chicks = context().clutch_service->create_birds_from_clutch(*id); })) return;
    // Reloads even when no bird was created, and before the message, which refresh() would
    // otherwise overwrite.
    refresh_guarded();
    if (chicks.empty()) {
        ui::show_info(QStringLiteral("Sem novas aves"),
                      QStringLiteral("Não havia filhos elegíveis ou as anilhas já existem no sistema."), &view_);
        return;
    }
    statusbar().set_text(
        QStringLiteral("%1 ave(s) criada(s) automaticamente a partir da postura selecionada.").arg(chicks.size()));
    ui::show_info(QStringLiteral("Aves criadas"), chicks_list_text(chicks), &view_);
}

void BirthsController::close_selected_clutch() {
    const auto id = view_.get_selected_id();
    if (!id) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona uma postura primeiro."), &view_);
        return;
    }
    if (!ui::ask_confirm(QStringLiteral("Fechar postura"), QStringLiteral("Fechar esta postura e movê-la para histórico?"),
                         &view_))
        return;
    if (!attempt(&view_, [&] { context().clutch_service->close_clutch(*id); })) return;
    show_closed(*id);
}

void BirthsController::delete_clutch() {
    const auto id = view_.get_selected_id();
    if (!id) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona uma postura primeiro."), &view_);
        return;
    }
    if (!ui::ask_confirm(QStringLiteral("Confirmar"), QStringLiteral("Queres remover esta postura?"), &view_)) return;
    // No reload is called here: the list is read again when CLUTCH_CHANGED arrives.
    if (!attempt(&view_, [&] { context().clutch_service->delete_clutch(*id); })) return;
    statusbar().set_text(QStringLiteral("Postura removida."));
}

}  // namespace tavrelin::modules
