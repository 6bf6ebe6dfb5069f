/*
 * Connects the birds page to the stock records. Gestures arrive through the actions given to the
 * view and outside changes through the event subscriptions; a refresh then reads the rows, applies
 * the alert filter and hands the view two lists, their counts and a status sentence. Creating,
 * editing, selling and removing go through the bird service after a form or a question, and the
 * page itself never alters a listed row. The alert filter and the bird links outlive one refresh
 * and shape the next.
 */
#include "modules/aves/birds_controller.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "core/app_context.h"
#include "core/events.h"
#include "modules/aves/bird_form_dialog.h"
#include "modules/aves/bird_list_rules.h"
#include "modules/aves/bird_quick_actions.h"
#include "modules/aves/bird_record_window.h"
#include "services/bird_service.h"
#include "shared/text/text.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::modules {

namespace {

// The same two keys are spelled again in birds_view.cpp and compared by value, so both places must
// change together. The view treats any key other than "archived" as the active list.
const QString ACTIVE = QStringLiteral("active");
const QString ARCHIVED = QStringLiteral("archived");
constexpr const char* LOGGER = "modules.aves";

// Call this only from inside a catch block: it takes the exception being handled from
// std::current_exception(), which is null anywhere else.
void show_failure(QWidget* parent) {
    ui::show_error(QStringLiteral("Erro"), ui::user_error_text(std::current_exception(), LOGGER), parent);
}

void warn_no_selection(QWidget* parent) {
    ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona uma ave primeiro."), parent);
}

void warn_not_found(QWidget* parent) {
    ui::show_error(QStringLiteral("Erro"), QStringLiteral("Ave não encontrada."), parent);
}

}  // namespace

BirdsController::BirdsController(BirdsView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view) {
    // Designated initialisers must follow the order in which Actions declares its fields. The view
    // calls search_changed and open_details without testing them, and an empty std::function
    // throws when called, so each needs a callable here.
    view.set_actions({
        .new_bird = [this] { create_bird(); },
        .open_details = [this] { open_details(); },
        .edit_bird = [this] { edit_bird(); },
        .delete_bird = [this] { delete_bird(); },
        .quick_sell = [this] { mark_selected_as_sold(); },
        .quick_deceased = [this] { mark_selected_as_deceased(); },
        .refresh = [this] { refresh_guarded(); },
        // A keystroke changes only the query: the links of the species' birds stay as read.
        .search_changed =
            [this] {
                // The flag is up for this one call only; a refresh from the button or from an
                // event reads the links again.
                reuse_links_ = true;
                refresh_guarded();
                reuse_links_ = false;
            },
    });

    subscribe_refresh(events::BIRD_CHANGED);
    subscribe(events::COLLECTION_CHANGED, [this](const EventArg&) { on_collection_changed(); });
    // An event without a string gives the key "", which matches no rule in refresh(), so every
    // bird is listed again.
    subscribe(events::BIRDS_ALERT_FILTER_REQUESTED, [this](const EventArg& arg) {
        apply_alert_filter(std::holds_alternative<std::string>(arg) ? std::get<std::string>(arg) : "");
    });
    refresh_when_visible();
}

BirdsController::~BirdsController() = default;

// The folder sits beside the database file: a database at /data/birds.db gives /data/photos.
std::filesystem::path BirdsController::photo_dir() const { return context().db->db_path().parent_path() / "photos"; }

void BirdsController::on_collection_changed() {
    // The filter is dropped before the refresh is asked for, otherwise the new collection would
    // open already narrowed by the old alert.
    alert_filter_.reset();
    refresh_when_visible();
}

void BirdsController::apply_alert_filter(const std::string& key) {
    // The key stays in force through searches and refreshes until another key replaces it or the
    // collection changes.
    alert_filter_ = key;
    refresh_when_visible();
}

void BirdsController::refresh() {
    // Selection and tab are read first because set_rows() below resets the models, which clears
    // the selection.
    const auto selected = view_.get_selected_id();
    const QString mode_before = view_.current_mode();
    std::vector<BirdListRow> active, archived;
    if (context().current_collection_id) {
        const BirdService& birds = *context().bird_service;
        const std::string query = text::trim(view_.search_text().toStdString());
        // Both lists from one statement, the links of every bird from two plain passes.
        BirdRepository::StockRows rows = birds.list_stock_bird_rows(query);
        // Even a keystroke reads the links when none are held, so links_ has a value by the time
        // rows_of uses it.
        if (!reuse_links_ || !links_) links_ = birds.list_bird_links();
        const auto keep = [this](const BirdListRow& bird) {
            // An empty optional equals neither key, so with no filter both tests fail and the bird
            // is kept.
            if (alert_filter_ == "missing_sex") return lacks_sex(bird);
            if (alert_filter_ == "missing_ring") return lacks_ring(bird);
            return true;
        };
        // The listed columns only: the whole record is read by id when an action needs it.
        const auto rows_of = [&](std::vector<BirdListRow>& list) {
            links_->mark(list);
            list.erase(std::remove_if(list.begin(), list.end(), std::not_fn(keep)), list.end());
            // The list is a reference into rows, so without std::move this return would copy the
            // whole vector.
            return std::move(list);
        };
        active = rows_of(rows.active);
        archived = rows_of(rows.archived);
    }
    // With no collection both lists stay empty and the kept links go too, so a later keystroke
    // cannot reuse them.
    if (!context().current_collection_id) links_.reset();
    // Counted before the vectors are moved into the view, since a moved-from vector no longer has
    // a dependable size.
    const int active_count = static_cast<int>(active.size());
    const int archived_count = static_cast<int>(archived.size());
    view_.set_rows(std::move(active), ACTIVE);
    view_.set_rows(std::move(archived), ARCHIVED);
    view_.set_counts(active_count, archived_count);
    if (selected) view_.select_bird(*selected, mode_before);
    view_.update_action_states();

    // The sentence counts the rows left on the visible tab after search and filter: if 3 of 12
    // active birds pass "missing_sex", it reads "3 ave(s) sem sexo nesta lista".
    const int shown = view_.current_mode() == ARCHIVED ? archived_count : active_count;
    QString sentence;
    if (alert_filter_ == "missing_sex") sentence = QStringLiteral("%1 ave(s) sem sexo nesta lista");
    else if (alert_filter_ == "missing_ring") sentence = QStringLiteral("%1 ave(s) sem anilha nesta lista");
    else if (view_.current_mode() == ARCHIVED) sentence = QStringLiteral("%1 ave(s) no arquivo / histórico desta espécie");
    else sentence = QStringLiteral("%1 ave(s) no plantel ativo desta espécie");
    statusbar().set_text(sentence.arg(shown));
}

void BirdsController::open_details_by_id(std::int64_t bird_id) {
    refresh_guarded();
    // Cleared first, so that no earlier selection remains beside a record window for a bird whose
    // row is hidden.
    view_.clear_selection();
    if (!view_.select_bird(bird_id, ACTIVE)) view_.select_bird(bird_id, ARCHIVED);
    // Opened even when the search or the alert filter hides its row.
    open_details(bird_id);
}

void BirdsController::open_details(std::optional<std::int64_t> bird_id) {
    // A given id wins over the selection; the view's button, double click and Enter key give none.
    if (!bird_id) bird_id = view_.get_selected_id();
    if (!bird_id) return warn_no_selection(&view_);
    if (!context().bird_service->get_bird(*bird_id)) return warn_not_found(&view_);
    {
        BirdDetailsDialog record(&view_, context(), *bird_id, &statusbar(),
                                 [this](std::int64_t id, QWidget* owner) { return edit_bird(id, owner); });
        // A bird gone before the window showed has already been reported and closed it.
        if (record.record()) ui::run_dialog(record);
    }
    // The record window's last sentence stays on the status line.
    const QString said = statusbar().text();
    // The refresh may write its own count sentence, so the text saved above is put back after it.
    refresh_when_visible();
    statusbar().set_text(said);
}

void BirdsController::create_bird() {
    const std::optional<BirdFields> result = run_form(&view_, QStringLiteral("Nova Ave"), {});
    if (!result) return;
    try {
        context().bird_service->create_bird(to_bird_data(*result));
    } catch (...) {
        return show_failure(&view_);
    }
    // Written after the service call, so a refresh run during that call cannot leave its count
    // sentence on the line instead.
    statusbar().set_text(QStringLiteral("Ave criada com sucesso."));
}

std::optional<BirdFields> BirdsController::run_form(QWidget* parent, const QString& title,
                                                    const BirdFields& initial) {
    BirdFormDialog form(parent, title, initial, photo_dir());
    ui::run_dialog(form);
    return form.result();
}

// Returns the full record read afresh by id, not the listed row. An empty result has already been
// reported to the user, so callers just stop.
std::optional<Bird> BirdsController::selected_bird(QWidget* parent) {
    const auto id = view_.get_selected_id();
    if (!id) {
        warn_no_selection(parent);
        return std::nullopt;
    }
    std::optional<Bird> bird = context().bird_service->get_bird(*id);
    if (!bird) warn_not_found(parent);
    return bird;
}

// Returns true only once the update has gone through; a missing bird, a cancelled form and a
// failed save all give false. The record window passes itself as parent, so the form and its
// messages open over that window and not over the page.
bool BirdsController::edit_bird(std::optional<std::int64_t> bird_id, QWidget* parent) {
    QWidget* owner = parent ? parent : &view_;
    std::optional<Bird> bird;
    if (bird_id) {
        bird = context().bird_service->get_bird(*bird_id);
        if (!bird) warn_not_found(owner);
    } else {
        bird = selected_bird(owner);
    }
    if (!bird) return false;
    const std::optional<BirdFields> result = run_form(owner, QStringLiteral("Editar Ave"), form_fields(*bird));
    if (!result) return false;
    try {
        // The bird stays in its own species: the record window may show one of another species.
        context().bird_service->update_bird_in_own_species(*bird->id, to_bird_data(*result));
    } catch (...) {
        show_failure(owner);
        return false;
    }
    statusbar().set_text(QStringLiteral("Ave atualizada com sucesso."));
    return true;
}

void BirdsController::quick_action(QuickAction action) {
    const std::optional<Bird> bird = selected_bird(&view_);
    if (!bird) return;
    // The status tested is that of the record just read, so a bird that changed since the last
    // refresh is judged by its present state.
    if (!is_active_stock(bird->status))
        return ui::show_info(QStringLiteral("Ação rápida"), QStringLiteral("Esta ave já não está ativa no plantel."),
                             &view_);
    if (run_quick_action(*context().bird_service, *bird, action, QStringLiteral("Vender ave"), &view_))
        statusbar().set_text(quick_action_sentence(action, *bird->id));
}

void BirdsController::mark_selected_as_sold() { quick_action(QuickAction::Sale); }

void BirdsController::mark_selected_as_deceased() { quick_action(QuickAction::Death); }

void BirdsController::delete_bird() {
    // The id is taken before the question, so the bird removed is the one selected when the user
    // was asked, even if the selection moves meanwhile.
    const auto id = view_.get_selected_id();
    if (!id) return warn_no_selection(&view_);
    if (!ui::ask_confirm(QStringLiteral("Confirmar"), QStringLiteral("Queres remover esta ave?"), &view_)) return;
    try {
        context().bird_service->delete_bird(*id);
    } catch (...) {
        return show_failure(&view_);
    }
    statusbar().set_text(QStringLiteral("Ave removida."));
}

}  // namespace tavrelin::modules
