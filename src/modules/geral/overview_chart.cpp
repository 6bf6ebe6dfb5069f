/*
 * Two layout functions turn money totals into a ChartDrawing, plain lists of lines, bars, texts
 * and click boxes in chart coordinates, and a widget paints that drawing and answers clicks on it.
 * The widget keeps its layout function and calls it again with the present size when it is set or
 * resized, so painting and clicking read the same stored drawing. A drawing may be wider than the
 * widget: paintEvent multiplies x by squeeze() and click_at divides by it, so the two must change
 * together. Vertical positions are not scaled.
 */
#include "modules/geral/overview_chart.h"

#include <fmt/format.h>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "assets/styles/theme.h"
#include "shared/ui/callback_errors.h"

namespace tavrelin::modules::overview {

namespace {

const QColor EMPTY_TEXT("#64748b");
const QColor AXIS("#94a3b8");
const QColor LABEL("#334155");
const QColor VALUE("#0f172a");

// No hit boxes are added, so a click on the message does nothing.
ChartDrawing empty_chart(double w, double h, const QString& text) {
    ChartDrawing d;
    d.width = w;
    d.height = h;
    d.texts.push_back({QPointF(w / 2, h / 2), text, EMPTY_TEXT, 10, false, true});
    return d;
}

// The first `n` UTF-8 characters of a text.
QString first_chars(const std::string& s, int n) { return QString::fromStdString(s).left(n); }

}  // namespace

ChartDrawing month_chart(const std::vector<MonthTotal>& months, double width, double height) {
    const double w = std::max(width, double(MONTH_CHART_MIN_WIDTH));
    const double h = std::max(height, double(CHART_MIN_HEIGHT));
    // Months without money get no slot, so the kept ones share the whole width. The pointers refer
    // into `months`, which outlives this call.
    std::vector<const MonthTotal*> kept;
    for (const MonthTotal& m : months)
        if (m.expenses != 0.0 || m.revenues != 0.0) kept.push_back(&m);
    if (kept.empty()) return empty_chart(w, h, QStringLiteral("Sem dados anuais."));

    ChartDrawing d;
    d.width = w;
    d.height = h;
    const double left = 28, bottom = h - 24, top = 10;
    const double usable_h = h - 34, usable_w = w - 38;
    d.lines.push_back({QLineF(left, top, left, bottom), AXIS});
    d.lines.push_back({QLineF(left, bottom, w - 6, bottom), AXIS});
    // Starting at 1 keeps the divisions below from dividing by zero.
    double scale = 1;
    for (const MonthTotal* m : kept) scale = std::max({scale, m->expenses, m->revenues});
    const double group = usable_w / double(kept.size());
    // Twelve months at width 620 give groups of 582 / 12 = 48.5 and bars of 11.64; a single month
    // would give 139.68 and is held to 14.
    const double bar = std::clamp(group * 0.24, 6.0, 14.0);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const MonthTotal& m = *kept[i];
        const double x0 = left + double(i) * group + group * 0.18;
        const double eh = m.expenses / scale * usable_h;
        const double rh = m.revenues / scale * usable_h;
        d.bars.push_back({QRectF(QPointF(x0, bottom - eh), QPointF(x0 + bar, bottom)), QColor("#ef4444")});
        d.bars.push_back(
            {QRectF(QPointF(x0 + bar + 3, bottom - rh), QPointF(x0 + 2 * bar + 3, bottom)), QColor("#22c55e")});
        d.texts.push_back({QPointF(x0 + bar, h - 9), QString::fromStdString(m.month_label), LABEL, 8, false, true});
        // One box spans both bars and the gap between them, up to the taller one, so the space
        // above the shorter bar also opens the month.
        d.hits.push_back({QRectF(QPointF(x0, bottom - std::max(eh, rh)), QPointF(x0 + 2 * bar + 3, bottom)),
                          m.month_key, {}});
    }
    return d;
}

ChartDrawing category_chart(const std::vector<CategoryTotal>& expense_rows,
                            const std::vector<CategoryTotal>& revenue_rows, double width, double height) {
    const double w = std::max(width, double(CATEGORY_CHART_MIN_WIDTH));
    const double h = std::max(height, double(CHART_MIN_HEIGHT));
    std::vector<CategoryTotal> rows(expense_rows);
    rows.insert(rows.end(), revenue_rows.begin(), revenue_rows.end());
    if (rows.empty()) return empty_chart(w, h, QStringLiteral("Sem categorias."));
    // The expenses were put in first, and only a stable sort keeps them ahead of revenues with the
    // same total.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CategoryTotal& a, const CategoryTotal& b) { return a.total > b.total; });
    if (rows.size() > 4) rows.resize(4);

    ChartDrawing d;
    d.width = w;
    d.height = h;
    double scale = 1;
    for (const auto& r : rows) scale = std::max(scale, r.total);
    // The names take the left 100 and 20 stay free on the right. At width 340 the largest bar ends
    // at 320 and its value starts at 326.
    const double usable_w = w - 120;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CategoryTotal& r = rows[i];
        const double top = 14 + double(i) * 28;
        const double length = r.total / scale * usable_w;
        const QRectF box(QPointF(100, top), QPointF(100 + length, top + 18));
        const double middle = top + 9;
        d.texts.push_back(
            {QPointF(8, middle), r.category.empty() ? QStringLiteral("Sem categoria") : first_chars(r.category, 14),
             LABEL, 8, false, false});
        d.bars.push_back({box, QColor(r.entry_type == "revenue" ? "#2563eb" : "#f59e0b")});
        d.texts.push_back({QPointF(100 + length + 6, middle), QString::fromStdString(fmt::format("€{:.0f}", r.total)),
                           VALUE, 8, true, false, w});
        // The hit carries the stored category, uncut and possibly empty, not the label drawn
        // beside the bar.
        d.hits.push_back({box, r.entry_type, r.category});
    }
    return d;
}

ChartArea::ChartArea(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(CHART_MIN_HEIGHT);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ChartArea::set_layout(Layout layout) {
    layout_ = std::move(layout);
    relayout();
}

void ChartArea::relayout() {
    // Until a layout is set the drawing stays empty; calling an empty std::function would throw.
    if (layout_) drawing_ = layout_(width(), height());
    update();
}

void ChartArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

double ChartArea::squeeze() const {
    // A 620 wide drawing in a 310 wide area gives 0.5. The result stays at 1 in a wider area,
    // because the layout has already filled it.
    return drawing_.width > width() && drawing_.width > 0 ? width() / drawing_.width : 1.0;
}

void ChartArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), QColor("#fffdf9"));
    p.setPen(QColor("#d8c7a1"));
    // The half pixel offsets put the 1 wide frame on pixel centres, so antialiasing does not blur
    // it over two rows.
    p.drawRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
    // An area narrower than the chart's least width shows the whole chart pressed sideways; the
    // texts keep their shape.
    const double sx = squeeze();
    const auto x_of = [sx](double x) { return x * sx; };
    for (const auto& [line, colour] : drawing_.lines) {
        p.setPen(QPen(colour, 1));
        p.drawLine(QLineF(x_of(line.x1()), line.y1(), x_of(line.x2()), line.y2()));
    }
    p.setPen(Qt::NoPen);
    for (const auto& [box, colour] : drawing_.bars)
        p.fillRect(QRectF(QPointF(x_of(box.left()), box.top()), QPointF(x_of(box.right()), box.bottom())), colour);
    for (const ChartText& t : drawing_.texts) {
        const QFont font = styles::theme_font(t.point_size, t.bold);
        p.setFont(font);
        p.setPen(t.colour);
        const QFontMetricsF fm(font);
        const double tw = fm.horizontalAdvance(t.text);
        double x = t.centred ? x_of(t.anchor.x()) - tw / 2 : x_of(t.anchor.x());
        const double limit = x_of(t.right_limit);
        // Text width is not squeezed, so the fit is tested in widget coordinates. With limit 340,
        // anchor 326 and a text 30 wide, 356 passes 338 and the text moves to 320 - 4 - 30 = 286.
        if (t.right_limit > 0 && x + tw > limit - 2) {
            x = x_of(t.anchor.x() - 6) - 4 - tw;  // just inside the bar's end
            p.setPen(Qt::white);
        }
        // drawText takes the baseline, not the middle: with ascent 12 and descent 4 it lies 4
        // below the anchor, leaving 8 on either side.
        const double y = t.anchor.y() + (fm.ascent() - fm.descent()) / 2;
        p.drawText(QPointF(x, y), t.text);
    }
}

void ChartArea::click_at(QPointF point) {
    // Undoes the squeeze: at 0.5 a click at x 155 is looked up at 310 in the drawing.
    const QPointF in_chart(point.x() / squeeze(), point.y());
    for (const ChartHit& hit : drawing_.hits) {
        if (hit.holds(in_chart)) {
            on_hit(hit);
            return;
        }
    }
}

void ChartArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPointF pos = event->position();
        ui::run_guarded([&] { click_at(pos); });
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tavrelin::modules::overview
