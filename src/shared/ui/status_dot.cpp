#include "shared/ui/status_dot.h"

#include <QPainter>

#include "assets/styles/palette.h"

namespace tavrelin::ui {

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusDot"));
    setFixedSize(16, 16);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), styles::PALETTE.color("status"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(outline_, 1));
    p.setBrush(fill_);
    p.drawEllipse(QRectF(3, 3, 10, 10));
}

}  // namespace tavrelin::ui
