#pragma once

#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>

#include "modules/clutch_editor_request.h"
#include "modules/nascimentos/births_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

// The clutches page: narrowed to one pair or to one dashboard alert (never both), it lists,
// edits, closes and removes clutches and creates the chicks' bird records. It also runs the
// clutch editor for the pairs pages (`clutch_editor_requested`).
class BirthsController : public ui::PageController, public ui::BirthsNavigation {
public:
    BirthsController(BirthsView& view, AppContext& context, ui::StatusBar& statusbar);

    void refresh() override;
    void open_for_pair(std::int64_t pair_id) override;
    void open_clutch_by_id(std::int64_t clutch_id) override;
    void clear_pair_filter();
    void apply_alert_filter(const std::string& filter_key);

    void create_clutch();
    void edit_clutch(std::optional<std::int64_t> clutch_id = std::nullopt);
    void create_birds_from_selected();
    void close_selected_clutch();
    void delete_clutch();

    std::optional<std::int64_t> pair_filter() const { return current_pair_filter_; }
    const std::string& alert_filter() const { return alert_filter_; }

private:
    std::optional<ClutchEditorResult> run_editor(QWidget* parent, const QString& title, std::vector<Pair> pairs,
                                                 ClutchEditorInitial initial);
    void answer(ClutchEditorRequest& request);
    // The figures that hang on the species' rings, redrawn row by row after a bird change.
    void update_ring_figures();
    // The chicks of a clutch just saved; false when their creation failed (its box was shown).
    bool create_chicks_after_save(std::int64_t clutch_id, std::vector<std::string>& chicks);
    void show_closed(std::int64_t clutch_id);

    BirthsView& view_;
    QPointer<BirthsView> alive_view_;
    std::optional<std::int64_t> current_pair_filter_;
    std::string alert_filter_;
};

}  // namespace tavrelin::modules
