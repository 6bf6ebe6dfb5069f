#pragma once

#include <cstdint>
#include <memory>

#include "modules/dashboard/dashboard_view.h"
#include "services/alert_service.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

// Fills the dashboard from its own AlertService and the health counts, and turns each card and
// list into the page request and the filter or open request that follows it. Never writes the
// status line.
class DashboardController : public ui::PageController {
public:
    DashboardController(DashboardView& view, AppContext& context, ui::StatusBar& statusbar);
    ~DashboardController() override;

    void refresh() override;

    void open_clutch(std::int64_t clutch_id);
    void open_bird(std::int64_t bird_id);
    void open_upcoming();
    void open_overdue();
    void open_pending();
    void open_missing_sex();
    void open_missing_ring();
    void open_inactive_pairs();
    void open_low_success_pairs();

private:
    void request(const char* page_key, const char* filter_event, const char* filter);

    DashboardView& view_;
    AlertService alert_service_;
};

}  // namespace tavrelin::modules
