#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/types.h"

class QComboBox;
class QLineEdit;

namespace tavrelin::modules {

// One movement as the dialog shows and returns it; the amount stays the typed text, which the
// service reads.
struct FinanceEntryValues {
    std::string entry_type = "expense";  // "expense" or "revenue"
    std::string entry_date;
    std::string category;
    std::string description;
    std::string amount;
    Id related_bird_id;
    std::string notes;
};

// A bird the movement may be linked to: its id and the label the box shows.
using BirdChoice = std::pair<std::int64_t, QString>;

// The categories the services accept for a type ("expense", anything else revenue).
std::vector<QString> finance_categories(const std::string& entry_type);

// The modal form of one expense or revenue. It checks the date only; the services check the rest
// once the dialog has closed.
class FinanceEntryDialog : public QDialog {
    Q_OBJECT
public:
    // With initial values (an edit) the type is fixed.
    FinanceEntryDialog(QWidget* parent, const QString& title, std::vector<BirdChoice> bird_choices,
                       const std::string& entry_type = "expense",
                       std::optional<FinanceEntryValues> initial = std::nullopt);

    // No value until saved.
    const std::optional<FinanceEntryValues>& result_values() const { return result_; }

    void save();
    void cancel();

    QComboBox* type_box() const { return type_; }
    QLineEdit* date_field() const { return date_; }
    QComboBox* category_box() const { return category_; }
    QLineEdit* description_field() const { return description_; }
    QLineEdit* amount_field() const { return amount_; }
    QLineEdit* notes_field() const { return notes_; }
    QComboBox* bird_box() const { return bird_; }

private:
    void fill_categories();

    std::vector<BirdChoice> choices_;
    std::optional<FinanceEntryValues> result_;
    QComboBox* type_ = nullptr;
    QLineEdit* date_ = nullptr;
    QComboBox* category_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QComboBox* bird_ = nullptr;
};

}  // namespace tavrelin::modules
