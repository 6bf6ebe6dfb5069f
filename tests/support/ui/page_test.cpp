/*
 * Sets up what a page test runs against: a context in the temporary data folder, a builder of data
 * over it, then either the bare frame or the main window on that same context. In the frame, a
 * page gets the host and status line kept in raw pointers that the frame owns; in the window,
 * pages are reached by key. Opening the window or showing one of its pages ends with settle(), so
 * the test reads the state after queued work has run.
 */
#include "support/ui/page_test.h"

#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <variant>

#include "core/event_bus.h"
#include "launcher/composition_root.h"
#include "modules/page_catalog.h"
#include "shared/ui/program_exit.h"
#include "support/ui/shell_support.h"

namespace tavrelin::testing {

void PageTest::SetUp() {
    UiTest::SetUp();
    launcher::ensure_directories(dir_.paths(), false, {});
    context_ = launcher::build_context(dir_.paths());
    data_ = std::make_unique<TestData>(*context_);
    env_ = cloud::CloudEnv{dir_.paths(), keys_.path() / "Tavrelin", std::chrono::milliseconds(2000)};
}

void PageTest::TearDown() {
    // The exit hook holds a pointer to this fixture, so a test that installed it must take it out
    // before the fixture goes.
    if (counting_exits_) ui::set_exit_without_close_sequence({});
    // The window goes while the context and data folder still exist. A frame still open falls with
    // the members, before context_, which is declared ahead of it.
    window_.reset();
    UiTest::TearDown();
}

QWidget& PageTest::open_frame(QSize size) {
    // An open frame keeps its size: after open_frame(QSize(800, 600)), the open_frame() inside
    // make_page() leaves it at 800 x 600.
    if (frame_) return *frame_;
    frame_ = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(frame_.get());
    host_ = new ui::ModuleHost(frame_.get());
    status_ = new ui::StatusBar(frame_.get());
    column->addWidget(host_, 1);
    column->addWidget(status_);
    frame_->resize(size);
    frame_->show();
    return *frame_;
}

void PageTest::close_frame() {
    // Deleting the frame deletes its child widgets, so the pointers to them are cleared too; a
    // stale spare_ would make spare_page() show a deleted page.
    frame_.reset();
    host_ = nullptr;
    status_ = nullptr;
    spare_ = nullptr;
}

ui::PageView& PageTest::spare_page() {
    open_frame();
    if (!spare_) spare_ = new ui::PageView(host_, *context_);
    host_->show(spare_);
    return *spare_;
}

void PageTest::open_window() {
    window_ = std::make_unique<ui::MainWindow>(*context_, modules::default_page_catalog());
    // The event loop runs until a page is current; qWaitFor gives up after its default five
    // seconds, which fails the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->current_module_key().has_value(); }));
    QTest::qWait(100);
    settle();
}

void PageTest::open_window_on_species(const std::string& name) {
    // Created before the window, so the species is there when the window builds its tabs.
    species_ = data().current_species(name);
    open_window();
    window_->tab_bar()->setCurrentIndex(1);  // the first species' tab
    settle();
    ASSERT_EQ(context_->current_collection_id, species_);
}

void PageTest::add_two_species() {
    species_ = data().current_species("Canários");
    other_species_ = data().species("Periquitos");
}

void PageTest::add_first_pair() {
    male_ = data().bird("M-1", "M", "Rei");
    female_ = data().bird("F-1", "F");
    pair_id_ = data().pair(male_, female_);
}

void PageTest::show(const std::string& page_key) {
    window_->show_module(page_key);
    settle();
}

void PageTest::click(const QWidget& in, const char* name) {
    auto* b = in.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

void PageTest::count_exits() {
    counting_exits_ = true;
    ui::set_exit_without_close_sequence([this] { ++exits_; });
}

// The window's line wins even if a frame is open too. With neither open status_ is null, so open
// one first.
QString PageTest::status() const { return window_ ? window_->statusbar()->text() : status_->text(); }

void PageTest::record_events(const std::vector<std::string>& names) {
    for (const auto& name : names)
        context_->event_bus->subscribe(name, [this, name](const EventArg& arg) {
            // The id 7 gives "name:7"; an argument that is neither a string nor a 64-bit integer
            // leaves just "name:".
            std::string text;
            if (const auto* s = std::get_if<std::string>(&arg)) text = *s;
            if (const auto* id = std::get_if<std::int64_t>(&arg)) text = std::to_string(*id);
            emitted_.push_back(name + ":" + text);
        });
}

std::vector<QString> PageTest::boxes() const {
    std::vector<QString> out;
    // Save choosers stay in the list, with the proposed path as their text.
    for (const auto& c : prompter_->calls())
        if (c.kind != ScriptedPrompter::Kind::Text && c.kind != ScriptedPrompter::Kind::OpenFile)
            out.push_back(c.title + " | " + c.text);
    return out;
}

}  // namespace tavrelin::testing
