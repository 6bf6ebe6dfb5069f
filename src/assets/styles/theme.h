#pragma once

#include <QFont>
#include <QString>

class QAbstractItemView;
class QWidget;

namespace tavrelin::styles {

// Named styles a widget takes through its "styleClass" property (see set_style_class).
inline constexpr const char* STYLE_CLASS_PROPERTY = "styleClass";
inline constexpr const char* FRAME_STYLE = "TFrame";
inline constexpr const char* TITLE_LABEL = "Title.TLabel";
inline constexpr const char* SUBTITLE_LABEL = "Subtitle.TLabel";
inline constexpr const char* CARD_TITLE_LABEL = "CardTitle.TLabel";
inline constexpr const char* MUTED_LABEL = "Muted.TLabel";
inline constexpr const char* PRIMARY_BUTTON = "Primary.TButton";
inline constexpr const char* SECONDARY_BUTTON = "Secondary.TButton";
inline constexpr const char* DANGER_BUTTON = "Danger.TButton";

inline constexpr int TABLE_ROW_HEIGHT = 30;

// The program's font ("Segoe UI", with the families Linux has in its place and a colour emoji
// font for the labels' symbols).
QFont theme_font(int point_size, bool bold = false);

// The application-wide style sheet that apply_theme installs.
QString theme_style_sheet();

// Configures the flat style, the font, the colours and the named styles for the whole process,
// and gives `root` (when given) the window background. Never throws. Called before the windows
// are built, so nothing is styled twice; called again with the theme in place, it only gives
// `root` its background.
void apply_theme(QWidget* root);

// Gives a widget a named style; it is restyled at once when the theme is already in place.
void set_style_class(QWidget* widget, const char* style_class);
QString style_class(const QWidget* widget);

// Row height and selection behaviour the theme wants from every multi-column list
// (row heights are not reachable from a style sheet).
void apply_table_style(QAbstractItemView* view);

}  // namespace tavrelin::styles
