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
// species). The treatment dialog and the product list open modally through replaceable runners,
// so tests answer them in place of the user.
class HealthController : public ui::PageController {
public:
    using TreatmentDialogRunner = std::function<std::optional<TreatmentPayload>(TreatmentDialog& dialog)>;
    using ProductListRunner = std::function<void(ProductListDialog& dialog)>;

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

    void set_treatment_dialog_runner(TreatmentDialogRunner runner) { run_treatment_dialog_ = std::move(runner); }
    void set_product_list_runner(ProductListRunner runner) { run_product_list_ = std::move(runner); }

private:
    std::optional<std::int64_t> scope() const;
    void create(const std::string& mode);
    void open_read_only(const Row& record);
    // Refreshes after a committed action, then writes the action's own sentence last.
    void finish(const QString& sentence);
    void refresh_or_report();

    HealthView& view_;
    TreatmentDialogRunner run_treatment_dialog_;
    ProductListRunner run_product_list_;
};

}  // namespace tavrelin::modules
