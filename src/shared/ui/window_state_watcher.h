#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "shared/ui/window_keys.h"

class QWidget;

namespace tavrelin::ui {

// Keeps one window's entry in the window-state file current: it stores the state on every move,
// resize and change of state, and on the close button before running the window's close action.
class WindowStateWatcher : public QObject {
    Q_OBJECT
public:
    WindowStateWatcher(QWidget* window, std::string key, std::function<void()> close_action);

    const std::string& key() const { return key_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::string key_;
    std::function<void()> close_action_;
    bool closing_ = false;
};

// "zoomed" (maximised), "iconic" (minimised), "withdrawn" (hidden) or "normal".
QString window_state_word(const QWidget* window);

// Stores the window's state word and, unless maximised, its geometry text under `key`.
void save_window_state(QWidget* window, const std::string& key);
// Applies the stored geometry (else the default size), then maximises when the entry says so or
// when nothing is stored and `maximise_when_unstored`; otherwise shows the window in the normal state.
void restore_window_state(QWidget* window, const std::string& key, std::optional<QSize> default_size = std::nullopt,
                          bool maximise_when_unstored = false);

// Restores the window at once and keeps its entry current from then on. Without a close action
// the close button stores the state and lets the window close.
void attach_window_state(QWidget* window, const std::string& key, std::function<void()> close_action = {},
                         std::optional<QSize> default_size = std::nullopt, bool maximise_when_unstored = false);
// The same with the default size and maximised rule of a known window key.
void attach_window_state(QWidget* window, const WindowKeySpec& spec, std::function<void()> close_action = {});

}  // namespace tavrelin::ui
