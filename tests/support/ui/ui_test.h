#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>

#include "shared/ui/window_state_store.h"
#include "support/test_support.h"
#include "support/ui/qt_printers.h"

namespace tavrelin::testing {

// A widget test: its own data folder for the window-state file, and no window left open after it.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override { ui::set_window_state_file(state_file()); }
    // Runs after the derived fixture's own windows are gone: whatever is left was opened by the
    // code under test.
    ~UiTest() override {
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::filesystem::path state_file() const { return dir_.paths().data_dir() / "window_state.json"; }

    TempDir dir_;
};

}  // namespace tavrelin::testing
