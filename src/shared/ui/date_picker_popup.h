#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "shared/ui/month_grid.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tavrelin::ui {

// The month calendar of a date field: writes the picked day into the field as "YYYY-MM-DD",
// clears it, or leaves it as it was. It opens without waiting and closes with its field's form.
class DatePickerPopup : public QDialog {
    Q_OBJECT
public:
    // `owner` is the date field that opened it; `current` gives the month shown and the marked day.
    DatePickerPopup(QLineEdit* owner, const QString& current = QString());

    // The calendar open now, if any.
    static DatePickerPopup* open_popup();

    int year() const { return shown_.year; }
    int month() const { return shown_.month; }
    int marked_day() const { return shown_.day; }
    QString title_text() const;
    // The button of a day of the month shown (nullptr when the month has no such day).
    QPushButton* day_button(int day) const;
    // The marked day's button, when the month shown has that day.
    QPushButton* marked_button() const;

    void show_previous_month();
    void show_next_month();
    void pick_day(int day);
    void pick_today();
    void clear_date();

private:
    void build();
    void draw_month();
    void write(const QString& text);

    QPointer<QLineEdit> owner_;
    CalendarDate shown_;
    QLabel* title_ = nullptr;
    QWidget* grid_host_ = nullptr;
    QWidget* grid_ = nullptr;
};

}  // namespace tavrelin::ui
