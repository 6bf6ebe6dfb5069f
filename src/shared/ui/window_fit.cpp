/*
 * Keeps windows within the free part of the screen. The functions build on one area, the fixed one
 * if set, else the screen's: room for the frame and title bar is taken off it, and what remains
 * caps sizes, minimum sizes and the width asked for by a title.
 */
#include "shared/ui/window_fit.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tavrelin::ui {

namespace {

std::optional<QRect>& fixed_area() {
    static std::optional<QRect> area;
    return area;
}

}  // namespace

// A free area of 1920x1040 leaves 1904x992; the floor of 1 keeps a tiny area from giving a zero or
// negative size.
QSize usable_client_size(const QRect& available) {
    return QSize(std::max(1, available.width() - FRAME_ALLOWANCE_WIDTH),
                 std::max(1, available.height() - FRAME_ALLOWANCE_HEIGHT));
}

QSize fit_size(QSize wanted, QSize usable) {
    return QSize(std::min(wanted.width(), usable.width()), std::min(wanted.height(), usable.height()));
}

QRect available_area(const QWidget* window) {
    if (fixed_area()) return *fixed_area();
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void set_available_area(std::optional<QRect> area) { fixed_area() = area; }

void fit_to_screen(QWidget* window) {
    if (!window) return;
    const QRect area = available_area(window);
    if (!area.isValid()) return;
    const QSize usable = usable_client_size(area);
    // The minimum is lowered first, since Qt does not resize a window below its minimum size.
    const QSize minimum = window->minimumSize();
    if (minimum.width() > usable.width() || minimum.height() > usable.height())
        window->setMinimumSize(fit_size(minimum, usable));
    if (window->isMaximized() || window->isFullScreen()) return;
    const QSize size = window->size();
    if (size.width() > usable.width() || size.height() > usable.height()) window->resize(fit_size(size, usable));
    // A remembered place off the screen (another monitor, a larger screen) comes back onto it.
    if (window->testAttribute(Qt::WA_Moved)) {
        const QSize outer = window->size() + QSize(FRAME_ALLOWANCE_WIDTH, FRAME_ALLOWANCE_HEIGHT);
        // In an area 1920 wide from 0, an outer width of 1116 allows x from 0 to 804; QRect's
        // right() is one less than the edge, hence the + 1. The inner max keeps the upper bound
        // from falling below the lower, which std::clamp forbids.
        const int x = std::clamp(window->x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
        const int y = std::clamp(window->y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
        if (x != window->x() || y != window->y()) window->move(x, y);
    }
}

int title_width(const QWidget* window) {
    if (!window) return 0;
    // Title bars draw the title bold, a little larger than the window's own text.
    QFont font = window->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + TITLE_BAR_BUTTONS_WIDTH;
}

// Only raises the minimum width, and not past the usable width.
void keep_title_whole(QWidget* window) {
    if (!window) return;
    const int usable = usable_client_size(available_area(window)).width();
    const int wanted = std::min(title_width(window), usable);
    if (window->minimumWidth() < wanted) window->setMinimumWidth(wanted);
}

}  // namespace tavrelin::ui
