#include "shared/ui/table_layout.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <numeric>

#include "assets/styles/theme.h"

namespace tavrelin::ui {

namespace {

// Room a cell keeps around its text (the item's margins and the grid line).
constexpr int CELL_PADDING = 14;
// Columns without a starting width start this wide.
constexpr int DEFAULT_COLUMN_WIDTH = 100;

// Dates, periods, amounts and counts: a text without letters.
bool is_figure(const QString& text) {
    return std::none_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetter(); });
}

class ColumnFitter final : public QObject {
public:
    ColumnFitter(QTableView* table, std::vector<int> widths, int stretch)
        : QObject(table), table_(table), widths_(std::move(widths)), stretch_(stretch) {
        setObjectName(QStringLiteral("ColumnFitter"));
        QHeaderView* header = table->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::Interactive);
        header->setStretchLastSection(false);
        header->setMinimumSectionSize(20);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        table->viewport()->installEventFilter(this);
        if (QAbstractItemModel* model = table->model()) {
            connect(model, &QAbstractItemModel::modelReset, this, [this] { fit(); });
            connect(model, &QAbstractItemModel::layoutChanged, this, [this] { fit(); });
            connect(model, &QAbstractItemModel::rowsInserted, this, [this] { fit(); });
            connect(model, &QAbstractItemModel::dataChanged, this, [this] { fit(); });
        }
        fit();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) fit();
        return false;
    }

private:
    std::vector<int> floors(int columns) const {
        QHeaderView* header = table_->horizontalHeader();
        const QAbstractItemModel* model = table_->model();
        std::vector<int> out(static_cast<std::size_t>(columns), 0);
        for (int c = 0; c < columns; ++c) out[static_cast<std::size_t>(c)] = std::max(0, header->sectionSizeHint(c));
        const int rows = model->rowCount();
        if (rows == 0) return out;
        // The rows in view: a short value among them keeps its whole width.
        int top = table_->rowAt(0);
        if (top < 0) top = 0;
        int bottom = table_->rowAt(std::max(0, table_->viewport()->height() - 1));
        if (bottom < 0) bottom = std::min(rows - 1, top + 40);
        const QFontMetrics metrics(table_->font());
        for (int r = top; r <= bottom; ++r)
            for (int c = 0; c < columns; ++c) {
                const QString text = model->index(r, c).data(Qt::DisplayRole).toString();
                if (text.isEmpty()) continue;
                const int w = metrics.horizontalAdvance(text) + CELL_PADDING;
                auto& f = out[static_cast<std::size_t>(c)];
                if (w <= SHORT_TEXT_WIDTH || (w <= FIGURE_TEXT_WIDTH && is_figure(text))) f = std::max(f, w);
            }
        return out;
    }

    void fit() {
        // A list not in view is fitted when it is shown (its viewport's show event): pages built
        // hidden measure nothing.
        if (fitting_ || !table_->model() || !table_->isVisible()) return;
        fitting_ = true;
        const int columns = table_->model()->columnCount();
        std::vector<int> widths(static_cast<std::size_t>(columns), DEFAULT_COLUMN_WIDTH);
        for (int c = 0; c < columns && c < static_cast<int>(widths_.size()); ++c)
            widths[static_cast<std::size_t>(c)] = widths_[static_cast<std::size_t>(c)];
        const auto fitted = fit_column_widths(widths, floors(columns), table_->viewport()->width(), stretch_);
        QHeaderView* header = table_->horizontalHeader();
        for (int c = 0; c < columns; ++c)
            if (header->sectionSize(c) != fitted[static_cast<std::size_t>(c)])
                header->resizeSection(c, fitted[static_cast<std::size_t>(c)]);
        fitting_ = false;
    }

    QTableView* table_;
    std::vector<int> widths_;
    int stretch_;
    bool fitting_ = false;
};

}  // namespace

std::vector<int> fit_column_widths(const std::vector<int>& widths, const std::vector<int>& floors, int available,
                                   int stretch) {
    const std::size_t n = widths.size();
    std::vector<int> out(n, 0);
    if (n == 0) return out;
    auto floor_of = [&](std::size_t i) { return i < floors.size() ? floors[i] : 0; };
    std::vector<int> start(n);
    for (std::size_t i = 0; i < n; ++i) start[i] = std::max(widths[i], floor_of(i));
    const int total = std::accumulate(start.begin(), start.end(), 0);

    if (total <= available) {
        // Spare width: to the stretch column, or spread in proportion.
        const int spare = available - total;
        if (stretch >= 0 && static_cast<std::size_t>(stretch) < n) {
            out = start;
            out[static_cast<std::size_t>(stretch)] += spare;
        } else {
            int used = 0;
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = start[i] + static_cast<int>(static_cast<long long>(spare) * start[i] / std::max(1, total));
                used += out[i];
            }
            out[n - 1] += available - used;
        }
        return out;
    }

    // Too narrow: the columns above their floors give way in proportion to their widths.
    std::vector<bool> fixed(n, false);
    for (;;) {
        int fixed_width = 0;
        int free_width = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i])
                fixed_width += floor_of(i);
            else
                free_width += start[i];
        }
        const int room = available - fixed_width;
        if (free_width <= 0 || room <= 0) {
            // Every column at its floor: the list scrolls sideways.
            for (std::size_t i = 0; i < n; ++i) out[i] = floor_of(i);
            return out;
        }
        const double scale = static_cast<double>(room) / free_width;
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i)
            if (!fixed[i] && static_cast<int>(start[i] * scale) < floor_of(i)) {
                fixed[i] = true;
                changed = true;
            }
        if (changed) continue;
        int used = 0;
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = fixed[i] ? floor_of(i) : static_cast<int>(start[i] * scale);
            used += out[i];
        }
        // The rounding's few pixels go to the last column that gives way.
        for (std::size_t i = n; i-- > 0;)
            if (!fixed[i]) {
                out[i] += available - used;
                break;
            }
        return out;
    }
}

void set_column_widths(QTableView* table, std::vector<int> widths, int stretch) {
    if (!table) return;
    for (QObject* child : table->findChildren<QObject*>(QStringLiteral("ColumnFitter"), Qt::FindDirectChildrenOnly))
        delete dynamic_cast<ColumnFitter*>(child);
    new ColumnFitter(table, std::move(widths), stretch);
}

void set_column_widths(QTableView* table, std::initializer_list<int> widths) {
    set_column_widths(table, std::vector<int>(widths), SPREAD_SPARE_WIDTH);
}

void set_visible_rows(QTableView* table, int rows) {
    const int header = table->horizontalHeader()->sizeHint().height();
    const int frame = 2 * table->frameWidth();
    const int scroll = table->horizontalScrollBar()->sizeHint().height();
    table->setFixedHeight(header + rows * styles::TABLE_ROW_HEIGHT + frame + scroll);
}

}  // namespace tavrelin::ui
