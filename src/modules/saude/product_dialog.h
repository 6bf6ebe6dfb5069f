#pragma once

#include <QDialog>
#include <optional>

#include "core/row.h"
#include "services/health_product_data.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::modules {

// The form of one health product, new (no initial row) or edited. It writes nothing: `result`
// holds the product data after "Guardar produto", for the list to save.
class ProductDialog : public QDialog {
    Q_OBJECT
public:
    ProductDialog(QWidget* parent, AppContext& context, const std::optional<Row>& initial);

    // Checks the fields; on success fills `result` and closes, else says why and stays open.
    void save();
    const std::optional<HealthProductData>& result() const { return result_; }

    QLineEdit* name_field() const { return name_; }
    QComboBox* type_field() const { return type_; }
    QLineEdit* dose_field() const { return dose_; }
    QLineEdit* duration_field() const { return duration_; }
    QLineEdit* frequency_field() const { return frequency_; }
    QPlainTextEdit* notes_field() const { return notes_; }

private:
    std::optional<std::int64_t> id_;
    QLineEdit* name_;
    QComboBox* type_;
    QLineEdit* dose_;
    QLineEdit* duration_;
    QLineEdit* frequency_;
    QPlainTextEdit* notes_;
    std::optional<HealthProductData> result_;
};

// Puts `value` in a read-only list and chooses it, adding it first when the list lacks it (a
// stored value from another installation may not be among the choices).
void choose_combo_text(QComboBox* combo, const QString& value);

}  // namespace tavrelin::modules
