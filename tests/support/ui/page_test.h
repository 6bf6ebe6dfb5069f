#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud/cloud_config.h"
#include "core/app_context.h"
#include "shared/ui/module_host.h"
#include "shared/ui/page.h"
#include "shared/ui/status_bar.h"
#include "shell/main_window.h"
#include "support/test_data.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {

// How boxes() writes the title of an information and of an error box.
inline const QString INFO = QStringLiteral("ℹ️ Informação — ");
inline const QString ERROR_BOX = QStringLiteral("❌ Erro — ");

// A page under test: the composition root's context over a temporary data folder, the clock
// frozen, message boxes answered by a script and a builder of data. A page is built either in a
// bare frame laid out as the main window holds its pages (the module host over the status line),
// or inside the real main window.
class PageTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The frame, shown at `size`; opened once.
    QWidget& open_frame(QSize size = QSize(1400, 900));
    // The frame closed with the pages in it, so the next one starts afresh.
    void close_frame();
    // An empty page shown in the frame, so a page under test can be hidden and shown again.
    ui::PageView& spare_page();

    // The page's view and controller built in the frame as the shell builds them, the view shown.
    template <class V, class C>
    std::pair<V*, std::unique_ptr<C>> make_page(bool shown = true) {
        open_frame();
        auto* view = new V(host_, *context_);
        auto controller = std::make_unique<C>(*view, *context_, *status_);
        if (shown) host_->show(view);
        return {view, std::move(controller)};
    }

    // The real main window over the program's pages, up and settled.
    void open_window();
    // The species `name` created and chosen on its tab in the main window.
    void open_window_on_species(const std::string& name = "Canários");
    // Shows a page of the main window by key.
    void show(const std::string& page_key);
    template <class C>
    C& page(const std::string& page_key) const {
        return dynamic_cast<C&>(*window_->page_controller(page_key));
    }
    template <class V>
    V& page_view(const std::string& page_key) const {
        return dynamic_cast<V&>(window_->page_controller(page_key)->view());
    }
    // "Canários" (current, species_) and "Periquitos" (other_species_).
    void add_two_species();
    // The male "Rei" (M-1) and an unnamed female (F-1) in an active pair: male_, female_, pair_id_.
    void add_first_pair();

    // Clicks the button of that object name inside `in`.
    void click(const QWidget& in, const char* name);
    // From now on, the program's exit after a restore only adds to exits_.
    void count_exits();

    // The status line of the main window, or of the frame.
    QString status() const;
    template <class T>
    T* find(const QWidget& in, const char* name) const {
        return in.findChild<T*>(QString::fromLatin1(name));
    }

    // Every event of these names, as "name:argument" in the order emitted, into `emitted_`.
    void record_events(const std::vector<std::string>& names);
    // The message boxes shown, as "title | text".
    std::vector<QString> boxes() const;

    TestData& data() { return *data_; }

    ScopedPrompter prompter_;
    FrozenClock clock_{"2026-03-15 10:30:00"};
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<TestData> data_;
    std::int64_t species_ = 0, other_species_ = 0;
    std::int64_t male_ = 0, female_ = 0, pair_id_ = 0;
    std::unique_ptr<QWidget> frame_;
    ui::ModuleHost* host_ = nullptr;
    ui::StatusBar* status_ = nullptr;
    std::unique_ptr<ui::MainWindow> window_;
    std::vector<std::string> emitted_;
    // The cloud's files in the data folder, with a key folder of its own.
    TempDir keys_;
    cloud::CloudEnv env_;
    int exits_ = 0;

private:
    ui::PageView* spare_ = nullptr;
    bool counting_exits_ = false;
};

}  // namespace tavrelin::testing
