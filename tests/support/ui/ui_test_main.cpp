#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "shared/ui/toolkit_language.h"
#include "support/ui/scripted_dialogs.h"
#include "update/update_checker.h"

namespace {

// The offscreen platform's own screen is 800 x 800; the windows are tested on a desktop's
// 1920 x 1080 (the small-screen tests set their own area).
std::filesystem::path desktop_screen_file() {
    const auto file = std::filesystem::temp_directory_path() /
                      ("tavrelin_ui_tests_screen_" + std::to_string(::getpid()) + ".json");
    std::ofstream(file) << R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    // CTest sets the offscreen platform; test discovery at build time runs without it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::filesystem::path screen_file;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        screen_file = desktop_screen_file();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screen_file.string().c_str());
    }
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        tavrelin::ui::install_portuguese_translations(app);
        // No window of the widget tests asks the real update host; the update tests reset this.
        tavrelin::update::mark_offered();
        // Every page dialog is answered by the test that expects it; any other fails its test.
        tavrelin::testing::install_scripted_dialogs();
        result = RUN_ALL_TESTS();
    }
    if (!screen_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(screen_file, ignored);
    }
    return result;
}
