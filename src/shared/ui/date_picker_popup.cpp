/*
 * Shows a modal month calendar for a line edit and writes the chosen date back as ISO text. The
 * constructor reads the starting date into shown_, builds the fixed frame and shows the window;
 * the month buttons then change shown_ and redraw the day grid from it. Picking a day, today or
 * nothing ends in write, which fills the field and closes the dialog. A static pointer to the
 * current popup lets callers find the one already open.
 */
#include "shared/ui/date_picker_popup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "core/clock.h"
#include "shared/ui/window_state_watcher.h"

namespace tavrelin::ui {

namespace {

// The QPointer becomes null by itself when the popup is destroyed, so no closing path has to reset
// it.
QPointer<DatePickerPopup>& current_popup() {
    static QPointer<DatePickerPopup> p;
    return p;
}

CalendarDate today() {
    const auto ymd = clock().today_ymd();
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// Width of a run of zeros in the widget's own font, so button sizes follow the font instead of
// fixed pixels.
int char_width(const QWidget* w, int chars) {
    return w->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0')));
}

// Monday comes first; this order has to match the columns of the weeks returned by month_weeks.
const char* const WEEKDAY_HEADINGS[7] = {"Seg", "Ter", "Qua", "Qui", "Sex", "Sáb", "Dom"};

}  // namespace

DatePickerPopup::DatePickerPopup(QLineEdit* owner, const QString& current) : QDialog(owner), owner_(owner) {
    setObjectName(QStringLiteral("DatePickerPopup"));
    // Closing deletes the dialog, and so do accept and reject, so it must be created with new and
    // not used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    current_popup() = this;
    setWindowTitle(QStringLiteral("Selecionar data"));
    setSizeGripEnabled(true);
    setWindowModality(Qt::ApplicationModal);
    setMinimumSize(DATE_PICKER_POPUP_KEY.min_width, DATE_PICKER_POPUP_KEY.min_height);
    attach_window_state(this, DATE_PICKER_POPUP_KEY);
    // Has to be set before build, which ends by drawing the month held in shown_.
    shown_ = parse_start_date(current.toStdString(), today());
    build();
    show();
    activateWindow();
    // Focus goes to the dialog itself, so no button starts out focused.
    setFocus(Qt::ActiveWindowFocusReason);
}

DatePickerPopup* DatePickerPopup::open_popup() { return current_popup().data(); }

void DatePickerPopup::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    auto* prev = new QPushButton(QStringLiteral("◀"), this);
    prev->setObjectName(QStringLiteral("PreviousMonthButton"));
    auto* next = new QPushButton(QStringLiteral("▶"), this);
    next->setObjectName(QStringLiteral("NextMonthButton"));
    for (auto* b : {prev, next}) {
        // Buttons in a dialog are auto-default unless told otherwise, and Enter could then press
        // one unintentionally.
        b->setAutoDefault(false);
        b->setMinimumWidth(char_width(b, 3) + 24);
    }
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("MonthTitle"));
    title_->setFont(styles::theme_font(10, true));
    title_->setAlignment(Qt::AlignCenter);
    header->addWidget(prev);
    header->addWidget(title_, 1);
    header->addWidget(next);
    layout->addLayout(header);

    // The host keeps the grid's place between header and footer while draw_month replaces the
    // widget inside it.
    grid_host_ = new QWidget(this);
    grid_host_->setObjectName(QStringLiteral("DayGridHost"));
    auto* host_layout = new QVBoxLayout(grid_host_);
    host_layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_host_, 1);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(8);
    auto* today_button = new QPushButton(QStringLiteral("Hoje"), this);
    today_button->setObjectName(QStringLiteral("TodayButton"));
    auto* clear_button = new QPushButton(QStringLiteral("Limpar"), this);
    clear_button->setObjectName(QStringLiteral("ClearButton"));
    auto* close_button = new QPushButton(QStringLiteral("Fechar"), this);
    close_button->setObjectName(QStringLiteral("CloseButton"));
    for (auto* b : {today_button, clear_button, close_button}) b->setAutoDefault(false);
    footer->addWidget(today_button);
    footer->addWidget(clear_button);
    footer->addStretch(1);
    footer->addWidget(close_button);
    layout->addLayout(footer);

    connect(prev, &QPushButton::clicked, this, &DatePickerPopup::show_previous_month);
    connect(next, &QPushButton::clicked, this, &DatePickerPopup::show_next_month);
    connect(today_button, &QPushButton::clicked, this, &DatePickerPopup::pick_today);
    connect(clear_button, &QPushButton::clicked, this, &DatePickerPopup::clear_date);
    connect(close_button, &QPushButton::clicked, this, &DatePickerPopup::reject);

    draw_month();
}

void DatePickerPopup::draw_month() {
    // The grid is rebuilt whole for every month shown.
    delete grid_;
    grid_ = new QWidget(grid_host_);
    grid_->setObjectName(QStringLiteral("DayGrid"));
    grid_host_->layout()->addWidget(grid_);
    auto* grid = new QGridLayout(grid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);

    // The month name follows the default locale, whereas the weekday headings are fixed text.
    title_->setText(QLocale().standaloneMonthName(shown_.month, QLocale::LongFormat) + QLatin1Char(' ') +
                    QString::number(shown_.year));

    for (int col = 0; col < 7; ++col) {
        auto* heading = new QLabel(QString::fromUtf8(WEEKDAY_HEADINGS[col]), grid_);
        heading->setObjectName(QStringLiteral("WeekdayHeading_%1").arg(col));
        heading->setFont(styles::theme_font(9, true));
        heading->setAlignment(Qt::AlignCenter);
        heading->setContentsMargins(2, 0, 2, 4);
        grid->addWidget(heading, 0, col);
    }

    const auto weeks = month_weeks(shown_.year, shown_.month);
    for (std::size_t row = 0; row < weeks.size(); ++row) {
        for (int col = 0; col < 7; ++col) {
            const int day = weeks[row][static_cast<std::size_t>(col)];
            // A zero stands for a cell outside the month and stays empty, though its column keeps
            // its width through the stretch set below.
            if (day == 0) continue;
            auto* b = new QPushButton(QString::number(day), grid_);
            b->setObjectName(QStringLiteral("DayButton_%1").arg(day));
            b->setAutoDefault(false);
            b->setMinimumWidth(char_width(b, 4) + 8);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            // The mark follows shown_.day in whichever month is displayed, not today's date. The
            // property set here is what marked_button looks for.
            if (day == shown_.day) {
                b->setProperty("marked", true);
                b->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid %1; }")
                                     .arg(styles::PALETTE.hex("primary")));
            }
            connect(b, &QPushButton::clicked, this, [this, day] { pick_day(day); });
            // Row 0 holds the headings, so the first week lands on grid row 1.
            grid->addWidget(b, static_cast<int>(row) + 1, col);
        }
    }
    for (int col = 0; col < 7; ++col) grid->setColumnStretch(col, 1);
}

QString DatePickerPopup::title_text() const { return title_ ? title_->text() : QString(); }

// Finds the button by the object name given in draw_month. A day the month lacks, such as 31 in
// April, gives null.
QPushButton* DatePickerPopup::day_button(int day) const {
    return grid_ ? grid_->findChild<QPushButton*>(QStringLiteral("DayButton_%1").arg(day)) : nullptr;
}

QPushButton* DatePickerPopup::marked_button() const {
    if (!grid_) return nullptr;
    for (auto* b : grid_->findChildren<QPushButton*>())
        if (b->property("marked").toBool()) return b;
    return nullptr;
}

// Moves shown_ first, because draw_month takes the title, the weeks and the marked day from it.
void DatePickerPopup::show_previous_month() {
    shown_ = previous_month(shown_);
    draw_month();
}

void DatePickerPopup::show_next_month() {
    shown_ = next_month(shown_);
    draw_month();
}

// The field is filled before accept, so code reacting to the dialog's accepted signal already
// reads the new text.
void DatePickerPopup::write(const QString& text) {
    if (owner_) owner_->setText(text);
    accept();
}

// The button supplies only the day; year and month come from shown_, which still describes the
// grid that was clicked.
void DatePickerPopup::pick_day(int day) {
    write(QString::fromStdString(format_iso_date(shown_.year, shown_.month, day)));
}

// Reads the clock again and ignores shown_, so the result is right after browsing to another month
// or leaving the popup open past midnight.
void DatePickerPopup::pick_today() {
    const CalendarDate t = today();
    write(QString::fromStdString(format_iso_date(t.year, t.month, t.day)));
}

// Clearing counts as a choice: the field is emptied and the dialog is accepted, whereas the close
// button rejects and leaves the text alone.
void DatePickerPopup::clear_date() { write(QString()); }

}  // namespace tavrelin::ui
