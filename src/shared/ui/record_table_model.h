#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace tavrelin::ui {

// The colours of one row, read through the model's roles (never a style sheet on the view).
struct RowColours {
    std::optional<QColor> background;
    std::optional<QColor> foreground;
};

// A read-only table over a list of records: one column definition per shown column, rows kept
// as the records themselves, so a list of 100,000 rows costs no widget and no copy per cell.
// Pages fill it with one read (`set_rows`) and change single rows with exact signals.
template <class Row>
class RecordTableModel : public QAbstractTableModel {
public:
    struct Column {
        QString title;
        std::function<QString(const Row&)> text;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        // What sorting compares; the shown text when not given.
        std::function<QVariant(const Row&)> sort_key = {};
    };

    explicit RecordTableModel(std::vector<Column> columns, QObject* parent = nullptr)
        : QAbstractTableModel(parent), columns_(std::move(columns)) {}

    void set_row_colours(std::function<RowColours(const Row&)> colours) { colours_ = std::move(colours); }
    void set_tooltip(std::function<QString(const Row&)> tooltip) { tooltip_ = std::move(tooltip); }

    // Replaces every row (one reset).
    void set_rows(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<Row>& rows() const { return rows_; }
    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    int size() const { return static_cast<int>(rows_.size()); }

    // The first row for which `match` holds, or -1.
    int find(const std::function<bool(const Row&)>& match) const {
        const auto it = std::find_if(rows_.begin(), rows_.end(), match);
        return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
    }

    void replace_row(int index, Row value) {
        rows_.at(static_cast<std::size_t>(index)) = std::move(value);
        Q_EMIT dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
    }
    void insert_row(int index, Row value) {
        beginInsertRows({}, index, index);
        rows_.insert(rows_.begin() + index, std::move(value));
        endInsertRows();
    }
    void remove_row(int index) {
        beginRemoveRows({}, index, index);
        rows_.erase(rows_.begin() + index);
        endRemoveRows();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : size(); }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= size() || index.column() >= columnCount()) return {};
        const Row& r = rows_[static_cast<std::size_t>(index.row())];
        const Column& c = columns_[static_cast<std::size_t>(index.column())];
        switch (role) {
            case Qt::DisplayRole: return c.text(r);
            case Qt::TextAlignmentRole: return QVariant::fromValue(c.alignment);
            case Qt::BackgroundRole:
                if (colours_) {
                    if (auto bg = colours_(r).background) return *bg;
                }
                return {};
            case Qt::ForegroundRole:
                if (colours_) {
                    if (auto fg = colours_(r).foreground) return *fg;
                }
                return {};
            case Qt::ToolTipRole: return tooltip_ ? QVariant(tooltip_(r)) : QVariant();
            default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
        if (role == Qt::DisplayRole) return columns_[static_cast<std::size_t>(section)].title;
        return {};
    }

    // Stable sort of the records themselves, so row indexes stay the records' own.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override {
        if (column < 0 || column >= columnCount()) return;
        const Column& c = columns_[static_cast<std::size_t>(column)];
        std::vector<QVariant> keys;
        keys.reserve(rows_.size());
        for (const Row& r : rows_) keys.push_back(c.sort_key ? c.sort_key(r) : QVariant(c.text(r)));
        std::vector<std::size_t> order_of(rows_.size());
        std::iota(order_of.begin(), order_of.end(), 0);
        std::stable_sort(order_of.begin(), order_of.end(), [&](std::size_t a, std::size_t b) {
            const auto cmp = QVariant::compare(keys[a], keys[b]);
            return order == Qt::AscendingOrder ? cmp < 0 : cmp > 0;
        });
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<Row> sorted;
        sorted.reserve(rows_.size());
        for (std::size_t i : order_of) sorted.push_back(std::move(rows_[i]));
        rows_ = std::move(sorted);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    std::function<RowColours(const Row&)> colours_;
    std::function<QString(const Row&)> tooltip_;
};

}  // namespace tavrelin::ui
