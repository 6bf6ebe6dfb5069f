#pragma once

#include <QString>
#include <functional>
#include <string>

#include "modules/reproducao/reproduction_figures.h"
#include "shared/ui/page.h"
#include "shared/ui/record_table_model.h"

class QFrame;
class QLabel;
class QPushButton;
class QTableView;

namespace tavrelin::modules {

using ReproductionTableModel = ui::RecordTableModel<reproduction::PairFigures>;

// The ranking of the species' pairs by breeding results. Its controller binds the table, the
// four buttons and the filter hook itself.
class ReproductionView : public ui::PageView {
    Q_OBJECT
public:
    ReproductionView(ui::ModuleHost* host, AppContext& context);

    std::function<void()> on_filter_change = [] {};

    // Stores the filter ("all", "active", "top", "alerts" or "idle") and tells the controller.
    void set_filter(const std::string& key);
    const std::string& filter() const { return filter_var_; }
    void set_alert(const QString& message, const QString& level);
    void clear_alert();
    // The banner's click action; it stays until replaced.
    void set_alert_action(std::function<void()> action) { alert_action_ = std::move(action); }

    void set_statistics(const QString& text);
    void set_summary(const QString& pair, const QString& state, const QString& last, const QString& clutches);
    void set_timeline(const QString& text);

    ReproductionTableModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QPushButton* btn_open_male() const { return btn_open_male_; }
    QPushButton* btn_open_female() const { return btn_open_female_; }
    QPushButton* btn_open_births() const { return btn_open_births_; }
    QPushButton* btn_new() const { return btn_new_; }

    QString alert_text() const;
    QString alert_icon() const;
    QString timeline_text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paint_alert(const QString& icon, const QString& message, const QString& level);

    std::string filter_var_ = reproduction::FILTER_ALL;
    std::function<void()> alert_action_;
    QLabel* statistics_ = nullptr;
    QFrame* banner_ = nullptr;
    QLabel* banner_icon_ = nullptr;
    QLabel* banner_text_ = nullptr;
    QLabel* summary_[4] = {};
    ReproductionTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* btn_open_male_ = nullptr;
    QPushButton* btn_open_female_ = nullptr;
    QPushButton* btn_open_births_ = nullptr;
    QPushButton* btn_new_ = nullptr;
    QLabel* timeline_ = nullptr;
};

}  // namespace tavrelin::modules
