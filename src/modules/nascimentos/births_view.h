#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "models/clutch_list_row.h"
#include "services/clutch_analysis.h"
#include "shared/ui/page.h"
#include "shared/ui/record_table_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace tavrelin::modules {

// One row of the clutch tables: the clutch's list row with its list figures.
struct ClutchRow {
    ClutchListRow clutch;
    clutch_analysis::ClutchListMetrics metrics;
};

// "{male}[ [ring]] × {female}[ [ring]]".
QString clutch_row_pair_text(const ClutchListRow& clutch);
// The background of a row's visual tag.
QString clutch_tag_colour(const std::string& tag);

// The clutches page ("🥚 Posturas / Filhos"): open clutches and history in two tabs, each row
// coloured by what the clutch needs next.
class BirthsView : public ui::PageView {
    Q_OBJECT
public:
    using ClutchTableModel = ui::RecordTableModel<ClutchRow>;

    BirthsView(ui::ModuleHost* host, AppContext& context);

    // What the buttons, the search and the lists ask of the controller, which sets them once.
    struct Actions {
        std::function<void()> new_clutch = [] {};
        std::function<void()> edit_clutch = [] {};  // "📄 Abrir/Editar" and a double click
        std::function<void()> delete_clutch = [] {};
        std::function<void()> refresh = [] {};
        std::function<void()> search_changed = [] {};
        std::function<void()> clear_pair_filter = [] {};
        std::function<void()> create_birds = [] {};
        std::function<void()> close_clutch = [] {};
    };
    void set_actions(Actions actions) { actions_ = std::move(actions); }

    void set_rows(std::vector<ClutchRow> active, std::vector<ClutchRow> history);
    // "history" when the second tab is selected, else "active".
    std::string current_tab_key() const;
    void select_active_tab();
    void select_history_tab();
    std::optional<std::int64_t> get_selected_id() const;
    void focus_clutch(std::int64_t clutch_id, bool history);
    void set_filter_info(const QString& text);
    void set_legend_info(const QString& text);
    QString search_text() const;
    int rows_in_current_tab() const;

    ClutchTableModel& active_model() const { return *active_model_; }
    ClutchTableModel& history_model() const { return *history_model_; }

private:
    QTableView* current_table() const;

    Actions actions_;

    QLineEdit* search_ = nullptr;
    QLabel* filter_info_ = nullptr;
    QLabel* legend_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    ClutchTableModel* active_model_ = nullptr;
    ClutchTableModel* history_model_ = nullptr;
    QTableView* active_table_ = nullptr;
    QTableView* history_table_ = nullptr;
};

}  // namespace tavrelin::modules
