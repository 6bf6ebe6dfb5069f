#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <optional>

class QFrame;
class QPushButton;
class QWidget;

namespace tavrelin::ui {

// Colours of the shell's plain buttons: "primary", "secondary" or "danger" (any other kind is
// secondary).
struct ShellButtonColours {
    QColor bg;
    QColor fg;
    QColor hover_bg;
    QColor hover_fg;
};
ShellButtonColours shell_button_colours(const QString& kind);

// Sets a plain button's background and text colour, keeping its padding and alignment.
void paint_shell_button(QPushButton* button, const QColor& bg, const QColor& fg);

// A button property naming the side of its text ("left"); kept when the button is repainted.
inline constexpr const char* SHELL_TEXT_ALIGN_PROPERTY = "shellTextAlign";

// The shell's plain coloured button: flat, no border, no focus ring, hand pointer, Segoe UI 10
// bold unless a font is given, padding 12 x 8 unless given, `width_chars` characters wide at least
// (0: as wide as its text), hover colours of its kind unless `hover` is false (the caller then
// handles the pointer itself). The command runs guarded.
QPushButton* make_button(QWidget* parent, const QString& text, std::function<void()> command,
                         const QString& kind = QStringLiteral("secondary"), std::optional<QFont> font = std::nullopt,
                         int padx = 12, int pady = 8, int width_chars = 0, bool hover = true);

// A plain frame with a 1-pixel border: `card` background and `border_soft` edge unless given,
// inner padding 12 x 10 unless given.
QFrame* make_card(QWidget* parent, const QString& bg = QString(), const QString& border = QString(), int padx = 12,
                  int pady = 10);

}  // namespace tavrelin::ui
