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

    std::function<void()> on_new_clicked = [] {};
    std::function<void()> on_edit_clicked = [] {};
    std::function<void()> on_delete_clicked = [] {};
    std::function<void()> on_refresh_clicked = [] {};
    std::function<void()> on_search_changed = [] {};
    std::function<void()> on_births_clicked = [] {};
    std::function<void()> on_clear_alert_filter = [] {};
    std::function<void()> on_show_active = [] {};
    std::function<void()> on_show_history = [] {};
    std::function<void()> on_show_all = [] {};
    std::function<void()> on_terminate_clicked = [] {};
    std::function<void()> on_reactivate_clicked = [] {};
    std::function<void()> on_new_clutch_clicked = [] {};
    // Whether the selected pair has an open clutch (the button rule asks on each selection).
    std::function<bool(std::int64_t pair_id)> has_open_clutch = [](std::int64_t) { return false; };

    void set_rows(std::vector<Pair> pairs);
    void set_filter_info(const QString& text);
    std::optional<std::int64_t> get_selected_id() const;
    void focus_pair(std::int64_t pair_id);
    void _update_action_states();
    QString search_text() const;

    PairTableModel& model() const { return *model_; }
    QTableView* table() const { return table_; }

private:
    QLineEdit* search_ = nullptr;
    QLabel* filter_info_ = nullptr;
    PairTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* new_clutch_button_ = nullptr;
    QPushButton* terminate_button_ = nullptr;
    QPushButton* reactivate_button_ = nullptr;
};

}  // namespace tavrelin::modules
