#pragma once

#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "modules/geral/overview_figures.h"

namespace tavrelin::modules::overview {

struct ChartText {
    QPointF anchor;  // the left middle, or the centre when `centred`
    QString text;
    QColor colour;
    int point_size = 8;
    bool bold = false;
    bool centred = false;
    // When not 0: a value that would run past this edge is drawn in white inside the end of its
    // bar (6 left of the anchor), so the largest value never loses its last digits.
    double right_limit = 0;
};

// A clickable region: a month's bars (`key` the month key) or a category's bar (`key` the entry
// type, `category` the category).
struct ChartHit {
    QRectF box;
    std::string key;
    std::string category;
    // Edges count as inside.
    bool holds(QPointF p) const {
        return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() && p.y() <= box.bottom();
    }
};

struct ChartDrawing {
    double width = 0;
    double height = 0;
    std::vector<std::pair<QLineF, QColor>> lines;
    std::vector<std::pair<QRectF, QColor>> bars;
    std::vector<ChartText> texts;
    std::vector<ChartHit> hits;  // in drawing order
};

inline constexpr int MONTH_CHART_MIN_WIDTH = 620;
inline constexpr int CATEGORY_CHART_MIN_WIDTH = 340;
inline constexpr int CHART_MIN_HEIGHT = 150;

// The month chart: an expense and a revenue bar for every month with money.
ChartDrawing month_chart(const std::vector<MonthTotal>& months, double width, double height);
// The category chart: the four largest totals, expenses first on equal totals.
ChartDrawing category_chart(const std::vector<CategoryTotal>& expense_rows,
                            const std::vector<CategoryTotal>& revenue_rows, double width, double height);

// A chart area drawn with QPainter at its present size: it lays the chart out again whenever it
// is resized, so a maximised window shows it at full width.
class ChartArea : public QWidget {
    Q_OBJECT
public:
    using Layout = std::function<ChartDrawing(double width, double height)>;

    explicit ChartArea(QWidget* parent = nullptr);

    void set_layout(Layout layout);
    std::function<void(const ChartHit&)> on_hit = [](const ChartHit&) {};

    const ChartDrawing& drawing() const { return drawing_; }
    // Runs the click at `p` (widget coordinates): the first hit box holding it, if any.
    void click_at(QPointF p);
    // Below 1 when the area is narrower than the chart's least width.
    double squeeze() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();

    Layout layout_;
    ChartDrawing drawing_;
};

}  // namespace tavrelin::modules::overview
