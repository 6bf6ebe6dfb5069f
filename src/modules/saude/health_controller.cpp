/*
 * Carries out the health page's actions by joining the view's selection, the dialogs and the
 * health service. The constructor hands the view its callbacks and subscribes the page to three
 * events that refresh it. An action that writes settles its target, calls the service inside a try
 * block and then goes to finish(), which refreshes the tables and reports the result. A failure
 * caught on the way shows a message box and returns, so finish() is reached after success alone.
 * The scope and the selected treatment are asked for anew by each action, not kept here.
 */
#include "modules/saude/health_controller.h"

#include <exception>

#include "core/app_context.h"
#include "core/events.h"
#include "modules/saude/product_list_dialog.h"
#include "services/health_rules.h"
#include "services/health_service.h"
#include "shared/text/text.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::modules {

namespace {

const QString TITLE = QStringLiteral("Saúde & Tratamentos");
constexpr const char* LOGGER = "modules.saude";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Trims and folds before comparing, so " Concluído " counts as closed. A record without a status
// counts as open.
bool is_closed(const Row& record) {
    const std::string status = text::lower_latin1(text::trim(record.text("status").value_or("")));
    return status == "concluído" || status == "cancelado";
}

// As the service's status filter "Concluído" compares: the stored word folded, not trimmed.
bool is_completed(const Row& record) {
    // A stored "Concluído " with a trailing space is therefore not completed here, though
    // is_closed accepts it; with no status chosen, refresh() puts such a row in neither table.
    return text::lower_latin1(record.text("status").value_or("")) == "concluído";
}

// Call it from inside a catch block: std::current_exception() is null anywhere else.
void show_failure() { ui::show_error(TITLE, ui::user_error_text(std::current_exception(), LOGGER)); }

}  // namespace

HealthController::HealthController(HealthView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view) {
    // Designated initialisers must follow the order in which HealthView::Actions declares its
    // members. The lambdas hold `this`, so the controller has to exist for as long as the view can
    // call them.
    view.set_actions({
        .new_individual = [this] { create_individual(); },
        .new_general = [this] { create_general(); },
        .manage_products = [this] { manage_products(); },
        .edit = [this] { edit_selected(); },
        .refresh = [this] { refresh_or_report(); },
        .search_changed = [this] { refresh_or_report(); },
        .status_changed = [this] { refresh_or_report(); },
        .select_treatment = [this] { load_selected_detail(); },
        .open_history = [this] { open_selected_detail(); },
        .mark_in_progress = [this] { change_status(health::STATUS_IN_PROGRESS); },
        .mark_done = [this] { change_status(health::STATUS_COMPLETED); },
        .mark_cancelled = [this] { change_status(health::STATUS_CANCELLED); },
        .delete_treatment = [this] { delete_selected(); },
    });

    for (const char* event : {events::COLLECTION_CHANGED, events::HEALTH_SCOPE_CHANGED, events::HEALTH_CHANGED})
        subscribe_refresh(event);
    // Built hidden: filled when first shown.
    refresh_when_visible();
}

HealthController::~HealthController() = default;

// Read from the context at every call and not stored, so a change of scope counts from the next
// read on.
std::optional<std::int64_t> HealthController::scope() const { return context().health_scope_collection_id; }

// Does all its service reads before the first call that changes the view, so a read that throws
// leaves the tables and counters as they were. It lets exceptions through; the callers decide how
// to report them.
void HealthController::refresh() {
    auto& health = *context().health_service;
    const std::string search = text::trim(view_.search_text().toStdString());
    const std::string status = text::trim(view_.status_filter().toStdString());
    const HealthSummary summary = health.get_summary(scope());
    std::vector<Row> open;
    std::vector<Row> completed;
    // The folded copy serves the comparisons here; the service receives the status as the view
    // gave it, apart from the trimming.
    const std::string wanted = text::lower_latin1(status);
    if (wanted.empty()) {
        // One read serves both tables: the open rows and the completed ones, each in the order
        // the service gives, as the two filtered reads would.
        for (Row& r : health.list_treatments(scope(), search)) {
            // A cancelled row ends in neither table: it is not completed, and is_closed keeps it
            // out of the open ones.
            if (is_completed(r))
                completed.push_back(std::move(r));
            else if (!is_closed(r))
                open.push_back(std::move(r));
        }
    } else {
        // A closed status leaves the open table empty, whatever the rows.
        if (wanted != "concluído" && wanted != "cancelado")
            for (Row& r : health.list_treatments(scope(), search, status))
                if (!is_closed(r)) open.push_back(std::move(r));
        // The chosen status narrows the open table alone. With "Em curso" or even "Cancelado"
        // selected, the history still lists the completed treatments that match the search.
        completed = health.list_treatments(scope(), search, health::STATUS_COMPLETED);
    }
    // Counted before the vectors are moved into the view, after which their sizes can no longer be
    // relied on.
    const auto open_count = open.size();
    const auto completed_count = completed.size();
    view_.set_summary(summary);
    view_.set_treatments(std::move(open));
    view_.set_completed_treatments(std::move(completed));
    statusbar().set_text(QStringLiteral("Saúde & Tratamentos: %1 ativo(s)/agendado(s) e %2 concluído(s).")
                             .arg(open_count)
                             .arg(completed_count));
}

// For refreshes the user asks for directly, by button, search or status: a failure opens a message
// box, unlike the guarded refresh that finish() uses.
void HealthController::refresh_or_report() {
    try {
        refresh();
    } catch (...) {
        show_failure();
    }
}

void HealthController::finish(const QString& sentence) {
    // The save is committed: a failing refresh is logged and told, never turned into an error.
    refresh_guarded();
    // refresh() ends by writing its counts to the status bar, so a sentence set before it would be
    // overwritten.
    statusbar().set_text(sentence);
}

void HealthController::create_individual() { create("individual"); }
void HealthController::create_general() { create("general"); }

// The payload is declared outside the first try block so that it outlives the dialog, which is
// destroyed before the service is called. Without a payload the method ends quietly: nothing is
// saved, refreshed or announced.
void HealthController::create(const std::string& mode) {
    std::optional<TreatmentPayload> payload;
    try {
        TreatmentDialogOptions options;
        options.mode = mode;
        TreatmentDialog dialog(&view_, context(), options);
        ui::run_dialog(dialog);
        payload = dialog.result();
    } catch (...) {
        show_failure();
        return;
    }
    if (!payload) return;
    std::int64_t id = 0;
    try {
        id = context().health_service->create_treatment(*payload);
    } catch (...) {
        show_failure();
        return;
    }
    finish((mode == "general" ? QStringLiteral("Tratamento geral #%1 criado com sucesso.")
                              : QStringLiteral("Tratamento individual #%1 criado com sucesso."))
               .arg(id));
}

// Catches nothing itself, so it must be called from within a try block, as both callers do. The
// mode is "general" for an is_general of exactly 1; a missing value or any other number gives
// "individual".
void HealthController::open_read_only(const Row& record) {
    TreatmentDialogOptions options;
    options.mode = record.integer("is_general").value_or(0) == 1 ? "general" : "individual";
    options.initial = record;
    options.scope_collection_id = scope();
    options.read_only = true;
    TreatmentDialog dialog(&view_, context(), options);
    ui::run_dialog(dialog);
}

// Takes the selection from either table. A closed treatment opens read-only and the action ends
// there, without a save, a refresh or a closing sentence.
void HealthController::edit_selected() {
    const auto id = view_.get_any_selected_treatment_id();
    if (!id) {
        ui::show_warning(TITLE, QStringLiteral("Seleciona um tratamento primeiro."));
        return;
    }
    try {
        if (const auto record = context().health_service->get_treatment(*id); record && is_closed(*record)) {
            open_read_only(*record);
            return;
        }
    } catch (...) {
        // Passed over: the edit reads the treatment again below.
    }
    std::optional<TreatmentPayload> payload;
    try {
        // This second read supplies the record the dialog edits and also catches a treatment that
        // no longer exists, which gets a warning and no dialog.
        const auto record = context().health_service->get_treatment(*id);
        if (!record) {
            ui::show_warning(TITLE, QStringLiteral("Tratamento não encontrado."));
            return;
        }
        TreatmentDialogOptions options;
        options.mode = record->integer("is_general").value_or(0) == 1 ? "general" : "individual";
        options.initial = record;
        options.scope_collection_id = scope();
        options.editing = true;
        TreatmentDialog dialog(&view_, context(), options);
        ui::run_dialog(dialog);
        payload = dialog.result();
        // Leaves before the update, so a dialog closed without a result writes nothing and does
        // not reach finish().
        if (!payload) return;
        context().health_service->update_treatment(*id, *payload);
    } catch (...) {
        show_failure();
        return;
    }
    finish(QStringLiteral("Tratamento #%1 atualizado com sucesso.").arg(*id));
}

// Serves both detail buttons and the double click in the history. It opens any treatment
// read-only, whatever its status, and has nothing to refresh afterwards.
void HealthController::open_selected_detail() {
    const auto id = view_.get_any_selected_treatment_id();
    if (!id) {
        ui::show_warning(TITLE, QStringLiteral("Seleciona um tratamento primeiro."));
        return;
    }
    try {
        const auto record = context().health_service->get_treatment(*id);
        if (!record) {
            ui::show_warning(TITLE, QStringLiteral("Tratamento não encontrado."));
            return;
        }
        open_read_only(*record);
    } catch (...) {
        show_failure();
    }
}

// Runs whenever the user picks a row in the open table, so it stays quiet where the button actions
// would warn: no selection or no record just leaves the status bar alone.
void HealthController::load_selected_detail() {
    const auto id = view_.get_selected_treatment_id();
    if (!id) return;
    try {
        const auto record = context().health_service->get_treatment(*id);
        if (!record) return;
        const auto birds = context().health_service->list_treatment_birds(*id, scope());
        std::string name = text::trim(record->text("name").value_or(""));
        if (name.empty()) name = "—";
        statusbar().set_text(
            QStringLiteral("Tratamento #%1: %2 | %3 ave(s) abrangida(s).").arg(*id).arg(q(name)).arg(birds.size()));
    } catch (...) {
        // Only a courtesy line: a failure here says nothing.
    }
}

// Looks at the open table's selection alone, so a row picked in the history gives the warning and
// keeps its status. The same word is stored and shown in the sentence.
void HealthController::change_status(const std::string& status) {
    const auto id = view_.get_selected_treatment_id();
    if (!id) {
        ui::show_warning(TITLE, QStringLiteral("Seleciona um tratamento primeiro."));
        return;
    }
    try {
        context().health_service->set_treatment_status(*id, status);
    } catch (...) {
        show_failure();
        return;
    }
    finish(QStringLiteral("Tratamento #%1 marcado como %2.").arg(*id).arg(q(status)));
}

void HealthController::delete_selected() {
    // The id is copied before the question is asked, so a selection that changes while the
    // question is open cannot redirect the removal.
    const auto id = view_.get_selected_treatment_id();
    if (!id) {
        ui::show_warning(TITLE, QStringLiteral("Seleciona um tratamento primeiro."));
        return;
    }
    if (!ui::ask_confirm(QStringLiteral("Remover tratamento"),
                         QStringLiteral("Queres remover este tratamento do módulo Saúde?")))
        return;
    try {
        context().health_service->delete_treatment(*id);
    } catch (...) {
        show_failure();
        return;
    }
    finish(QStringLiteral("Tratamento #%1 removido.").arg(*id));
}

// The dialog's outcome is not read: closing it by any route that does not throw leads to finish().
void HealthController::manage_products() {
    try {
        ProductListDialog dialog(&view_, context());
        ui::run_dialog(dialog);
    } catch (...) {
        show_failure();
        return;
    }
    finish(QStringLiteral("Lista de produtos de saúde atualizada."));
}

}  // namespace tavrelin::modules
