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

// The ranking of the species' pairs by breeding results.
class ReproductionView : public ui::PageView {
    Q_OBJECT
public:
    ReproductionView(ui::ModuleHost* host, AppContext& context);

    // What the list, the buttons, the filters and the banner ask of the controller, which sets
    // them once.
    struct Actions {
        std::function<void()> selection_changed = [] {};
        std::function<void()> open_pair = [] {};  // "📄 Abrir postura/casal" and a double click
        std::function<void()> open_male = [] {};
        std::function<void()> open_female = [] {};
        std::function<void()> new_clutch = [] {};
        std::function<void()> filter_changed = [] {};
        std::function<void()> alert_clicked = [] {};
    };
    void set_actions(Actions actions) { actions_ = std::move(actions); }

    // Stores the filter ("all", "active", "top", "alerts" or "idle") and tells the controller.
    void set_filter(const std::string& key);
    const std::string& filter() const { return filter_var_; }
    void set_alert(const QString& message, const QString& level);
    void clear_alert();

    void set_statistics(const QString& text);
    void set_summary(const QString& pair, const QString& state, const QString& last, const QString& clutches);
    void set_timeline(const QString& text);

    ReproductionTableModel* model() const { return model_; }
    // The list's current row, else its selected one; -1 with neither.
    int current_row() const;
    // Makes `row` the current and selected one; `focus` also focuses the list and scrolls to it.
    void select_row(int row, bool focus);

    QString alert_text() const;
    QString alert_icon() const;
    QString timeline_text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paint_alert(const QString& icon, const QString& message, const QString& level);

    std::string filter_var_ = reproduction::FILTER_ALL;
    Actions actions_;
    QLabel* statistics_ = nullptr;
    QFrame* banner_ = nullptr;
    QLabel* banner_icon_ = nullptr;
    QLabel* banner_text_ = nullptr;
    QLabel* summary_[4] = {};
    ReproductionTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* timeline_ = nullptr;
};

}  // namespace tavrelin::modules
