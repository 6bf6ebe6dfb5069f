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
    ProductListDialog(QWidget* parent, AppContext& context);

    void refresh_products();
    void new_product();
    void edit_product();
    void archive_product();

    QTableView* table() const { return table_; }
    const ui::RecordTableModel<Row>& model() const { return *model_; }

private:
    std::optional<Row> selected_product() const;
    void open_form(const std::optional<Row>& initial);

    AppContext& context_;
    ui::RecordTableModel<Row>* model_;
    QTableView* table_;
};

}  // namespace tavrelin::modules
