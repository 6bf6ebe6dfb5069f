#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "core/row.h"
#include "services/health_product_data.h"
#include "shared/ui/record_table_model.h"

class QTableView;

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::modules {

class ProductDialog;

// The catalogue of live health products: add, edit and archive, each through the health
// service, which tells the other pages; the list stays open after every action.
class ProductListDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the product form and waits; the form's result, or none when cancelled.
    using FormRunner = std::function<std::optional<HealthProductData>(ProductDialog& form)>;

    ProductListDialog(QWidget* parent, AppContext& context);

    void refresh_products();
    void new_product();
    void edit_product();
    void archive_product();

    // Tests answer the form in place of the user.
    void set_form_runner(FormRunner runner) { run_form_ = std::move(runner); }
    QTableView* table() const { return table_; }
    const ui::RecordTableModel<Row>& model() const { return *model_; }

private:
    std::optional<Row> selected_product() const;
    void open_form(const std::optional<Row>& initial);

    AppContext& context_;
    ui::RecordTableModel<Row>* model_;
    QTableView* table_;
    FormRunner run_form_;
};

}  // namespace tavrelin::modules
