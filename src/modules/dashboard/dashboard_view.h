#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/alert_service.h"
#include "shared/ui/page.h"
#include "shared/ui/record_table_model.h"

class QLabel;
class QScrollArea;
class QTableView;

namespace tavrelin::modules {

// One of the seven alert cards: a click anywhere on it (title, count, "Abrir") runs its action.
class AlertCard : public QFrame {
    Q_OBJECT
public:
    AlertCard(QWidget* parent, const QString& key, const QString& title, const QString& bg, const QString& fg);

    void set_count(int count);
    std::function<void()> on_click = [] {};

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Return, Enter and Space open it as a click does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* count_;
};

// The per-species dashboard: counters, health, reproduction figures, the pair ranking, seven
// alert cards and six alert lists. It holds no records: every card and list leads elsewhere
// through its actions, which the controller sets.
class DashboardView : public ui::PageView {
    Q_OBJECT
public:
    DashboardView(ui::ModuleHost* host, AppContext& context);

    // What the cards and the lists ask of the controller, which sets them once.
    struct Actions {
        std::function<void(std::int64_t clutch_id)> open_clutch = [](std::int64_t) {};
        std::function<void(std::int64_t bird_id)> open_bird = [](std::int64_t) {};
        std::function<void()> open_upcoming = [] {};
        std::function<void()> open_overdue = [] {};
        std::function<void()> open_pending = [] {};
        std::function<void()> open_missing_sex = [] {};
        std::function<void()> open_missing_ring = [] {};
        std::function<void()> open_inactive_pairs = [] {};
        std::function<void()> open_low_success_pairs = [] {};
    };
    void set_actions(Actions actions) { actions_ = std::move(actions); }

    void update_counts(int birds_total, int pairs_total, int clutches_total);
    void set_health_stats(std::optional<std::int64_t> today, std::optional<std::int64_t> overdue);
    void set_reproduction_stats(int eggs_total, int born_total, int losses_total, double success_rate_total,
                                int active_clutches, int recent_births);
    void set_spotlight(const std::optional<RankingRow>& best_pair, const std::optional<RankingRow>& worst_pair);
    void set_pair_ranking(std::vector<RankingRow> rows);
    void set_summary(const QString& text);
    void set_alert_totals(const AlertCounts& counts);
    void set_upcoming_hatches(std::vector<UpcomingRow> rows);
    void set_overdue_clutches(std::vector<OverdueRow> rows);
    void set_pending_creation(std::vector<PendingRow> rows);
    void set_incomplete_birds(std::vector<IncompleteRow> rows);
    void set_inactive_pairs(std::vector<InactivePairRow> rows);
    void set_low_success_pairs(std::vector<LowSuccessPairRow> rows);
    // Binds the double click of the six lists to the callbacks.
    void bind_alert_actions();

    // The shown text of a figure, by its key ("birds_total", "success_rate", "best_pair", ...).
    QString value_text(const std::string& key) const;

private:
    Actions actions_;
    QLabel* add_value(const std::string& key, QLabel* label);
    void on_double_click(QTableView* table, const std::function<void(int row)>& action);

    QScrollArea* scroll_ = nullptr;
    std::map<std::string, QLabel*> values_;
    std::map<QString, AlertCard*> cards_;

    ui::RecordTableModel<RankingRow>* ranking_ = nullptr;
    ui::RecordTableModel<UpcomingRow>* upcoming_ = nullptr;
    ui::RecordTableModel<OverdueRow>* overdue_ = nullptr;
    ui::RecordTableModel<PendingRow>* pending_ = nullptr;
    ui::RecordTableModel<IncompleteRow>* incomplete_ = nullptr;
    ui::RecordTableModel<InactivePairRow>* inactive_ = nullptr;
    ui::RecordTableModel<LowSuccessPairRow>* low_success_ = nullptr;
    QTableView* ranking_table_ = nullptr;
    QTableView* upcoming_table_ = nullptr;
    QTableView* overdue_table_ = nullptr;
    QTableView* pending_table_ = nullptr;
    QTableView* incomplete_table_ = nullptr;
    QTableView* inactive_table_ = nullptr;
    QTableView* low_success_table_ = nullptr;
};

}  // namespace tavrelin::modules
