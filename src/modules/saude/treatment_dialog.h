#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/row.h"
#include "services/treatment_payload.h"
#include "shared/ui/record_table_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::modules {

struct TreatmentDialogOptions {
    std::string mode = "individual";  // or "general"
    // For an edit or a detail: the stored record (get_treatment).
    std::optional<Row> initial;
    // The health page's scope: the covered birds shown are those of this species (none: all).
    std::optional<std::int64_t> scope_collection_id;
    bool editing = false;
    bool read_only = false;
};

// One bird of the general preview: included or excluded with its reasons.
struct PreviewRow {
    Row bird;
    bool included = false;
};

// The one window of a treatment, individual or general: new, edit, or detail (read-only). It
// writes nothing; after "Guardar" `result` holds the payload for the page to store.
class TreatmentDialog : public QDialog {
    Q_OBJECT
public:
    TreatmentDialog(QWidget* parent, AppContext& context, TreatmentDialogOptions options);

    // Checks the choices and the dates; on success fills `result` and closes, else says why and
    // keeps the window open with what was typed.
    void save();
    // Runs the general selection on the settings shown and lists its birds.
    void preview();
    TreatmentPayload payload() const;
    const std::optional<TreatmentPayload>& result() const { return result_; }

    bool is_general() const { return options_.mode == "general"; }
    QComboBox* species_field() const { return species_; }
    QComboBox* bird_field() const { return bird_; }
    QLineEdit* name_field() const { return name_; }
    QComboBox* type_field() const { return type_; }
    QComboBox* product_field() const { return product_; }
    QLineEdit* dose_field() const { return dose_; }
    QLineEdit* start_field() const { return start_; }
    QLineEdit* end_field() const { return end_; }
    QLineEdit* frequency_field() const { return frequency_; }
    QCheckBox* schedule_field() const { return schedule_; }
    QPlainTextEdit* notes_field() const { return notes_; }
    QLabel* preview_summary() const { return preview_summary_; }
    const ui::RecordTableModel<PreviewRow>* preview_model() const { return preview_model_; }
    const ui::RecordTableModel<Row>* covered_model() const { return covered_model_; }

private:
    void build();
    QWidget* build_manual_group(QWidget* parent);
    void load_collections();
    void load_birds();
    void load_products();
    void apply_initial_values();
    void load_edit_birds();
    void apply_read_only_mode();
    void on_collection_changed();
    void on_product_selected();
    void recalculate_end_date();
    std::optional<std::int64_t> chosen_species() const;
    bool all_species_chosen() const;

    AppContext& context_;
    TreatmentDialogOptions options_;
    bool ready_ = false;  // from here on a product or start date change reacts
    std::vector<Row> products_;
    std::optional<std::int64_t> product_duration_days_;
    std::vector<Row> covered_rows_;
    std::optional<TreatmentPayload> result_;

    QComboBox* species_ = nullptr;
    QComboBox* bird_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* product_ = nullptr;
    QLineEdit* dose_ = nullptr;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QLineEdit* frequency_ = nullptr;
    QCheckBox* schedule_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QCheckBox* exclude_inactive_ = nullptr;
    QCheckBox* exclude_active_clutches_ = nullptr;
    QCheckBox* exclude_with_chicks_ = nullptr;
    QCheckBox* exclude_to_ring_ = nullptr;
    QLineEdit* include_cages_ = nullptr;
    QLineEdit* exclude_cages_ = nullptr;
    QLineEdit* exclude_rings_ = nullptr;
    QLabel* preview_summary_ = nullptr;
    ui::RecordTableModel<PreviewRow>* preview_model_ = nullptr;
    ui::RecordTableModel<Row>* covered_model_ = nullptr;
};

}  // namespace tavrelin::modules
