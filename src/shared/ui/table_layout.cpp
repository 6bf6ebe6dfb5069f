#include "shared/ui/table_layout.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <numeric>
#include <vector>

#include "assets/styles/theme.h"

namespace tavrelin::ui {

namespace {

class ColumnFitter final : public QObject {
public:
    ColumnFitter(QTableView* table, std::vector<int> widths) : QObject(table), table_(table), widths_(std::move(widths)) {
        table->viewport()->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) fit();
        return false;
    }

private:
    void fit() {
        const int total = std::accumulate(widths_.begin(), widths_.end(), 0);
        const int available = table_->viewport()->width();
        // Never narrower than the natural widths' half; below that the list scrolls sideways.
        const double scale = total > 0 ? std::max(0.5, static_cast<double>(available) / total) : 1.0;
        QHeaderView* header = table_->horizontalHeader();
        int used = 0;
        for (std::size_t i = 0; i < widths_.size(); ++i) {
            const bool last = i + 1 == widths_.size();
            const int w = last ? std::max(available - used, static_cast<int>(widths_[i] * scale))
                               : static_cast<int>(widths_[i] * scale);
            header->resizeSection(static_cast<int>(i), w);
            used += w;
        }
    }

    QTableView* table_;
    std::vector<int> widths_;
};

}  // namespace

void set_column_widths(QTableView* table, std::initializer_list<int> widths) {
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    new ColumnFitter(table, std::vector<int>(widths));
}

void set_visible_rows(QTableView* table, int rows) {
    const int header = table->horizontalHeader()->sizeHint().height();
    const int frame = 2 * table->frameWidth();
    const int scroll = table->horizontalScrollBar()->sizeHint().height();
    table->setFixedHeight(header + rows * styles::TABLE_ROW_HEIGHT + frame + scroll);
}

}  // namespace tavrelin::ui
