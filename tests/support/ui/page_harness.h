#pragma once

#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_context.h"
#include "core/event_bus.h"
#include "launcher/composition_root.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"
#include "support/ui/scripted_prompter.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {

// One real page over the composition root's context in a temporary data folder, hosted in a
// bare window with a module host and a status line, its message boxes answered by a script.
class PageHarness : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        launcher::ensure_directories(dir_.paths(), false, {});
        context_ = launcher::build_context(dir_.paths());
        auto* layout = new QVBoxLayout(&window_);
        host_ = new ui::ModuleHost(&window_);
        status_ = new ui::StatusBar(&window_);
        layout->addWidget(host_, 1);
        layout->addWidget(status_);
        window_.resize(1400, 900);
        window_.show();
    }

    // The page's view and controller, built as the shell builds them, the view shown.
    template <class V, class C>
    std::pair<V*, std::unique_ptr<C>> make_page(bool shown = true) {
        auto* view = new V(host_, *context_);
        auto controller = std::make_unique<C>(*view, *context_, *status_);
        if (shown) host_->show(view);
        return {view, std::move(controller)};
    }

    // Every event of these names, as "name:argument" in the order emitted.
    void record_events(const std::vector<std::string>& names) {
        for (const auto& name : names)
            context_->event_bus->subscribe(name, [this, name](const EventArg& arg) {
                std::string text;
                if (const auto* s = std::get_if<std::string>(&arg)) text = *s;
                if (const auto* id = std::get_if<std::int64_t>(&arg)) text = std::to_string(*id);
                emitted_.push_back(name + ":" + text);
            });
    }

    QString status() const { return status_->text(); }

    ScopedPrompter prompter_;
    FrozenClock clock_{"2026-03-15 10:30:00"};
    std::unique_ptr<AppContext> context_;
    QWidget window_;
    ui::ModuleHost* host_ = nullptr;
    ui::StatusBar* status_ = nullptr;
    std::vector<std::string> emitted_;
};

}  // namespace tavrelin::testing
