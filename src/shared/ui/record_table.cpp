#include "shared/ui/record_table.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QStyle>
#include <QToolTip>

#include "assets/styles/theme.h"
#include "shared/ui/table_layout.h"

namespace tavrelin::ui {

namespace {

// A cell whose text is cut shows the whole text as its tooltip (unless the model gives its own).
class ElidedTextTips final : public QObject {
public:
    explicit ElidedTextTips(QTableView* table) : QObject(table), table_(table) {
        table->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = table_->indexAt(help->pos());
        if (!index.isValid() || index.data(Qt::ToolTipRole).isValid()) return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = table_->visualRect(index);
        if (!text.isEmpty() && is_cut(table_, index, text)) {
            QToolTip::showText(help->globalPos(), text, table_->viewport(), cell);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }

private:
    QTableView* table_;
};

}  // namespace

bool is_cut(const QTableView* table, const QModelIndex& index, const QString& text) {
    const int room = table->visualRect(index).width() - 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    return QFontMetrics(table->font()).horizontalAdvance(text) > room;
}

QTableView* make_record_table(QWidget* parent, QAbstractItemModel* model, const QString& object_name) {
    auto* table = new QTableView(parent);
    table->setObjectName(object_name);
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->horizontalHeader()->setHighlightSections(false);
    styles::apply_table_style(table);
    // Equal shares until the page gives its own widths; a column never narrower than its heading.
    set_column_widths(table, std::vector<int>{}, SPREAD_SPARE_WIDTH);
    new ElidedTextTips(table);
    return table;
}

int selected_row(const QTableView* table) {
    if (!table || !table->selectionModel()) return -1;
    const auto rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

}  // namespace tavrelin::ui
