/*
 * Restores a window from its stored entry and then saves it as it changes. attach_window_state
 * ties the steps together: it removes an earlier watcher, restores and shows the window, then
 * installs a new watcher as an event filter, which calls save_window_state on the window's events.
 * Saving and restoring share the entry's form, a state word and an optional geometry text, so a
 * change to one side needs the other.
 */
#include "shared/ui/window_state_watcher.h"

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

#include "shared/ui/window_fit.h"
#include "shared/ui/window_geometry.h"
#include "shared/ui/window_state_store.h"

namespace tavrelin::ui {

using nlohmann::ordered_json;

// The window is the parent and deletes the watcher, so a raw window_ is enough.
WindowStateWatcher::WindowStateWatcher(QWidget* window, std::string key, std::function<void()> close_action)
    : QObject(window), window_(window), key_(std::move(key)), close_action_(std::move(close_action)) {
    setObjectName(QStringLiteral("WindowStateWatcher"));
}

bool WindowStateWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::Show:
            save_window_state(window_, key_);
            return false;
        case QEvent::Close: {
            // A close started by the close action itself goes through untouched.
            if (closing_) return false;
            save_window_state(window_, key_);
            if (!close_action_) return false;
            // Ignoring the event and returning true keeps the window open; the action decides
            // whether it closes, and its own close() comes back here with closing_ set.
            event->ignore();
            // The action may delete the window and, with it, this watcher. The weak pointer tells
            // so afterwards, and the copied action outlives the member it came from.
            QPointer<WindowStateWatcher> self(this);
            closing_ = true;
            const auto action = close_action_;
            action();
            if (self) closing_ = false;
            return true;
        }
        default:
            return false;
    }
}

QString window_state_word(const QWidget* window) {
    if (!window) return QStringLiteral("normal");
    const Qt::WindowStates s = window->windowState();
    if (s & Qt::WindowMinimized) return QStringLiteral("iconic");
    if (!window->isVisible()) return QStringLiteral("withdrawn");
    if (s & Qt::WindowMaximized) return QStringLiteral("zoomed");
    return QStringLiteral("normal");
}

void save_window_state(QWidget* window, const std::string& key) {
    if (!window) return;
    const std::string state = window_state_word(window).toStdString();
    ordered_json entry = ordered_json::object();
    entry["state"] = state;
    // A maximised size would come back as the normal size, so it is left out. The entry is
    // replaced whole, so an earlier geometry goes too and the next restore starts from the default
    // size, if one is given.
    if (state != "zoomed") {
        const WindowGeometry g{window->width(), window->height(), window->x(), window->y(), true};
        entry["geometry"] = g.to_text();
    }
    WindowStateStore(window_state_file()).store(key, entry);
}

void restore_window_state(QWidget* window, const std::string& key, std::optional<QSize> default_size,
                          bool maximise_when_unstored) {
    if (!window) return;
    const ordered_json entry = WindowStateStore(window_state_file()).entry(key);

    std::string geometry;
    if (const auto it = entry.find("geometry"); it != entry.end() && it->is_string()) geometry = it->get<std::string>();
    if (!geometry.empty()) {
        // A geometry the platform cannot take is skipped; the state is still applied.
        if (const auto g = WindowGeometry::parse(geometry)) {
            window->resize(g->width, g->height);
            if (g->has_position) window->move(g->x, g->y);
        }
    } else if (default_size && default_size->isValid()) {
        window->resize(*default_size);
    }
    // The remembered or default size gives way where the screen is smaller.
    fit_to_screen(window);

    std::string state;
    if (const auto it = entry.find("state"); it != entry.end() && it->is_string()) state = it->get<std::string>();
    // An entry with the state iconic or withdrawn opens in the normal state, so a window does not
    // come back minimised or hidden.
    if (state == "zoomed" || (entry.empty() && maximise_when_unstored))
        window->showMaximized();
    else
        window->showNormal();
}

void attach_window_state(QWidget* window, const std::string& key, std::function<void()> close_action,
                         std::optional<QSize> default_size, bool maximise_when_unstored) {
    if (!window) return;
    for (auto* old : window->findChildren<WindowStateWatcher*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    restore_window_state(window, key, default_size, maximise_when_unstored);
    // Installed after the restore, so events sent while that runs are not saved.
    window->installEventFilter(new WindowStateWatcher(window, key, std::move(close_action)));
}

void attach_window_state(QWidget* window, const WindowKeySpec& spec, std::function<void()> close_action) {
    attach_window_state(window, std::string(spec.key), std::move(close_action),
                        QSize(spec.default_width, spec.default_height), spec.maximised_when_unstored);
}

}  // namespace tavrelin::ui
