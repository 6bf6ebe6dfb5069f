#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "modules/aves/birds_table_model.h"
#include "shared/ui/page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace tavrelin::modules {

// The birds page ("🐦 Aves"): search, the active stock and the archive in two tabs, the counts and
// the actions. It holds no rules; the controller sets its actions.
class BirdsView : public ui::PageView {
    Q_OBJECT
public:
    BirdsView(ui::ModuleHost* host, AppContext& context);

    // "active" or "archived".
    void set_rows(std::vector<BirdListRow> rows, const QString& mode);
    void set_counts(int active, int archived);
    QString current_mode() const;
    std::optional<std::int64_t> get_selected_id() const;
    QString search_text() const;
    // Shows the tab of `mode`, selects, focuses and scrolls to the bird's row; false when it is not listed there.
    bool select_bird(std::int64_t bird_id, const QString& mode);
    void clear_selection();
    void update_action_states();

    const BirdsTableModel& model(const QString& mode) const;

    // What the buttons, the search and the lists ask of the controller, which sets them once.
    struct Actions {
        std::function<void()> new_bird = [] {};
        std::function<void()> open_details = [] {};  // "📄 Ficha", a double click and Return on a row
        std::function<void()> edit_bird = [] {};
        std::function<void()> delete_bird = [] {};
        std::function<void()> quick_sell = [] {};
        std::function<void()> quick_deceased = [] {};
        std::function<void()> refresh = [] {};
        std::function<void()> search_changed = [] {};
    };
    void set_actions(Actions actions) { actions_ = std::move(actions); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* table(const QString& mode) const;
    QPushButton* button(const QString& name) const;

    Actions actions_;
    BirdsTableModel* active_model_ = nullptr;
    BirdsTableModel* archived_model_ = nullptr;
    QTableView* active_table_ = nullptr;
    QTableView* archived_table_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* active_count_ = nullptr;
    QLabel* archived_count_ = nullptr;
};

}  // namespace tavrelin::modules
