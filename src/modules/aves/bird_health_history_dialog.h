#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "core/row.h"
#include "shared/ui/record_table_model.h"

class QTableView;

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::modules {

// The cells of the health history: the bird's latest treatments, or one row saying there is none.
std::vector<QStringList> health_history_rows(const std::vector<Row>& history);

// A bird's latest treatments, read once when it opens.
class BirdHealthHistoryDialog : public QDialog {
    Q_OBJECT
public:
    BirdHealthHistoryDialog(QWidget* parent, AppContext& context, std::int64_t bird_id, const QString& label);

    QTableView* table() const { return table_; }
    const ui::RecordTableModel<QStringList>& model() const { return *model_; }

private:
    ui::RecordTableModel<QStringList>* model_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace tavrelin::modules
