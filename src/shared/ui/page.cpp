/*
 * Ties pages to the event bus so that a hidden page puts off its reloading. An event either
 * refreshes the view at once or marks the controller stale, and an event filter on the view
 * catches the next show event and makes up for it. Both paths end in one guarded refresh, which
 * turns an exception into a log entry and a status message.
 */
#include "shared/ui/page.h"

#include <QEvent>
#include <exception>
#include <functional>

#include "assets/styles/theme.h"
#include "core/app_context.h"
#include "core/logger.h"
#include "shared/ui/module_host.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::ui {

PageView::PageView(ModuleHost* host, AppContext& context) : QFrame(host), context_(context) {
    setAttribute(Qt::WA_StyledBackground, true);
    styles::set_style_class(this, styles::FRAME_STYLE);
    // Built pages wait hidden until the host shows them.
    hide();
}

namespace {

// Being a child of the view, it is destroyed with it at the latest. It only observes: returning
// false lets the view handle the event as usual.
class ShowWatch final : public QObject {
public:
    ShowWatch(QWidget* view, std::function<void()> on_show) : QObject(view), on_show_(std::move(on_show)) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Show) on_show_();
        return false;
    }

private:
    std::function<void()> on_show_;
};

}  // namespace

PageController::PageController(PageView& view, AppContext& context, StatusBar& statusbar)
    : view_(view), context_(context), statusbar_(statusbar) {
    show_watch_ = new ShowWatch(&view_, [this] {
        if (stale_) refresh_guarded();
    });
}

// The watch's callback holds `this`, so it must not survive the controller. If the view went
// first, the QPointer is null and the delete does nothing.
PageController::~PageController() {
    // The view may outlive the controller for a moment while the window closes.
    delete show_watch_;
}

void PageController::subscribe(const std::string& event_name, std::function<void(const EventArg&)> handler) {
    // The bus holds only a weak reference to life_, which ends with the controller; a later event
    // then fails to lock it and skips a handler whose `this` may be gone.
    context_.event_bus->subscribe(event_name, [life = std::weak_ptr<const bool>(life_),
                                               handler = std::move(handler)](const EventArg& arg) {
        if (life.lock()) handler(arg);
    });
}

void PageController::subscribe_refresh(const std::string& event_name) {
    subscribe(event_name, [this](const EventArg&) { refresh_when_visible(); });
}

void PageController::refresh_when_visible() {
    // isHidden() looks at the view's own flag and not at its window, so the current page of a
    // window that is not visible still refreshes at once.
    if (view_.isHidden()) {
        stale_ = true;
        return;
    }
    refresh_guarded();
}

bool PageController::refresh_guarded() {
    // Cleared first, so that a mark set while refresh() runs is not lost. It also means that a
    // failed refresh is not repeated when the page is next shown.
    stale_ = false;
    try {
        refresh();
        return true;
    } catch (const std::exception& e) {
        logging::get("ui.page")->error("Falha ao atualizar a página {}: {}", view_.objectName().toStdString(), e.what());
    } catch (...) {
        logging::get("ui.page")->error("Falha ao atualizar a página {}", view_.objectName().toStdString());
    }
    statusbar_.set_text(QString::fromUtf8(REFRESH_FAILED_TEXT));
    return false;
}

}  // namespace tavrelin::ui
