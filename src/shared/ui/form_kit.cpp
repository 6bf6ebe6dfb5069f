/*
 * Builds the common parts of a form as child widgets of the window or frame it is given, and
 * returns plain pointers that Qt's parent tree owns. The pieces chain: the shell's body can hold a
 * grid set up by configure_form_grid and filled by add_form_row, and a bar from create_button_bar
 * receives the action buttons. bind_dialog_shortcuts belongs at the end, because it changes the
 * push buttons that exist when it runs. Nothing is remembered between calls; the widgets and their
 * layouts hold the state.
 */
#include "shared/ui/form_kit.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "shared/ui/dialog_shortcut_filter.h"
#include "shared/ui/wheel_router.h"

namespace tavrelin::ui {

namespace {

using styles::PALETTE;

void set_background(QWidget* w, std::string_view colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, PALETTE.color(colour));
    w->setPalette(p);
    // Without this a child widget leaves its Window colour unpainted and its parent shows through.
    w->setAutoFillBackground(true);
}

// Adds `w` at the end of `parent`'s layout (a new vertical one when it has none).
void append_to(QWidget* parent, QWidget* w) {
    QLayout* layout = parent->layout();
    if (!layout) {
        auto* box = new QVBoxLayout(parent);
        box->setContentsMargins(0, 0, 0, 0);
        layout = box;
    }
    // In a grid the widget takes the row after the last and spans at least the label and field
    // columns, even if the grid has fewer so far. With 5 rows and 1 column it lands on row index 5
    // across 2 columns.
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
        grid->addWidget(w, grid->rowCount(), 0, 1, std::max(2, grid->columnCount()));
    else
        layout->addWidget(w);
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* style_class, const char* name,
                         std::function<void()> action) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Inside a QDialog a QPushButton is auto-default unless told otherwise, and Return could then
    // click it.
    b->setAutoDefault(false);
    b->setDefault(false);
    styles::set_style_class(b, style_class);
    // An empty action stays unconnected, since calling an empty std::function throws.
    if (action) QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// A field the user types into or picks from (the entry inside a drop-down list is the list's).
bool is_entry(const QWidget* w) {
    if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w))
        return true;
    // The line edit inside a drop-down list or spin box does not count, so the name goes to the
    // outer control instead.
    return qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QComboBox*>(w->parentWidget()) &&
           !qobject_cast<const QAbstractSpinBox*>(w->parentWidget());
}

}  // namespace

// Nests outer frame, card, then header and body. A window that already has a box layout keeps its
// items and gets the frame after them; otherwise a vertical layout without margins is made, so the
// 18 px around the card come from the outer frame alone.
DialogShell create_dialog_shell(QWidget* window, const QString& title_text, const QString& subtitle_text) {
    set_background(window, "bg");
    auto* window_layout = qobject_cast<QBoxLayout*>(window->layout());
    if (!window_layout) {
        window_layout = new QVBoxLayout(window);
        window_layout->setContentsMargins(0, 0, 0, 0);
    }

    auto* outer = new QFrame(window);
    outer->setObjectName(QStringLiteral("FormOuter"));
    window_layout->addWidget(outer);
    auto* outer_layout = new QVBoxLayout(outer);
    outer_layout->setContentsMargins(18, 18, 18, 18);

    auto* card = new QFrame(outer);
    card->setObjectName(QStringLiteral("FormCard"));
    // The #FormCard selector keeps the border off the frames and labels inside the card, as a
    // QLabel is a QFrame too and would match a bare QFrame rule.
    card->setStyleSheet(QStringLiteral("QFrame#FormCard { background-color: %1; border: 1px solid %2; }")
                            .arg(PALETTE.hex("card"), PALETTE.hex("border_soft")));
    outer_layout->addWidget(card);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(18, 18, 18, 18);
    card_layout->setSpacing(0);

    auto* header = new QWidget(card);
    header->setObjectName(QStringLiteral("FormHeader"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(0, 0, 0, 0);
    header_layout->setSpacing(4);
    auto* title = new QLabel(title_text, header);
    title->setObjectName(QStringLiteral("FormTitle"));
    title->setFont(styles::theme_font(16, true));
    title->setStyleSheet(QStringLiteral("color: %1; background-color: transparent;").arg(PALETTE.hex("text")));
    header_layout->addWidget(title, 0, Qt::AlignLeft);
    if (!subtitle_text.isEmpty()) {
        auto* subtitle = new QLabel(subtitle_text, header);
        subtitle->setObjectName(QStringLiteral("FormSubtitle"));
        subtitle->setFont(styles::theme_font(10));
        subtitle->setStyleSheet(
            QStringLiteral("color: %1; background-color: transparent;").arg(PALETTE.hex("muted")));
        header_layout->addWidget(subtitle, 0, Qt::AlignLeft);
    }
    card_layout->addWidget(header);
    card_layout->addSpacing(12);

    auto* body = new QWidget(card);
    body->setObjectName(QStringLiteral("FormBody"));
    // Stretch 1 gives spare height to the body, while the header keeps its natural height.
    card_layout->addWidget(body, 1);
    return {outer, card, body};
}

// A grid already on the frame is reused with its rows and margins; spacing and column settings are
// applied again either way.
QGridLayout* configure_form_grid(QWidget* frame, int label_col_width) {
    auto* grid = qobject_cast<QGridLayout*>(frame->layout());
    if (!grid) {
        grid = new QGridLayout(frame);
        grid->setContentsMargins(0, 0, 0, 0);
    }
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // This is a minimum, so a longer label still widens the column. Passing 120 gives 120, and 0
    // gives 170.
    grid->setColumnMinimumWidth(0, label_col_width != 0 ? label_col_width : FORM_LABEL_COLUMN_WIDTH);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    return grid;
}

// The grid must already sit on a widget, which becomes the label's parent. A null field leaves
// column 1 of the row empty and the label unbound.
QLabel* add_form_row(QGridLayout* grid, int row, const QString& label_text, QWidget* field) {
    auto* label = new QLabel(label_text, grid->parentWidget());
    grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    if (field) {
        grid->addWidget(field, row, 1);
        // Bound after addWidget, which moves the field under the grid's widget: the label can name
        // it only once both have the same parent.
        bind_label(label, field);
    }
    return label;
}

void bind_label(QLabel* label, QWidget* field) {
    if (!label || !field) return;
    // Qt names a field after a label of the same parent whose buddy it is.
    label->setBuddy(field);
    // A plain entry is named through the buddy link alone. What follows is for compound fields,
    // whose inner entries have no label beside them.
    if (is_entry(field)) return;
    // text() returns a copy, so the label keeps its mnemonic while the name loses it: "&Data "
    // becomes "Data".
    const QString name = label->text().remove(QLatin1Char('&')).trimmed();
    for (QWidget* inner : field->findChildren<QWidget*>())
        if (is_entry(inner) && inner->accessibleName().isEmpty()) inner->setAccessibleName(name);
}

// The bar gets its row layout here, so add_action_buttons finds it and keeps the 16 px top margin.
QWidget* create_button_bar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("ButtonBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 16, 0, 0);
    row->setSpacing(0);
    append_to(parent, bar);
    return bar;
}

ActionButtons add_action_buttons(QWidget* bar, std::function<void()> on_save, std::function<void()> on_cancel,
                                 const QString& save_text, const QString& cancel_text, const QString& danger_text,
                                 std::function<void()> on_danger) {
    auto* row = qobject_cast<QBoxLayout*>(bar->layout());
    if (!row) {
        row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
    }
    ActionButtons buttons{nullptr, nullptr, nullptr};
    // Text without an action, or an action without text, makes no danger button and leaves the
    // pointer null.
    if (!danger_text.isEmpty() && on_danger) {
        buttons.danger = make_button(bar, danger_text, styles::DANGER_BUTTON, "DangerButton", std::move(on_danger));
        row->addWidget(buttons.danger);
    }
    // The stretch takes the free width: whatever was added before it stays left, and save and
    // cancel are pushed right.
    row->addStretch(1);
    buttons.save = make_button(bar, save_text, styles::PRIMARY_BUTTON, "SaveButton", std::move(on_save));
    buttons.cancel = make_button(bar, cancel_text, styles::SECONDARY_BUTTON, "CancelButton", std::move(on_cancel));
    row->addWidget(buttons.save);
    row->addSpacing(8);
    row->addWidget(buttons.cancel);
    return buttons;
}

// Call it after the form's buttons are made, since a button added later keeps its own default
// settings.
void bind_dialog_shortcuts(QWidget* window, std::function<void()> on_save, std::function<void()> on_cancel,
                           QWidget* first_focus) {
    if (!window) return;
    // A dialog's automatic default button would take Return from the form.
    for (auto* b : window->findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // With neither action given no filter is installed, and the window handles its keys and its
    // close button by itself.
    if (on_save || on_cancel) {
        // Installed last, so it sees the close button before the window-state memory does.
        window->installEventFilter(new DialogShortcutFilter(window, std::move(on_save), std::move(on_cancel)));
    }
    if (first_focus) {
        // The window is the timer's context, so closing and deleting it drops the call; the
        // QPointer covers a field deleted earlier while the window lives on.
        QTimer::singleShot(120, window, [field = QPointer<QWidget>(first_focus)] {
            if (!field) return;
            // A compound field hands the focus to its entry through its focus proxy.
            field->setFocus(Qt::OtherFocusReason);
            QWidget* target = field->focusProxy() ? field->focusProxy() : field.data();
            if (auto* line = qobject_cast<QLineEdit*>(target)) line->end(false);
            else if (auto* combo = qobject_cast<QComboBox*>(target); combo && combo->lineEdit())
                combo->lineEdit()->end(false);
        });
    }
}

void name_field(QWidget* field, const QString& name) {
    if (!field) return;
    field->setAccessibleName(name);
    // Qt on Unix names a drop-down list after its value and reads its name from a bound label:
    // give the list one that never shows.
    if (qobject_cast<QComboBox*>(field) && field->parentWidget()) {
        // Qt looks for the buddy label among the field's siblings, so moving the list to another
        // parent afterwards would lose the name. A list called "sex" gets a label called
        // "sex_name".
        auto* label = new QLabel(name, field->parentWidget());
        label->setObjectName(field->objectName() + QStringLiteral("_name"));
        label->hide();
        label->setBuddy(field);
    }
}

// The scroll area sits in a wrapper without margins, which is what gets appended to the parent's
// layout.
ScrollableBody create_scrollable_body(QWidget* parent) {
    auto* wrapper = new QWidget(parent);
    wrapper->setObjectName(QStringLiteral("ScrollableBodyWrapper"));
    auto* wrapper_layout = new QVBoxLayout(wrapper);
    wrapper_layout->setContentsMargins(0, 0, 0, 0);

    auto* canvas = new QScrollArea(wrapper);
    canvas->setObjectName(QStringLiteral("ScrollableBody"));
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content follows the area's width, so it never scrolls sideways.
    canvas->setWidgetResizable(true);
    QPalette p = canvas->viewport()->palette();
    p.setColor(QPalette::Window, PALETTE.color("card"));
    canvas->viewport()->setPalette(p);
    canvas->viewport()->setAutoFillBackground(true);

    // Made without a parent because setWidget takes ownership and places it under the viewport.
    auto* inner = new QWidget();
    inner->setObjectName(QStringLiteral("ScrollableBodyInner"));
    canvas->setWidget(inner);
    wrapper_layout->addWidget(canvas);
    append_to(parent, wrapper);

    bind_mousewheel_recursive(canvas, inner);
    return {wrapper, canvas, inner};
}

}  // namespace tavrelin::ui
