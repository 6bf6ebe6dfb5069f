#include "shared/ui/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "shared/ui/status_dot.h"

namespace tavrelin::ui {

StatusBar::StatusBar(QWidget* master) : QFrame(master), dot_(new StatusDot(this)), label_(new QLabel(this)) {
    setObjectName(QStringLiteral("StatusBar"));
    // A plain widget: its colours are its own, not the theme's.
    setStyleSheet(QStringLiteral("QFrame#StatusBar { background-color: %1; border: 1px solid %2; }")
                      .arg(styles::PALETTE.hex("status"), styles::PALETTE.hex("status_border")));

    label_->setObjectName(QStringLiteral("StatusText"));
    label_->setFont(styles::theme_font(9, true));
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; padding: 7px 8px; }")
                              .arg(styles::PALETTE.hex("text"), styles::PALETTE.hex("status")));
    label_->setText(QStringLiteral("Pronto"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 1, 1, 1);
    row->setSpacing(2);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1);
}

void StatusBar::set_text(const QString& text) { label_->setText(text); }

QString StatusBar::text() const { return label_->text(); }

}  // namespace tavrelin::ui
