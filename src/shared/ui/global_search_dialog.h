#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "shared/ui/global_search_results.h"
#include "shared/ui/record_table_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::ui {

using SearchTableModel = RecordTableModel<SearchResult>;

// Searches the current species' birds, pairs and clutches at once and hands the chosen result
// back; it knows no page and changes nothing.
class GlobalSearchDialog : public QDialog {
    Q_OBJECT
public:
    using OpenResult = std::function<void(const SearchResult&)>;

    GlobalSearchDialog(QWidget* parent, AppContext& context, OpenResult on_open_result,
                       const QString& initial_query = QString());

    // Runs the search again with the current query and filter.
    void refresh_results();
    // Hands the selected result to the caller, then closes (also when the caller failed).
    void open_selected();

    const std::vector<SearchResult>& results() const { return model_->rows(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void clear_filters();

    AppContext& context_;
    OpenResult on_open_result_;
    QLineEdit* query_ = nullptr;
    QComboBox* filter_ = nullptr;
    QLabel* count_ = nullptr;
    SearchTableModel* model_ = nullptr;
    QTableView* table_ = nullptr;
};

// Opens the window over `parent`, waits until it closes and gives the result chosen, if any.
std::optional<SearchResult> run_global_search(QWidget* parent, AppContext& context, const QString& initial_query);

}  // namespace tavrelin::ui
