#include "shared/ui/dialog_shortcut_filter.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace tavrelin::ui {

namespace {
bool focus_in_combo_box(QWidget* window) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window) focus = window->focusWidget();
    for (QWidget* w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (qobject_cast<QComboBox*>(w)) return true;
    return false;
}
}  // namespace

DialogShortcutFilter::DialogShortcutFilter(QWidget* window, std::function<void()> on_save,
                                           std::function<void()> on_cancel)
    : QObject(window), window_(window), on_save_(std::move(on_save)), on_cancel_(std::move(on_cancel)) {
    setObjectName(QStringLiteral("DialogShortcutFilter"));
}

void DialogShortcutFilter::run(const std::function<void()>& action) {
    QPointer<DialogShortcutFilter> self(this);
    running_ = true;
    const auto copy = action;
    copy();
    if (self) running_ = false;
}

bool DialogShortcutFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    if (event->type() == QEvent::Close && on_cancel_) {
        // The close button is the cancel button; a close that cancel itself starts goes through.
        if (running_) return false;
        event->ignore();
        run(on_cancel_);
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    // Filtering the window sees a key only after the focused field has had it and let it pass,
    // so a field's own handling of Return comes first.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && on_cancel_) {
        run(on_cancel_);
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && on_save_) {
        if (!focus_in_combo_box(window_)) run(on_save_);
        // Consumed either way, so a dialog's default button never fires as well.
        return true;
    }
    return false;
}

}  // namespace tavrelin::ui
