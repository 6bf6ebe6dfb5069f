#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/event_bus.h"

namespace tavrelin {
struct AppContext;
}

namespace tavrelin::ui {

class ModuleHost;
class StatusBar;

// A page's view: a themed frame in the module host. It starts hidden; the host shows it.
class PageView : public QFrame {
    Q_OBJECT
public:
    PageView(ModuleHost* host, AppContext& context);

    AppContext& context() const { return context_; }

private:
    AppContext& context_;
};

// A page's controller: it sets the view's actions, subscribes to events and fills the view. Its
// dialogs run through ui::run_dialog (dialog_runner.h). It lives as long as the main window.
class PageController {
public:
    PageController(PageView& view, AppContext& context, StatusBar& statusbar);
    virtual ~PageController();
    PageController(const PageController&) = delete;
    PageController& operator=(const PageController&) = delete;

    // Fills the view from the services.
    virtual void refresh() {}

    // What a page does when one of its events arrives: the page on show refreshes at once; a
    // hidden page only marks itself stale and refreshes when it is next shown, so it writes
    // nothing to the status line while hidden.
    void refresh_when_visible();
    // refresh(), with a failure logged and told in a short status sentence instead of raised:
    // the save whose event caused it has already been committed. False when it failed.
    bool refresh_guarded();
    bool is_stale() const { return stale_; }

    // Subscribes a handler that runs only while this controller lives: the bus has no
    // unsubscribe and outlives the pages (a closing window, a restore, a test).
    void subscribe(const std::string& event_name, std::function<void(const EventArg&)> handler);
    // Subscribes refresh_when_visible.
    void subscribe_refresh(const std::string& event_name);

    PageView& view() const { return view_; }
    AppContext& context() const { return context_; }
    StatusBar& statusbar() const { return statusbar_; }

private:
    PageView& view_;
    AppContext& context_;
    StatusBar& statusbar_;
    bool stale_ = false;
    std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
    QPointer<QObject> show_watch_;  // child of the view; refreshes a stale page when shown
};

// Written when a refresh after an event fails.
inline constexpr const char* REFRESH_FAILED_TEXT = "Não foi possível atualizar a página. Consulta o registo.";

// The few page operations the shell calls, each implemented by the page that has it.
class SpeciesNameView {
public:
    virtual ~SpeciesNameView() = default;
    // The current species' name, or none on "Geral" and without a species.
    virtual void set_current_collection_name(const std::optional<QString>& name) = 0;
};

class BirthsNavigation {
public:
    virtual ~BirthsNavigation() = default;
    virtual void open_for_pair(std::int64_t pair_id) = 0;
    virtual void open_clutch_by_id(std::int64_t clutch_id) = 0;
};

class BirdsNavigation {
public:
    virtual ~BirdsNavigation() = default;
    virtual void open_details_by_id(std::int64_t bird_id) = 0;
};

// How one page is made: its view with the module host and the context, then its controller with
// the view, the context and the status line.
struct PageFactory {
    std::function<PageView*(ModuleHost* host, AppContext& context)> make_view;
    std::function<std::unique_ptr<PageController>(PageView& view, AppContext& context, StatusBar& statusbar)>
        make_controller;
};

// One factory under each page key.
using PageCatalog = std::unordered_map<std::string, PageFactory>;

// A factory for a view class V(ModuleHost*, AppContext&) and a controller class C(V&, AppContext&, StatusBar&).
template <class V, class C>
PageFactory page_factory() {
    return PageFactory{
        [](ModuleHost* host, AppContext& context) -> PageView* { return new V(host, context); },
        [](PageView& view, AppContext& context, StatusBar& statusbar) -> std::unique_ptr<PageController> {
            return std::make_unique<C>(static_cast<V&>(view), context, statusbar);
        }};
}

}  // namespace tavrelin::ui
