/*
 * Prepares a settings page test with a cloud environment inside temporary folders and replaces the
 * program's exit with a counter. SetUp does not open the page; a test calls open_page() once its
 * data is in place, and click() needs the view made there.
 */
#pragma once

#include <QPushButton>
#include <QTest>
#include <memory>
#include <tuple>

#include "cloud/cloud_config.h"
#include "modules/settings/settings_controller.h"
#include "modules/settings/settings_view.h"
#include "services/collection_service.h"
#include "shared/ui/program_exit.h"
#include "support/ui/page_test.h"

namespace tavrelin::testing {

// inline gives the including sources one shared object instead of a copy in each.
inline const QString INFO = QStringLiteral("ℹ️ Informação — ");
inline const QString ERROR_BOX = QStringLiteral("❌ Erro — ");

// The settings page over a species "Canários" (current), its cloud files in the data folder and a
// key folder of its own; the exit after a restore only counted.
class SettingsFixture : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        open_frame();
        env_ = cloud::CloudEnv{dir_.paths(), keys_.path() / "Tavrelin", std::chrono::milliseconds(2000)};
        canaries_ = data().species("Canários");
        ui::set_exit_without_close_sequence([this] { ++exits_; });
    }
    void TearDown() override {
        // The handler captures this and is registered outside the fixture, so it is cleared before
        // the object goes away. Otherwise a later exit would call into a destroyed test.
        ui::set_exit_without_close_sequence({});
        PageTest::TearDown();
    }

    void open_page() {
        std::tie(view_, controller_) = make_page<modules::SettingsView, modules::SettingsController>();
        controller_->set_cloud_env(env_);
        controller_->refresh_cloud_info();
    }

    void click(const char* name) {
        auto* b = view_->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    TempDir keys_;
    cloud::CloudEnv env_;
    std::int64_t canaries_ = 0;
    modules::SettingsView* view_ = nullptr;
    std::unique_ptr<modules::SettingsController> controller_;
    int exits_ = 0;
};

}  // namespace tavrelin::testing
