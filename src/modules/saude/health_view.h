#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/row.h"
#include "models/health_summary.h"
#include "shared/ui/page.h"
#include "shared/ui/record_table_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tavrelin::modules {

// "Saúde & Tratamentos": four counters, the open treatments and the completed ones of the health
// scope, with the actions on the selected treatment.
class HealthView : public ui::PageView {
    Q_OBJECT
public:
    HealthView(ui::ModuleHost* host, AppContext& context);

    // What the buttons, the filters and the tables ask of the controller, which sets them once.
    struct Actions {
        std::function<void()> new_individual = [] {};
        std::function<void()> new_general = [] {};
        std::function<void()> manage_products = [] {};
        std::function<void()> edit = [] {};  // "✏️ Editar" and a double click on an open treatment
        std::function<void()> refresh = [] {};
        std::function<void()> search_changed = [] {};
        std::function<void()> status_changed = [] {};
        std::function<void()> select_treatment = [] {};
        std::function<void()> open_history = [] {};
        std::function<void()> mark_in_progress = [] {};
        std::function<void()> mark_done = [] {};
        std::function<void()> mark_cancelled = [] {};
        std::function<void()> delete_treatment = [] {};
    };
    void set_actions(Actions actions) { actions_ = std::move(actions); }

    void set_summary(const HealthSummary& summary);
    void set_treatments(std::vector<Row> rows);
    void set_completed_treatments(std::vector<Row> rows);
    std::optional<std::int64_t> get_selected_treatment_id() const;
    std::optional<std::int64_t> get_selected_history_id() const;
    std::optional<std::int64_t> get_any_selected_treatment_id() const;
    QString search_text() const;
    QString status_filter() const;

    QString counter_text(const std::string& key) const;
    const ui::RecordTableModel<Row>& active_model() const { return *active_; }
    const ui::RecordTableModel<Row>& history_model() const { return *history_; }

private:
    Actions actions_;
    std::map<std::string, QLabel*> counters_;
    QLineEdit* search_ = nullptr;
    QComboBox* status_ = nullptr;
    ui::RecordTableModel<Row>* active_ = nullptr;
    ui::RecordTableModel<Row>* history_ = nullptr;
    QTableView* active_table_ = nullptr;
    QTableView* history_table_ = nullptr;
    bool clearing_ = false;  // a selection cleared by the program calls nothing
};

// The period column: the start alone when there is no end or both are equal, else
// "{start} → {end}"; "—" without either date.
QString treatment_period_text(const Row& row);

}  // namespace tavrelin::modules
