/*
 * Checks two small parts of the main window's frame. The status bar is tested by its text and by
 * the pixels of its dot, drawn into an image. The module host is tested by switching between two
 * views and looking at which is current, visible and sized to the host.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "assets/styles/theme.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"
#include "shared/ui/status_dot.h"
#include "support/ui/qt_printers.h"

namespace tavrelin::ui {
namespace {

TEST(StatusBar, StartsReadingProntoWithAGreenDotAndTakesNewText) {
    StatusBar bar;
    bar.resize(400, 32);
    EXPECT_EQ(bar.findChild<QLabel*>("StatusText")->text(), QStringLiteral("Pronto"));

    // grab() draws the dot without the bar being shown. The pixel at (8, 8) lies on the dot, and
    // the corner at (0, 0) shows the background around it.
    const QImage dot = bar.findChild<StatusDot*>("StatusDot")->grab().toImage();
    EXPECT_EQ(dot.pixelColor(8, 8).name(), QStringLiteral("#5f8f2f"));
    EXPECT_EQ(dot.pixelColor(0, 0).name(), QStringLiteral("#f2eadb"));

    bar.set_text(QStringLiteral("Módulo ativo: Aves"));
    EXPECT_EQ(bar.text(), QStringLiteral("Módulo ativo: Aves"));
}

TEST(ModuleHost, ShowsOneViewAtATimeAndKeepsTheOthersBuilt) {
    ModuleHost host;
    host.resize(300, 200);
    // The host's own show(QWidget*) hides the inherited show(), so the base class has to be named
    // to put the host itself on screen. Views inside a hidden host would not count as visible.
    host.QWidget::show();
    auto* first = new QWidget;
    auto* second = new QWidget;
    auto* field = new QLabel(QStringLiteral("estado"), first);

    EXPECT_EQ(host.current(), nullptr);
    host.show(first);
    host.show(second);
    EXPECT_EQ(host.current(), second);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->size(), host.size());
    // The test gives the view no style class, so this one comes from the host.
    EXPECT_EQ(styles::style_class(second), QStringLiteral("TFrame"));

    host.show(second);  // already current: stays shown
    EXPECT_TRUE(second->isVisible());

    host.show(first);  // the hidden view comes back as it was
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("estado"));
}

}  // namespace
}  // namespace tavrelin::ui
