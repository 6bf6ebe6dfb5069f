#include <gtest/gtest.h>

#include <QApplication>

#include "shared/ui/toolkit_language.h"
#include "update/update_checker.h"

int main(int argc, char** argv) {
    // CTest sets the offscreen platform; test discovery at build time runs without it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tavrelin::ui::install_portuguese_translations(app);
    // No window of the widget tests asks the real update host; the update tests reset this.
    tavrelin::update::mark_offered();
    return RUN_ALL_TESTS();
}
