#include "shared/ui/shell_widgets.h"

#include <QFrame>
#include <QFontMetrics>
#include <QPushButton>
#include <QVBoxLayout>

#include "assets/styles/button_hover.h"
#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "shared/ui/callback_errors.h"

namespace tavrelin::ui {

using styles::PALETTE;

namespace {
const char* PAD_PROPERTY = "shellPadding";
}  // namespace

ShellButtonColours shell_button_colours(const QString& kind) {
    const QColor white(QStringLiteral("#ffffff"));
    if (kind == QLatin1String("primary"))
        return {PALETTE.color("primary"), white, PALETTE.color("primary_hover"), white};
    if (kind == QLatin1String("danger")) return {PALETTE.color("danger"), white, PALETTE.color("danger_hover"), white};
    return {PALETTE.color("secondary"), PALETTE.color("text"), PALETTE.color("secondary_hover"),
            PALETTE.color("text")};
}

void paint_shell_button(QPushButton* button, const QColor& bg, const QColor& fg) {
    if (!button) return;
    const QString padding = button->property(PAD_PROPERTY).toString();
    const QString align = button->property(SHELL_TEXT_ALIGN_PROPERTY).toString();
    button->setStyleSheet(QStringLiteral("background-color: %1; color: %2; border: 0px; padding: %3;%4")
                              .arg(bg.name(), fg.name(), padding.isEmpty() ? QStringLiteral("8px 12px") : padding,
                                   align.isEmpty() ? QString() : QStringLiteral(" text-align: %1;").arg(align)));
}

QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command, const QString& kind,
                         std::optional<QFont> font, int padx, int pady, int width_chars, bool hover) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setFont(font ? *font : styles::theme_font(10, true));
    button->setProperty(PAD_PROPERTY, QStringLiteral("%1px %2px").arg(pady).arg(padx));
    const ShellButtonColours colours = shell_button_colours(kind);
    paint_shell_button(button, colours.bg, colours.fg);
    if (hover) styles::apply_button_hover(button, colours.bg, colours.hover_bg, colours.fg, colours.hover_fg);
    if (width_chars > 0) {
        const QFontMetrics metrics(button->font());
        button->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * width_chars + 2 * padx);
    }
    if (command) QObject::connect(button, &QPushButton::clicked, button, guarded([command](bool) { command(); }));
    return button;
}

QFrame* make_card(QWidget* parent, const QString& bg, const QString& border, int padx, int pady) {
    auto* card = new QFrame(parent);
    card->setProperty("shellCard", true);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("QFrame[shellCard=\"true\"] { background-color: %1; border: 1px solid %2; }")
                            .arg(bg.isEmpty() ? PALETTE.hex("card") : bg,
                                 border.isEmpty() ? PALETTE.hex("border_soft") : border));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(padx, pady, padx, pady);
    return card;
}

}  // namespace tavrelin::ui
