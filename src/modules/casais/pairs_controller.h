#pragma once

#include <QPointer>
#include <cstdint>
#include <string>

#include "modules/casais/pairs_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

// Pairs whose rows an alert filter keeps, by the pair's breeding activity.
namespace pair_filters {
// Active, no clutch in progress, and no eggs or a last activity 90 days back or more (an empty
// or unreadable date counts as 99999 days).
bool is_inactive(const Pair& pair, int eggs_total, int open_clutches, const std::string& last_activity_date,
                 const std::string& today);
// At least 4 eggs and a success rate below 50.
bool is_low_success(int eggs_total, int born_total);
}  // namespace pair_filters

// The pairs page: the species' pairs by mode ("active", "history", "all") and dashboard alert
// filter, and the actions on the selected pair.
class PairsController : public ui::PageController {
public:
    PairsController(PairsView& view, AppContext& context, ui::StatusBar& statusbar);

    void refresh() override;
    void show_active();
    void show_history();
    void show_all();
    void apply_alert_filter(const std::string& filter_key);
    void clear_alert_filter();
    void open_pair_by_id(std::int64_t pair_id);

    void create_pair();
    void edit_pair();
    void create_clutch_from_selected_pair();
    void terminate_pair();
    void reactivate_pair();
    void delete_pair();
    void open_births();

    const std::string& mode() const { return mode_; }
    const std::string& alert_filter() const { return alert_filter_; }

private:
    std::optional<Pair> selected_pair();
    void open_record(const Pair& pair);
    void set_mode(std::string mode);

    PairsView& view_;
    QPointer<PairsView> alive_view_;
    std::string mode_ = "active";
    std::string alert_filter_;
};

}  // namespace tavrelin::modules
