#pragma once

#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace tavrelin::ui {

// Room kept for the window manager's frame and title bar around a window's client area.
inline constexpr int FRAME_ALLOWANCE_WIDTH = 16;
inline constexpr int FRAME_ALLOWANCE_HEIGHT = 48;

// The largest client size a window may take on a screen whose free area (without panels) is
// `available`.
QSize usable_client_size(const QRect& available);

// `wanted` held within `usable` in each direction.
QSize fit_size(QSize wanted, QSize usable);

// The free area windows must fit: the window's screen (else the primary screen) without its panels,
// unless a fixed area was set.
QRect available_area(const QWidget* window);
// Sets the area `available_area` gives whatever the screen (no value: the screen's again).
void set_available_area(std::optional<QRect> area);

// Holds a window's minimum size, its size and its position within the free area, so its own
// buttons stay on the screen; sizes that already fit are kept as they are.
void fit_to_screen(QWidget* window);

// Room the title bar keeps for the window's icon and its minimise, maximise and close buttons.
inline constexpr int TITLE_BAR_BUTTONS_WIDTH = 150;

// The least width at which a window's title bar shows its title whole.
int title_width(const QWidget* window);
// Makes a small window (a prompt) at least as wide as its title needs.
void keep_title_whole(QWidget* window);

}  // namespace tavrelin::ui
