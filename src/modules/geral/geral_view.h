#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>

#include "core/database.h"
#include "modules/geral/overview_chart.h"
#include "modules/geral/overview_figures.h"
#include "shared/ui/page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace tavrelin::modules {

// The overview of the "Geral" tab: "Resumo" (the whole aviary's figures, the day's tasks, the
// ring search and the year's finances of every species with two charts) and "Dados" (the
// breeder data and the transfer declaration). It reads its figures itself.
class GeralView : public ui::PageView {
    Q_OBJECT
public:
    GeralView(ui::ModuleHost* host, AppContext& context);

    // What the charts and the breeder card's buttons ask of the controller, which sets them once.
    struct Actions {
        std::function<void(int year, const std::string& month_key)> open_finance_month = [](int, const std::string&) {};
        std::function<void(int year, const std::string& entry_type, const std::string& category)>
            open_finance_category = [](int, const std::string&, const std::string&) {};
        std::function<void()> save_breeder_info = [] {};
        std::function<void()> browse_excel_template = [] {};
        std::function<void()> fill_declaration_excel = [] {};
    };
    void set_actions(Actions actions) { actions_ = std::move(actions); }

    // Recomputes and redraws "Resumo".
    void refresh();
    // The ring search (the button or Return in the field).
    void search_ring();

    // The breeder form: the 20 fields and the template path, trimmed, plus transfer_rings.
    BreederData get_breeder_form_data() const;
    // The ten creator fields and the template path, trimmed.
    BreederData get_creator_form_data() const;
    void set_breeder_form_data(const BreederData& data);
    void set_excel_template_path(const QString& path);
    QString excel_template_path() const;
    QString get_transfer_rings() const;

    // The shown text of a figure: "birds", "species", "upcoming", "overdue", "candling",
    // "births_today", "idle_pairs", "overdue_small", "health_today", "health_overdue", "revenues",
    // "expenses", "balance", "carried", "accumulated".
    QString figure_text(const std::string& key) const;
    QString day_text() const;
    QString carried_line() const;
    QString top_expense_line() const;
    QString top_revenue_line() const;
    QString ring_result() const;
    QLineEdit* ring_field() const { return ring_field_; }
    QComboBox* year_box() const { return year_; }
    overview::ChartArea* month_chart() const { return month_chart_; }
    overview::ChartArea* category_chart() const { return category_chart_; }
    QTabWidget* tabs() const { return tabs_; }
    QLineEdit* breeder_field(const std::string& key) const { return fields_.at(key); }
    QPlainTextEdit* rings_text() const { return rings_; }
    QCheckBox* buyer_toggle() const { return buyer_toggle_; }
    QWidget* buyer_block() const { return buyer_block_; }

private:
    Actions actions_;
    void build_summary_tab(QWidget* tab);
    void build_data_tab(QWidget* tab);
    QWidget* build_field_card(QWidget* parent, bool buyer);
    int chosen_year() const;

    QTabWidget* tabs_ = nullptr;
    std::map<std::string, QLabel*> figures_;
    QLabel* day_text_ = nullptr;
    QLabel* summary_line_ = nullptr;
    QLineEdit* ring_field_ = nullptr;
    QLabel* ring_result_ = nullptr;
    QComboBox* year_ = nullptr;
    QLabel* carried_ = nullptr;
    QLabel* top_expense_ = nullptr;
    QLabel* top_revenue_ = nullptr;
    overview::ChartArea* month_chart_ = nullptr;
    overview::ChartArea* category_chart_ = nullptr;

    std::map<std::string, QLineEdit*> fields_;
    QLineEdit* template_path_ = nullptr;
    QPlainTextEdit* rings_ = nullptr;
    QCheckBox* buyer_toggle_ = nullptr;
    QWidget* buyer_block_ = nullptr;
};

}  // namespace tavrelin::modules
