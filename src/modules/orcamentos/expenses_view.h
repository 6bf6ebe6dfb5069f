#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/orcamentos/finance_year_data.h"
#include "shared/ui/page.h"
#include "shared/ui/record_table_model.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTabWidget;

namespace tavrelin::modules {

// The finances page of the current species: cards, the quick read of the year and four tables.
class ExpensesView : public ui::PageView {
    Q_OBJECT
public:
    ExpensesView(ui::ModuleHost* host, AppContext& context);

    // What the buttons and the boxes ask of the controller, which sets them once.
    struct Actions {
        std::function<void()> refresh = [] {};  // the refresh button and a display choice
        std::function<void(const std::string& entry_type)> new_entry = [](const std::string&) {};
        std::function<void()> edit_entry = [] {};
        std::function<void()> delete_entry = [] {};
        // The user picked a year in the year box.
        std::function<void()> year_chosen = [] {};
        // The user dropped the overview's filter with the notice's button.
        std::function<void()> clear_filter = [] {};
    };
    void set_actions(Actions actions) { actions_ = std::move(actions); }

    void set_years(const std::vector<int>& years, int chosen);
    // The year box's text, empty at first.
    QString year_text() const;
    void set_year_text(const QString& year);
    finance::Display display_choice() const;
    // The notice of the overview's filter over the tables; an empty text hides it.
    void set_filter_notice(const QString& text);
    QString filter_notice() const;

    void set_summary(double expenses_total, double revenues_total, double balance, std::int64_t total_items,
                     double purchases_total, double sales_total);
    void set_alerts(const finance::QuickRead& quick_read);
    void set_movements(std::vector<finance::Movement> rows);
    void set_categories(std::vector<finance::CategoryRow> rows);
    void set_months(std::vector<finance::MonthRow> rows);
    void set_bird_analysis(std::vector<finance::BirdRow> rows);

    struct SelectedItem {
        std::string entry_type;
        std::int64_t id = 0;
    };
    std::optional<SelectedItem> get_selected_item() const;

    const ui::RecordTableModel<finance::Movement>& movements() const { return *movements_; }
    const ui::RecordTableModel<finance::CategoryRow>& categories() const { return *categories_; }
    const ui::RecordTableModel<finance::MonthRow>& months() const { return *months_; }
    const ui::RecordTableModel<finance::BirdRow>& birds() const { return *birds_; }

private:
    Actions actions_;
    QComboBox* year_ = nullptr;
    QComboBox* display_ = nullptr;
    QWidget* filter_notice_ = nullptr;
    QLabel* filter_text_ = nullptr;
    std::map<std::string, QLabel*> cards_;
    std::map<std::string, QLabel*> quick_;
    ui::RecordTableModel<finance::Movement>* movements_ = nullptr;
    ui::RecordTableModel<finance::CategoryRow>* categories_ = nullptr;
    ui::RecordTableModel<finance::MonthRow>* months_ = nullptr;
    ui::RecordTableModel<finance::BirdRow>* birds_ = nullptr;
    QTableView* movements_table_ = nullptr;
};

}  // namespace tavrelin::modules
