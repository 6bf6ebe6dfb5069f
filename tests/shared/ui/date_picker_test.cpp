/*
 * Tests the calendar that fills date fields, from its arithmetic up to the popup. The first tests
 * call the month functions directly; the others bind a line edit to the picker, open it by mouse,
 * key or button, and check both the popup's state and the text left in the field. The clock is
 * frozen at 15 March 2026, so what counts as today is fixed. A popup is deleted late, so tests go
 * through closed() before they open the next one.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "shared/ui/date_picker_binding.h"
#include "shared/ui/date_picker_popup.h"
#include "shared/ui/month_grid.h"
#include "support/ui/ui_test.h"

namespace tavrelin::ui {
namespace {

TEST(MonthGrid, WeeksStartOnMondayAndHoldOnlyTheMonthsDays) {
    const auto sept_2024 = month_weeks(2024, 9);  // 1 September 2024 is a Sunday
    // Index 0 is Monday and 6 is Sunday, with 0 for cells outside the month. The 1st falls in the
    // last cell, the four full weeks 2-8 to 23-29 follow, and the 30th, a Monday, needs a sixth
    // row.
    EXPECT_EQ(sept_2024.front(), (std::array<int, 7>{0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(sept_2024.size(), 6u);
    EXPECT_EQ(sept_2024.back(), (std::array<int, 7>{30, 0, 0, 0, 0, 0, 0}));

    const auto feb_2021 = month_weeks(2021, 2);  // 28 days from a Monday
    EXPECT_EQ(feb_2021.size(), 4u);
    EXPECT_EQ(feb_2021.back(), (std::array<int, 7>{22, 23, 24, 25, 26, 27, 28}));
    EXPECT_EQ(days_in_month(2024, 2), 29);
}

TEST(MonthGrid, StartDateFromTheFieldOrToday) {
    const CalendarDate today{2026, 3, 15};
    struct Case {
        const char* text;
        CalendarDate start;
    };
    // Missing zeros and blanks around the text are accepted. Day-first order, an empty text, 30
    // February, month 13 and year 0 all fall back to today, while 29 February passes in a leap
    // year.
    const Case cases[] = {
        {"2024-3-7", {2024, 3, 7}},   {" 2024-03-07 ", {2024, 3, 7}}, {"07/03/2024", today},
        {"", today},                  {"2024-02-30", today},          {"2024-13-01", today},
        {"0000-01-01", today},        {"2024-2-29", {2024, 2, 29}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_start_date(c.text, today), c.start) << c.text;

    EXPECT_EQ(format_iso_date(2024, 3, 12), "2024-03-12");
    // Only month and year move; the day is carried over unchanged.
    EXPECT_EQ(previous_month({2024, 1, 31}), (CalendarDate{2023, 12, 31}));
    EXPECT_EQ(next_month({2024, 12, 5}), (CalendarDate{2025, 1, 5}));
    EXPECT_EQ(next_month({9999, 12, 5}), (CalendarDate{9999, 12, 5})) << "the year keeps four digits";
}

class DatePickerTest : public testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        auto* layout = new QVBoxLayout(&form);
        other = new QLineEdit(&form);
        field = new QLineEdit(&form);
        layout->addWidget(other);
        layout->addWidget(field);
        // Binding comes before any text is set, so each test can change the field freely and the
        // popup reads what is there when it opens.
        bind_datepicker(field);
        form.show();
    }

    // Returns null if the click opened nothing, so callers that go on to use the popup check it
    // first.
    DatePickerPopup* open_on(const QString& text) {
        field->setText(text);
        QTest::mouseClick(field, Qt::LeftButton);
        return DatePickerPopup::open_popup();
    }
    QPushButton* button(DatePickerPopup* popup, const char* name) {
        return popup->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // The tests run no event loop of their own, so a popup waiting for deferred deletion would
    // linger. Handling those events first makes the question about open popups a fair one.
    bool closed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return DatePickerPopup::open_popup() == nullptr;
    }

    // Declared before the form, so the clock is frozen before any widget exists and is released
    // after they are gone.
    testing::FrozenClock frozen{"2026-03-15 10:30:00"};
    QWidget form;
    QLineEdit* other = nullptr;
    QLineEdit* field = nullptr;
};

TEST_F(DatePickerTest, AClickOpensTheFieldsMonthAndAPickedDayIsWrittenZeroPadded) {
    other->setFocus();
    DatePickerPopup* popup = open_on(QStringLiteral("2024-3-7"));
    ASSERT_NE(popup, nullptr);
    // The focus was put on the other field, so a click that also reached the bound field would
    // have moved it.
    EXPECT_NE(form.focusWidget(), field) << "the click is consumed";
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Selecionar data"));
    // The month's name comes from the default locale, so the test holds in whatever language it
    // runs.
    EXPECT_EQ(popup->title_text(), QLocale().standaloneMonthName(3) + QStringLiteral(" 2024"));
    ASSERT_NE(popup->marked_button(), nullptr);
    EXPECT_EQ(popup->marked_button()->text(), QStringLiteral("7"));

    QTest::mouseClick(popup->day_button(12), Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("2024-03-12"));
    EXPECT_TRUE(closed());
}

TEST_F(DatePickerTest, NoValidDateOpensOnTodayAndHojeWritesIt) {
    // The second pass sets the field to empty again, so it does not start from the date that the
    // first pass wrote.
    for (const QString& text : {QStringLiteral("07/03/2024"), QString()}) {
        DatePickerPopup* popup = open_on(text);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->year(), 2026);
        EXPECT_EQ(popup->month(), 3);
        EXPECT_EQ(popup->marked_button()->text(), QStringLiteral("15"));
        QTest::mouseClick(button(popup, "TodayButton"), Qt::LeftButton);
        EXPECT_EQ(field->text(), QStringLiteral("2026-03-15"));
        EXPECT_TRUE(closed());
    }
}

TEST_F(DatePickerTest, MonthsWrapAcrossYearsAndTheMarkedDayKeepsItsNumber) {
    DatePickerPopup* popup = open_on(QStringLiteral("2024-01-31"));
    ASSERT_NE(popup, nullptr);
    QTest::mouseClick(button(popup, "PreviousMonthButton"), Qt::LeftButton);
    EXPECT_EQ(popup->year(), 2023);
    EXPECT_EQ(popup->month(), 12);
    // Two steps from December 2023 lead over January to February 2024. The picked day, 31, has no
    // button there, so nothing is marked, and a leap February ends at 29, so 30 has none either.
    QTest::mouseClick(button(popup, "NextMonthButton"), Qt::LeftButton);
    QTest::mouseClick(button(popup, "NextMonthButton"), Qt::LeftButton);  // February: no 31st
    EXPECT_EQ(popup->month(), 2);
    EXPECT_EQ(popup->marked_button(), nullptr);
    EXPECT_EQ(popup->day_button(30), nullptr);
    // March has a 31st again, and the mark returns to it: the number was remembered, not cut down
    // to 29.
    QTest::mouseClick(button(popup, "NextMonthButton"), Qt::LeftButton);
    ASSERT_NE(popup->marked_button(), nullptr);
    EXPECT_EQ(popup->marked_button()->text(), QStringLiteral("31"));

    while (popup->month() != 12) popup->show_next_month();
    // The loop above stops on December 2024, so this one step must carry the year to 2025.
    QTest::mouseClick(button(popup, "NextMonthButton"), Qt::LeftButton);
    EXPECT_EQ(popup->year(), 2025);
    EXPECT_EQ(popup->month(), 1);
}

TEST_F(DatePickerTest, LimparEmptiesTheFieldAndFecharLeavesIt) {
    DatePickerPopup* popup = open_on(QStringLiteral("2024-05-01"));
    QTest::mouseClick(button(popup, "CloseButton"), Qt::LeftButton);
    EXPECT_TRUE(closed());
    EXPECT_EQ(field->text(), QStringLiteral("2024-05-01"));

    popup = open_on(QStringLiteral("2024-05-01"));
    // Escape must do the same as the close button: the popup goes and the text stays.
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_EQ(field->text(), QStringLiteral("2024-05-01"));

    popup = open_on(QStringLiteral("2024-05-01"));
    QTest::mouseClick(button(popup, "ClearButton"), Qt::LeftButton);
    EXPECT_TRUE(closed());
    EXPECT_EQ(field->text(), QString());
}

TEST_F(DatePickerTest, DownKeyAndTheCalendarButtonOpenOnlyOneCalendar) {
    QPushButton* calendar = create_calendar_button(field, &form);
    field->setText(QStringLiteral("2024-06-02"));
    QTest::keyClick(field, Qt::Key_Down);
    DatePickerPopup* popup = DatePickerPopup::open_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->month(), 6);

    // The calendar is already open from the Down key, so this click must not put a second one
    // beside it.
    calendar->click();
    EXPECT_EQ(form.findChildren<DatePickerPopup*>().size(), 1);
    QTest::mouseClick(button(popup, "CloseButton"), Qt::LeftButton);
    EXPECT_TRUE(closed());

    calendar->click();
    ASSERT_NE(DatePickerPopup::open_popup(), nullptr);
    // Closing left the text alone, so the reopened calendar again marks the 2nd from 2024-06-02.
    EXPECT_EQ(DatePickerPopup::open_popup()->marked_day(), 2);
}

}  // namespace
}  // namespace tavrelin::ui
