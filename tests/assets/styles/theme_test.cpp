/*
 * Paints real widgets under the theme and checks what comes out, reading background colours from
 * grabbed pixels and text colours from the palette. Each Theme test applies the theme to a root
 * widget, shows it, samples it and then empties the application's style sheet, which would
 * otherwise outlive the test's widgets and colour the next test. The hover test needs no theme: it
 * sends enter and leave events to a single button.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "assets/styles/button_hover.h"
#include "assets/styles/palette.h"
#include "assets/styles/theme.h"
#include "support/ui/qt_printers.h"

namespace tavrelin::styles {
namespace {

// The point lies just inside the left edge at half height, away from the centred caption, so the
// colour read is the fill and not a letter. A button 30 pixels high is read at (2, 15).
QColor centre_left(QWidget* w) {
    const QImage img = w->grab().toImage();
    return img.pixelColor(2, img.height() / 2);
}

TEST(Theme, NamedButtonsTakeTheirColoursAndTheDefaultsDisabledText) {
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    struct Case {
        const char* style;  // nullptr: the default button
        std::string_view bg;
        const char* disabled_fg;
    };
    const Case cases[] = {
        {nullptr, "secondary", "#78664a"},
        {PRIMARY_BUTTON, "primary", "#f8f3ec"},
        {SECONDARY_BUTTON, "secondary", "#78664a"},
        {DANGER_BUTTON, "danger", "#78664a"},
    };
    // Kept in the order of `cases`, so one index serves both lists; `root` owns the buttons.
    std::vector<QPushButton*> buttons;
    for (const auto& c : cases) {
        auto* b = new QPushButton(QStringLiteral("Guardar"), &root);
        if (c.style) set_style_class(b, c.style);
        layout->addWidget(b);
        buttons.push_back(b);
    }
    apply_theme(&root);
    root.show();

    EXPECT_EQ(root.palette().color(QPalette::Window), PALETTE.color("bg"));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* b = buttons[i];
        EXPECT_EQ(centre_left(b), PALETTE.color(cases[i].bg)) << i;
        // Disabling must leave the fill as it was and change the text colour alone.
        b->setEnabled(false);
        b->ensurePolished();
        EXPECT_EQ(centre_left(b), PALETTE.color(cases[i].bg)) << i;
        // The text colour is taken from the palette because the painted letters are smoothed and
        // give no single pixel to compare.
        EXPECT_EQ(b->palette().color(QPalette::Disabled, QPalette::ButtonText).name(),
                  QString::fromLatin1(cases[i].disabled_fg))
            << i;
    }
    qApp->setStyleSheet(QString());
}

TEST(Theme, ANamedButtonBuiltUnderTheSheetKeepsTheFontGivenAfterItsStyleAndItsRestyle) {
    QWidget root;
    apply_theme(&root);
    auto* layout = new QVBoxLayout(&root);
    auto* b = new QPushButton(QStringLiteral("Terminar casal"), &root);
    set_style_class(b, DANGER_BUTTON);
    b->setFont(theme_font(10, true));
    layout->addWidget(b);
    root.show();
    EXPECT_TRUE(b->font().bold());
    EXPECT_EQ(centre_left(b), PALETTE.color("danger"));

    // Once shown, a new class restyles it at once.
    set_style_class(b, PRIMARY_BUTTON);
    EXPECT_EQ(centre_left(b), PALETTE.color("primary"));
    qApp->setStyleSheet(QString());
}

TEST(Theme, SelectedRowIsWhiteOnPrimaryAlsoWithTheFocus) {
    QWidget root;
    apply_theme(&root);
    QStandardItemModel model(3, 2);
    // The items have empty texts, so the centre of a cell shows its background.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) model.setItem(r, c, new QStandardItem(QString()));
    QTableView view(&root);
    view.setModel(&model);
    apply_table_style(&view);
    view.resize(300, 200);
    root.show();
    view.setFocus();
    view.selectRow(1);
    EXPECT_EQ(view.rowHeight(0), TABLE_ROW_HEIGHT);

    // visualRect answers in viewport coordinates, so the viewport is grabbed; a grab of the whole
    // view would shift the points by the headers.
    const QImage img = view.viewport()->grab().toImage();
    EXPECT_EQ(img.pixelColor(view.visualRect(model.index(1, 0)).center()), PALETTE.color("primary"));
    EXPECT_EQ(img.pixelColor(view.visualRect(model.index(0, 0)).center()), QColor("#ffffff"));
    qApp->setStyleSheet(QString());
}

TEST(ButtonHover, WithoutForegroundsThePlainButtonKeepsItsOwn) {
    QPushButton button(QStringLiteral("Abrir"));
    button.setStyleSheet(QStringLiteral("color: #123456; padding: 3px"));
    button.ensurePolished();
    apply_button_hover(&button, QColor("#eeeeee"), QColor("#cccccc"));

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // sendEvent delivers before it returns, so the hover colours can be checked without running an
    // event loop.
    QApplication::sendEvent(&button, &enter);
    button.ensurePolished();
    EXPECT_EQ(button.palette().color(QPalette::ButtonText).name(), QStringLiteral("#123456"));
    EXPECT_EQ(button.palette().color(QPalette::Button).name(), QStringLiteral("#cccccc"));
    EXPECT_TRUE(button.styleSheet().contains(QStringLiteral("padding: 3px")));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    button.ensurePolished();
    EXPECT_EQ(button.palette().color(QPalette::ButtonText).name(), QStringLiteral("#123456"));
    EXPECT_EQ(button.palette().color(QPalette::Button).name(), QStringLiteral("#eeeeee"));
}

}  // namespace
}  // namespace tavrelin::styles
