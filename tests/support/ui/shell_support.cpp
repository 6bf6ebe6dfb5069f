/*
 * Reads the main window's sidebar as a user sees it, and supplies pages that log what the shell
 * does to them. recording_pages() gives a pair of factories for each page key; the views and
 * controllers they build append to one shared PageJournal, so its entries keep their order across
 * pages. A test builds the window over that catalog, acts, calls settle() and compares the
 * entries.
 */
#include "support/ui/shell_support.h"

#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <algorithm>

#include "core/app_context.h"
#include "core/events.h"
#include "shell/main_window.h"
#include "shared/ui/page_keys.h"

namespace tavrelin::testing {

void settle() {
    // Handling one event may post another, so a single round could stop halfway through a chain.
    // The fixed count also ends the loop when a timer keeps starting again; a timer with a real
    // delay is not waited for.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Null when no button carries that key; visible_sidebar_keys() relies on this to pass over such
// pages.
QPushButton* sidebar_button(const ui::MainWindow& window, const std::string& key) {
    return window.findChild<QPushButton*>(QStringLiteral("SidebarButton_") + QString::fromStdString(key));
}

std::vector<std::string> visible_sidebar_keys(const ui::MainWindow& window) {
    std::vector<std::pair<int, std::string>> shown;
    for (const auto& page : ui::PAGES) {
        QPushButton* b = sidebar_button(window, std::string(page.key));
        // isVisible() is also false while a parent is hidden, so the window itself must be shown.
        // Heights are mapped to the window because buttons in different containers have different
        // origins.
        if (b && b->isVisible()) shown.emplace_back(b->mapTo(&window, QPoint(0, 0)).y(), std::string(page.key));
    }
    // Sorted by height, then by key: (40, "b"), (10, "c"), (40, "a") gives c, a, b.
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> keys;
    for (auto& [y, key] : shown) keys.push_back(key);
    return keys;
}

QString button_colour(QPushButton* button) { return button->grab().toImage().pixelColor(4, 4).name(); }

std::vector<std::string> PageJournal::starting_with(const std::string& prefix) const {
    std::vector<std::string> out;
    // A search back from position 0 can match only at the start, so "view:" does not find
    // "preview:x". An empty prefix takes every entry.
    for (const auto& e : entries)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

namespace {

// "none" stands for a view outside a main window as well as for a window with no current page.
std::string shown_key(const QWidget& view) {
    auto* window = qobject_cast<ui::MainWindow*>(view.window());
    return window && window->current_module_key() ? *window->current_module_key() : "none";
}

class RecordingView : public ui::PageView, public ui::SpeciesNameView {
public:
    RecordingView(ui::ModuleHost* host, AppContext& context, std::string key, std::shared_ptr<PageJournal> journal)
        : PageView(host, context), key_(std::move(key)), journal_(std::move(journal)) {
        setObjectName(QString::fromStdString("RecordingView_" + key_));
        journal_->entries.push_back("view:" + key_);
    }
    void set_current_collection_name(const std::optional<QString>& name) override {
        journal_->entries.push_back("species_name:" + (name ? name->toStdString() : std::string("none")));
    }

private:
    std::string key_;
    std::shared_ptr<PageJournal> journal_;
};

// Every page's controller accepts both kinds of navigation call whatever its key. The entries for
// these calls name the page shown, not the controller that was called.
class RecordingController : public ui::PageController, public ui::BirthsNavigation, public ui::BirdsNavigation {
public:
    RecordingController(ui::PageView& view, AppContext& context, ui::StatusBar& statusbar, std::string key,
                        std::shared_ptr<PageJournal> journal)
        : PageController(view, context, statusbar), key_(std::move(key)), journal_(std::move(journal)) {
        journal_->entries.push_back("controller:" + key_);
        // The handlers capture neither the controller nor a strong hold on the journal, since the
        // bus may outlive the page. Once the view is deleted or the journal gone, an event writes
        // nothing.
        std::weak_ptr<PageJournal> weak = journal_;
        QPointer<ui::PageView> v(&view);
        const std::string key_copy = key_;
        context.event_bus->subscribe(events::COLLECTION_CHANGED, [weak, v, key_copy](const EventArg&) {
            auto j = weak.lock();
            if (!j || !v) return;
            auto* window = qobject_cast<ui::MainWindow*>(v->window());
            j->entries.push_back("collection_changed:" + key_copy + ":" +
                                 (window ? window->title_text().toStdString() : std::string()));
        });
        context.event_bus->subscribe(events::OPEN_BIRTHS_FOR_PAIR, [weak, v, key_copy](const EventArg&) {
            auto j = weak.lock();
            if (j && v) j->entries.push_back("event:" + key_copy + ":open_births_for_pair:" + shown_key(*v));
        });
    }
    void open_for_pair(std::int64_t id) override { note("open_for_pair", id); }
    void open_clutch_by_id(std::int64_t id) override { note("open_clutch_by_id", id); }
    void open_details_by_id(std::int64_t id) override { note("open_details_by_id", id); }

private:
    // For the id 7 with no main window around the view, open_for_pair writes
    // "open_for_pair:7:none".
    void note(const char* what, std::int64_t id) {
        journal_->entries.push_back(std::string(what) + ":" + std::to_string(id) + ":" + shown_key(view()));
    }
    std::string key_;
    std::shared_ptr<PageJournal> journal_;
};

}  // namespace

ui::PageCatalog recording_pages(std::shared_ptr<PageJournal> journal) {
    ui::PageCatalog catalog;
    for (const auto& page : ui::PAGES) {
        const std::string key(page.key);
        // Both lambdas copy the key and share the journal, so the catalog stays usable after this
        // call and keeps the journal alive.
        catalog[key] = ui::PageFactory{
            [key, journal](ui::ModuleHost* host, AppContext& context) -> ui::PageView* {
                return new RecordingView(host, context, key, journal);
            },
            [key, journal](ui::PageView& view, AppContext& context,
                           ui::StatusBar& statusbar) -> std::unique_ptr<ui::PageController> {
                return std::make_unique<RecordingController>(view, context, statusbar, key, journal);
            }};
    }
    return catalog;
}

}  // namespace tavrelin::testing
