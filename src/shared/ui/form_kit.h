#pragma once

#include <QString>
#include <functional>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace tavrelin::ui {

// The common skeleton of the record forms: a card with a title, a two-column grid, an optional
// vertically scrollable body, a button row and the keys that save and cancel.

struct DialogShell {
    QFrame* outer;
    QFrame* card;
    QWidget* body;  // the forms build their content here
};

// Fills `window` with an outer frame (18 px round), a bordered card (18 px inside) with the title,
// the subtitle when it is not empty, and the body under them.
DialogShell create_dialog_shell(QWidget* window, const QString& title_text, const QString& subtitle_text = QString());

inline constexpr int FORM_LABEL_COLUMN_WIDTH = 170;

// Makes `frame` a two-column grid: labels at least 170 px (or `label_col_width` when not 0),
// fields taking the extra width. Returns the grid.
QGridLayout* configure_form_grid(QWidget* frame, int label_col_width = 0);
// One grid row: the label at the left, 10 px before its field, the field across column 1; the
// label is bound to its field (see bind_label).
QLabel* add_form_row(QGridLayout* grid, int row, const QString& label_text, QWidget* field);

// Binds `label` to `field`, so screen readers name the field by the label's text. A compound
// field (an entry with buttons beside it) hands that name to each entry inside it that has none.
void bind_label(QLabel* label, QWidget* field);
// Names a field that has no label of its own (a cell under a column heading). Call it once the
// field sits in its final parent.
void name_field(QWidget* field, const QString& name);

// A row across the full width of `parent`, 16 px below what comes before it.
QWidget* create_button_bar(QWidget* parent);

struct ActionButtons {
    QPushButton* save;
    QPushButton* cancel;
    QPushButton* danger;  // nullptr unless asked for
};

inline constexpr const char* DEFAULT_SAVE_TEXT = "💾 Guardar";
inline constexpr const char* DEFAULT_CANCEL_TEXT = "✖ Cancelar";

// From the right: cancel, then save 8 px to its left; a danger button at the left edge only when
// both its text and its action are given.
ActionButtons add_action_buttons(QWidget* bar, std::function<void()> on_save, std::function<void()> on_cancel,
                                 const QString& save_text = QString::fromUtf8(DEFAULT_SAVE_TEXT),
                                 const QString& cancel_text = QString::fromUtf8(DEFAULT_CANCEL_TEXT),
                                 const QString& danger_text = QString(), std::function<void()> on_danger = {});

// Return and Ctrl+Return save unless a drop-down list has the focus; Escape and the close button
// cancel (the close button's earlier handler, the window-state memory's included, no longer runs);
// 120 ms later `first_focus` gets the keyboard focus with the cursor at the end of its text.
void bind_dialog_shortcuts(QWidget* window, std::function<void()> on_save = {}, std::function<void()> on_cancel = {},
                           QWidget* first_focus = nullptr);

struct ScrollableBody {
    QWidget* wrapper;
    QScrollArea* canvas;
    QWidget* inner;  // the form builds its grid here
};

// A vertically scrollable area filling `parent`, whose content is always exactly as wide as the
// area; registered with the wheel router with the content as its hotspot.
ScrollableBody create_scrollable_body(QWidget* parent);

}  // namespace tavrelin::ui
