#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "modules/saude/health_view.h"
#include "modules/saude/treatment_dialog.h"
#include "services/treatment_payload.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

class ProductListDialog;

// The health page's actions over HealthService, in the health scope of the context (none: all
// species). The treatment dialog and the product list run through the kit's dialog hook.
class HealthController : public ui::PageController {
public:
    HealthController(HealthView& view, AppContext& context, ui::StatusBar& statusbar);
    ~HealthController() override;

    void refresh() override;

    void create_individual();
    void create_general();
    void edit_selected();
    void open_selected_detail();
    void load_selected_detail();
    void change_status(const std::string& status);
    void delete_selected();
    void manage_products();

private:
    std::optional<std::int64_t> scope() const;
    void create(const std::string& mode);
    void open_read_only(const Row& record);
    // Refreshes after a committed action, then writes the action's own sentence last.
    void finish(const QString& sentence);
    void refresh_or_report();

    HealthView& view_;
};

}  // namespace tavrelin::modules
