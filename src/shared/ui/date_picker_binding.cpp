/*
 * Turns left clicks and the Down key on a line edit into opening a calendar popup, through an
 * event filter owned by the field. The calendar button takes the same path by sending the field a
 * synthetic mouse press, so it depends on bind_datepicker having been called for that field.
 */
#include "shared/ui/date_picker_binding.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "shared/ui/date_picker_popup.h"

namespace tavrelin::ui {

// The field is the QObject parent, so the binding is destroyed with it and needs no separate
// cleanup.
DatePickerBinding::DatePickerBinding(QLineEdit* entry) : QObject(entry), entry_(entry) {
    setObjectName(QStringLiteral("DatePickerBinding"));
}

void DatePickerBinding::open() {
    // One calendar at a time: a second attempt brings the open one forward.
    if (DatePickerPopup* open = DatePickerPopup::open_popup()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // No pointer is kept: the popup shows itself and deletes itself when closed.
    new DatePickerPopup(entry_, entry_->text());
}

bool DatePickerBinding::eventFilter(QObject* watched, QEvent* event) {
    if (watched != entry_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
            // A double click arrives as a press followed by a double-click event; the first has
            // already opened the calendar, so the second is only consumed.
            if (event->type() == QEvent::MouseButtonPress) open();
            return true;
        case QEvent::MouseButtonRelease:
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Down) return false;
            open();
            return true;
        default:
            return false;
    }
}

void bind_datepicker(QLineEdit* entry) {
    // A field already bound is left alone, so repeated calls do not stack filters.
    if (!entry || entry->findChild<DatePickerBinding*>(QString(), Qt::FindDirectChildrenOnly)) return;
    // The window gives click focus before any filter sees the press: Tab alone reaches the field.
    entry->setFocusPolicy(Qt::TabFocus);
    entry->installEventFilter(new DatePickerBinding(entry));
}

QPushButton* create_calendar_button(QLineEdit* entry, QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("📅"), parent);
    button->setObjectName(QStringLiteral("CalendarButton"));
    button->setAutoDefault(false);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 24);
    // The button may outlive the field, so the QPointer turns a later click into a no-op.
    QObject::connect(button, &QPushButton::clicked, button, [field = QPointer<QLineEdit>(entry)] {
        if (!field) return;
        const QPointF at = QPointF(field->rect().center());
        QMouseEvent press(QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // Delivery is synchronous, which lets the event live on the stack.
        QApplication::sendEvent(field.data(), &press);
    });
    return button;
}

}  // namespace tavrelin::ui
