#pragma once

#include <QObject>

class QLineEdit;
class QPushButton;
class QWidget;

namespace tavrelin::ui {

// Makes a date field open its month calendar on a click or the Down key (both consumed, so a
// click neither places the caret nor moves the focus; Tab and typing still work).
class DatePickerBinding : public QObject {
    Q_OBJECT
public:
    explicit DatePickerBinding(QLineEdit* entry);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void open();

private:
    QLineEdit* entry_;
};

void bind_datepicker(QLineEdit* entry);

// The "📅" button placed beside a date field: it clicks the field, which opens the calendar.
QPushButton* create_calendar_button(QLineEdit* entry, QWidget* parent);

}  // namespace tavrelin::ui
