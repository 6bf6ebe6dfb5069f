#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/bird.h"
#include "models/clutch.h"
#include "models/pair.h"
#include "services/clutch_analysis.h"
#include "shared/ui/record_table_model.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableView;

namespace tavrelin {
struct AppContext;
namespace ui {
class StatusBar;
}
}  // namespace tavrelin

namespace tavrelin::modules {

// One clutch of the pair with its figures; a row of both the performance and the clutch tables.
struct PairClutchRow {
    Clutch clutch;
    clutch_analysis::ClutchMetrics metrics;
};

// The verdict line of a pair's performance.
QString pair_verdict(int eggs, double rate);

// The pair record window: the two birds, the pair's data, its breeding activity and figures, and
// its clutches with their actions. It listens to no event: it reloads after its own actions.
class PairDetailsDialog : public QDialog {
    Q_OBJECT
public:
    using ClutchRowModel = ui::RecordTableModel<PairClutchRow>;

    PairDetailsDialog(QWidget* parent, AppContext& context, Pair pair, ui::StatusBar* statusbar);

    const Pair& pair() const { return pair_; }
    void load_clutches();

    // The actions, as their buttons run them.
    void new_clutch();
    void edit_clutch();
    void open_last_clutch();
    void create_birds();
    void open_births();
    void remove_clutch();
    void open_bird(bool male);
    void edit_pair();
    void terminate_pair();
    void reactivate_pair();
    // A double click on a line of a list or a performance row: that clutch's row, then the edit.
    void open_clutch_from_event(std::optional<std::int64_t> clutch_id);

    ClutchRowModel& clutch_model() const { return *clutch_model_; }
    QTableView* clutch_table() const { return clutch_table_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void rebuild();
    void fill_activity(const std::vector<Clutch>& all_clutches);
    void set_status(const QString& text);
    void after_save(std::int64_t clutch_id, const QString& sentence);
    void read_pair_again();

    AppContext& context_;
    Pair pair_;
    ui::StatusBar* statusbar_;

    QLabel* heading_ = nullptr;
    std::array<QLabel*, 6> male_values_{};
    std::array<QLabel*, 6> female_values_{};
    std::array<QLabel*, 4> pair_values_{};
    QPushButton* quick_new_clutch_ = nullptr;
    QPushButton* quick_terminate_ = nullptr;
    QPushButton* quick_reactivate_ = nullptr;
    std::array<QLabel*, 4> cards_{};
    QLabel* activity_sentence_ = nullptr;
    std::array<QLabel*, 4> boxes_{};
    QProgressBar* progress_ = nullptr;
    QLabel* verdict_ = nullptr;
    QListWidget* upcoming_ = nullptr;
    QListWidget* births_ = nullptr;
    QListWidget* timeline_ = nullptr;
    ClutchRowModel* perf_model_ = nullptr;
    QTableView* perf_table_ = nullptr;
    QLabel* summary_ = nullptr;
    QLineEdit* search_ = nullptr;
    ClutchRowModel* clutch_model_ = nullptr;
    QTableView* clutch_table_ = nullptr;
};

}  // namespace tavrelin::modules
