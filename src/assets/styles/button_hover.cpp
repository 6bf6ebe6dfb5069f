/*
 * Swaps a button's background and text colours when the pointer enters or leaves it, by rewriting
 * the button's own style sheet. apply_button_hover installs a filter on the button; eventFilter
 * then picks the colour pair for Enter or Leave and hands it to recolour. That step cuts out the
 * marked block of the previous event and appends a new one, so the markers in the sheet are what
 * keeps it from growing.
 */
#include "assets/styles/button_hover.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPalette>

namespace tavrelin::styles {

ButtonHoverFilter::ButtonHoverFilter(QAbstractButton* button, QColor normal_bg, QColor hover_bg,
                                     std::optional<QColor> normal_fg, std::optional<QColor> hover_fg)
    : QObject(button),
      normal_bg_(std::move(normal_bg)),
      hover_bg_(std::move(hover_bg)),
      normal_fg_(std::move(normal_fg)),
      hover_fg_(std::move(hover_fg)) {}

bool ButtonHoverFilter::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button) return false;
    // With no hover text colour the normal one is used; with neither, recolour falls back to the
    // palette.
    if (event->type() == QEvent::Enter)
        recolour(button, hover_bg_, hover_fg_ ? hover_fg_ : normal_fg_);
    else if (event->type() == QEvent::Leave)
        recolour(button, normal_bg_, normal_fg_);
    return false;  // the button's own handling goes on
}

namespace {
const QString MARK_BEGIN = QStringLiteral("/*hover*/");
const QString MARK_END = QStringLiteral("/*hover-end*/");

// The button's own sheet without the colours a hover filter added to it.
QString own_sheet(const QString& sheet) {
    const qsizetype begin = sheet.indexOf(MARK_BEGIN);
    if (begin < 0) return sheet;
    const qsizetype end = sheet.indexOf(MARK_END, begin);
    if (end < 0) return sheet.left(begin);
    return sheet.left(begin) + sheet.mid(end + MARK_END.size());
}
}  // namespace

void ButtonHoverFilter::recolour(QAbstractButton* button, const QColor& bg, const std::optional<QColor>& fg) const {
    const QColor text = fg ? *fg : button->palette().color(QPalette::ButtonText);
    const QString declarations = QStringLiteral("background-color: %1; color: %2;")
                                     .arg(bg.name(QColor::HexRgb), text.name(QColor::HexRgb));
    // Keep whatever the button's own sheet says and override only the two colours.
    QString base = own_sheet(button->styleSheet());
    // A bare list such as "margin: 0" needs a closing semicolon before more declarations can
    // follow it. A sheet with braces holds whole rules, so there the colours must be added as a
    // rule too.
    const QString trimmed = base.trimmed();
    if (!trimmed.isEmpty() && !trimmed.contains(QLatin1Char('{')) && !trimmed.endsWith(QLatin1Char(';')))
        base += QLatin1Char(';');
    const QString added = base.contains(QLatin1Char('{'))
                              ? QStringLiteral("QAbstractButton { %1 }").arg(declarations)
                              : declarations;
    button->setStyleSheet(base + MARK_BEGIN + added + MARK_END);
}

QAbstractButton* apply_button_hover(QAbstractButton* button, const QColor& normal_bg, const QColor& hover_bg,
                                    std::optional<QColor> normal_fg, std::optional<QColor> hover_fg) {
    if (!button) return button;
    // The button is the filter's QObject parent and deletes it, so no pointer is kept here.
    button->installEventFilter(
        new ButtonHoverFilter(button, normal_bg, hover_bg, std::move(normal_fg), std::move(hover_fg)));
    return button;
}

}  // namespace tavrelin::styles
