/*
 * Fills the reproduction page and answers its clicks. load() reads pairs, clutches and rings, has
 * reproduction::load compute the rows, statistics and banner, and hands these to the view. It also
 * keeps the pairs and the grouped clutches by pair id, so a change of selection draws the summary
 * and timeline without another read. Record changes on the bus and a new filter choice lead back
 * to load(), and the open actions leave as bus events.
 */
#include "modules/reproducao/reproduction_controller.h"

#include <exception>

#include "core/app_context.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/logger.h"
#include "services/clutch_service.h"
#include "services/pair_service.h"
#include "shared/ui/callback_errors.h"
#include "shared/ui/record_table.h"

namespace tavrelin::modules {

namespace {

auto log() { return logging::get("modules.reproducao"); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ReproductionController::ReproductionController(ReproductionView& view, AppContext& context,
                                               ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view) {
    // The callbacks capture this, so the view must not call them once the controller is gone.
    view_.set_actions({
        .selection_changed = [this] { on_selection(); },
        .open_pair = [this] { open_pair(); },
        .open_male = [this] { open_male(); },
        .open_female = [this] { open_female(); },
        .new_clutch = [this] { new_clutch(); },
        .filter_changed = [this] { load(); },
        .alert_clicked = [this] { on_banner_click(); },
    });

    // A page that waited for a filter press would go on showing another species' pairs, or a
    // deleted one, after a change elsewhere: it follows the records its figures come from.
    for (const char* event : {events::BIRD_CHANGED, events::PAIR_CHANGED, events::CLUTCH_CHANGED,
                              events::COLLECTION_CHANGED})
        subscribe_refresh(event);
    // Built hidden: filled when first shown.
    refresh_when_visible();
}

// The table is emptied first and filled again near the end. A failed read is logged and treated as
// an empty list, so the page ends in a consistent state instead of keeping old rows.
void ReproductionController::load() {
    view_.model()->set_rows({});
    std::vector<Pair> pairs;
    std::vector<ClutchListRow> clutches;
    clutch_analysis::RingSet rings;
    try {
        pairs = context().pair_service->list_pairs();
    } catch (const std::exception& e) {
        log()->warn("Casais não lidos: {}", e.what());
        pairs.clear();
    }
    if (!pairs.empty()) {
        // The species' clutches, with their eggs, and its rings in one read each, grouped by
        // pair here: never a read per pair.
        try {
            clutches = context().clutch_service->list_clutch_figure_rows();
            rings = context().clutch_service->existing_rings();
        } catch (const std::exception& e) {
            // Also reached when the clutches were read but the rings were not; the clutches are
            // dropped then, so no figures are computed without the rings. The pairs still show,
            // with zero counts.
            log()->warn("Posturas não lidas: {}", e.what());
            clutches.clear();
        }
    }
    pairs_.clear();
    clutches_of_.clear();
    // The clutches are moved out, so the local list must not be read after this loop. One without
    // a pair id belongs to no row and is left out.
    for (ClutchListRow& c : clutches)
        if (c.pair_id) clutches_of_[*c.pair_id].push_back(std::move(c));
    for (const Pair& p : pairs)
        if (p.id) pairs_[*p.id] = p;

    // Qualified because a plain load here would name this method. Both maps are filled before the
    // rows reach the model, as on_selection() looks up the selected row's pair in them.
    reproduction::Load loaded = reproduction::load(pairs, clutches_of_, rings, clock().today_ymd(), view_.filter());
    // Noted before the rows are moved into the model, after which loaded.rows tells nothing
    // reliable.
    const bool any = !loaded.rows.empty();
    view_.model()->set_rows(std::move(loaded.rows));
    view_.set_statistics(qs(loaded.statistics));

    banner_pair_ = loaded.banner.pair_id;
    if (banner_pair_)
        view_.set_alert(qs(loaded.banner.message), qs(loaded.banner.level));
    else
        view_.clear_alert();

    if (any) {
        view_.select_row(0, false);
        on_selection();
    } else {
        view_.set_timeline(QStringLiteral("Sem casais para mostrar."));
        view_.set_summary(QStringLiteral("Casal: —"), QStringLiteral("Estado: —"),
                          QStringLiteral("Última atividade: —"), QStringLiteral("Posturas: 0"));
    }
}

int ReproductionController::current_row() const { return view_.current_row(); }

// Draws the selected row from the model's figures and the two maps of the last load(), without
// calling a service. With no row it leaves the texts as they are.
void ReproductionController::on_selection() {
    const int row = current_row();
    if (row < 0) return;
    const reproduction::PairFigures& f = view_.model()->row(row);
    view_.set_summary(QStringLiteral("Casal: ") + qs(f.label), QStringLiteral("Estado: ") + qs(f.status_text),
                      QStringLiteral("Última atividade: ") + qs(f.last_event),
                      QStringLiteral("Posturas: ") + QString::number(f.clutches));
    // find rather than the index operator, which would add an empty entry for a pair without
    // clutches. A pair missing from pairs_ is passed as no value, and the timeline then omits its
    // creation line.
    const auto clutches = clutches_of_.find(f.pair_id);
    const auto pair = pairs_.find(f.pair_id);
    view_.set_timeline(qs(reproduction::timeline(pair == pairs_.end() ? std::nullopt : std::optional<Pair>(pair->second),
                                                 clutches == clutches_of_.end() ? std::vector<ClutchListRow>{}
                                                                                : clutches->second)));
}

void ReproductionController::open_pair() {
    const int row = current_row();
    if (row < 0) return;
    context().event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, view_.model()->row(row).pair_id);
}

// The row carries the ids of both birds. A pair with no bird recorded on that side emits nothing.
void ReproductionController::open_bird(bool male) {
    const int row = current_row();
    if (row < 0) return;
    const reproduction::PairFigures& f = view_.model()->row(row);
    const auto id = male ? f.male_id : f.female_id;
    if (!id) return;
    context().event_bus->emit(events::OPEN_BIRD_DETAILS, *id);
}

void ReproductionController::open_male() { open_bird(true); }
void ReproductionController::open_female() { open_bird(false); }

// The id is copied first because a load() along the way would reassign banner_pair_. The banner
// ignores the filter, so its pair may have no row in the table; the row is then not selected, but
// the event still goes out.
void ReproductionController::on_banner_click() {
    if (!banner_pair_) return;
    const std::int64_t pair_id = *banner_pair_;
    const int row = view_.model()->find([pair_id](const reproduction::PairFigures& f) { return f.pair_id == pair_id; });
    if (row >= 0) {
        view_.select_row(row, true);
        on_selection();
    }
    context().event_bus->emit(events::OPEN_BIRTHS_FOR_PAIR, pair_id);
}

}  // namespace tavrelin::modules
