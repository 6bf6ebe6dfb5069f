#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "models/pair.h"
#include "shared/ui/page.h"
#include "shared/ui/record_table_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace tavrelin::modules {

// The pairs table: one row per pair, its columns as the page shows them.
class PairTableModel : public ui::RecordTableModel<Pair> {
public:
    explicit PairTableModel(QObject* parent = nullptr);
    // "Ativo" or "Histórico", the text the button rule reads.
    static QString state_text(const Pair& pair);
};

// The pairs page ("❤️ Casais").
class PairsView : public ui::PageView {
    Q_OBJECT
public:
    PairsView(ui::ModuleHost* host, AppContext& context);

    // What the buttons, the search and the list ask of the controller, which sets them once.
    struct Actions {
        std::function<void()> new_pair = [] {};
        std::function<void()> open_pair = [] {};  // "Abrir casal" and a double click
        std::function<void()> delete_pair = [] {};
        std::function<void()> refresh = [] {};
        std::function<void()> search_changed = [] {};
        std::function<void()> open_births = [] {};
        std::function<void()> clear_alert_filter = [] {};
        std::function<void()> show_active = [] {};
        std::function<void()> show_history = [] {};
        std::function<void()> show_all = [] {};
        std::function<void()> terminate_pair = [] {};
        std::function<void()> reactivate_pair = [] {};
        std::function<void()> new_clutch = [] {};
        // Whether the selected pair has an open clutch (the button rule asks on each selection).
        std::function<bool(std::int64_t pair_id)> has_open_clutch = [](std::int64_t) { return false; };
    };
    void set_actions(Actions actions);

    void set_rows(std::vector<Pair> pairs);
    void set_filter_info(const QString& text);
    std::optional<std::int64_t> get_selected_id() const;
    void focus_pair(std::int64_t pair_id);
    QString search_text() const;

    PairTableModel& model() const { return *model_; }

private:
    void update_action_states();

    Actions actions_;
    QLineEdit* search_ = nullptr;
    QLabel* filter_info_ = nullptr;
    PairTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* new_clutch_button_ = nullptr;
    QPushButton* terminate_button_ = nullptr;
    QPushButton* reactivate_button_ = nullptr;
};

}  // namespace tavrelin::modules
