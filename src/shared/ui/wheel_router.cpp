/*
 * Scrolls areas from an event filter on the application instead of letting widgets handle the
 * wheel themselves. Callers register a scroll area with the widgets that should drive it; a wheel
 * event is then gathered into line steps, matched to a target and applied to that target's scroll
 * bar. Targets and hotspots are held weakly, and hash entries go when their key object is
 * destroyed, because dialogs come and go while the router stays.
 */
#include "shared/ui/wheel_router.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

namespace tavrelin::ui {

namespace {

constexpr int MAX_VERTICAL_STEPS = 4;

bool g_installed = false;

// An area whose vertical bar is switched off is no target, so the search in choose_target goes on
// to the area around it.
QAbstractScrollArea* vertical_scroller(QWidget* w) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) return nullptr;
    return area;
}

void scroll_by(QScrollBar* bar, int steps) {
    if (!bar || steps == 0) return;
    bar->setValue(bar->value() + steps * bar->singleStep());
}

}  // namespace

WheelRouter::WheelRouter() { setObjectName(QStringLiteral("WheelRouter")); }

// The application object must exist before the first call: the static is built once, and later
// calls do not install the filter. The application becomes the router's parent and owns it.
WheelRouter& WheelRouter::instance() {
    static WheelRouter* router = [] {
        auto* r = new WheelRouter();
        if (QCoreApplication::instance()) {
            r->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(r);
            g_installed = true;
        }
        return r;
    }();
    return *router;
}

bool WheelRouter::installed() { return g_installed; }

// Registering a target again replaces its earlier entry and moves it to the end, where the
// backward searches find it first. Widgets added inside a hotspot later still match, as
// choose_target also tests isAncestorOf.
void WheelRouter::register_target(QAbstractScrollArea* target, const QList<QWidget*>& hotspots,
                                  QAbstractScrollArea* horizontal_target) {
    if (!target) return;
    // Dialogs opened and closed many times must not leave their dead registrations behind.
    std::erase_if(registrations_, [&](const Registration& r) { return r.target.isNull() || r.target == target; });

    Registration reg;
    reg.target = target;
    reg.horizontal_target = horizontal_target;
    QSet<QWidget*> seen;
    auto take = [&](QWidget* w) {
        if (w && !seen.contains(w)) {
            seen.insert(w);
            reg.hotspots.append(w);
        }
    };
    const QList<QWidget*> roots = hotspots.isEmpty() ? QList<QWidget*>{target} : hotspots;
    for (QWidget* root : roots) {
        take(root);
        if (root)
            for (QWidget* child : root->findChildren<QWidget*>()) take(child);
    }
    registrations_.push_back(std::move(reg));
    set_last_target(target->window(), target);
}

// The connection is made only at a window's first entry, so there is one per entry. The entry must
// go with the window because its key is a raw pointer, and a later window may get the same
// address.
void WheelRouter::set_last_target(QWidget* window, QAbstractScrollArea* target) {
    if (!window) return;
    if (!last_targets_.contains(window))
        connect(window, &QObject::destroyed, this, [this, window] { last_targets_.remove(window); });
    last_targets_[window] = target;
}

QAbstractScrollArea* WheelRouter::last_target(QWidget* window) const {
    const auto it = last_targets_.constFind(window);
    return it == last_targets_.constEnd() ? nullptr : it->data();
}

// The first two rules and the last record their result, so that the third can repeat it when the
// pointer is over a part of the window that belongs to no area.
QAbstractScrollArea* WheelRouter::choose_target(QWidget* under, QWidget* window) {
    // 1. The nearest scrollable area enclosing the pointer, registered or not.
    for (QWidget* w = under; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (auto* area = vertical_scroller(w)) {
            set_last_target(window, area);
            return area;
        }
    }
    // 2. The newest registration of this window with a hotspot under the pointer.
    if (under) {
        for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
            QAbstractScrollArea* target = it->target.data();
            if (!target || target->window() != window) continue;
            for (const QPointer<QWidget>& h : it->hotspots) {
                if (h && (h == under || h->isAncestorOf(under))) {
                    set_last_target(window, target);
                    return target;
                }
            }
        }
    }
    // 3. The window's last target.
    if (QAbstractScrollArea* last = last_target(window)) return last;
    // 4. The window's newest registration that still exists.
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
        QAbstractScrollArea* target = it->target.data();
        if (target && target->window() == window) {
            set_last_target(window, target);
            return target;
        }
    }
    return nullptr;
}

// Falls back to the target itself when it is unregistered, has no horizontal partner or that
// partner has been destroyed.
QAbstractScrollArea* WheelRouter::horizontal_target_of(QAbstractScrollArea* target) const {
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it)
        if (it->target == target) return it->horizontal_target ? it->horizontal_target.data() : target;
    return target;
}

// Each receiver gathers its own remainder, so a part step over one widget does not count for
// another. The reference holds only until the hash changes; eventFilter uses it at once.
WheelAccumulator& WheelRouter::accumulator_for(QObject* receiver) {
    if (!accumulators_.contains(receiver))
        connect(receiver, &QObject::destroyed, this, [this, receiver] { accumulators_.remove(receiver); });
    return accumulators_[receiver];
}

// Returns true for every wheel event that reaches a widget, even when nothing scrolls, so the
// widget's own wheel handling, such as a spin box changing its value, does not run.
bool WheelRouter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    // The window system hands the event to a QWindow first; it is routed once it reaches a widget.
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver) return false;

    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint delta = wheel->angleDelta();
    const bool sideways = (wheel->modifiers() & Qt::ShiftModifier) || (delta.y() == 0 && delta.x() != 0);
    const int amount = delta.y() != 0 ? delta.y() : delta.x();

    const int steps = accumulator_for(receiver).add(amount);
    if (steps == 0) return true;

    QWidget* under = QApplication::widgetAt(wheel->globalPosition().toPoint());
    QWidget* window = (under ? under : receiver)->window();
    QAbstractScrollArea* target = choose_target(under, window);
    if (!target) return true;

    if (sideways) {
        QAbstractScrollArea* h = horizontal_target_of(target);
        scroll_by(h ? h->horizontalScrollBar() : nullptr, steps);
        return true;
    }
    // One event of 720 gives -6 steps, held here to -4; the sideways steps above are not held.
    const int held = std::clamp(steps, -MAX_VERTICAL_STEPS, MAX_VERTICAL_STEPS);
    QScrollBar* bar = target->verticalScrollBar();
    // At the top or the bottom the wheel does nothing: it is not passed to an enclosing area.
    if ((held < 0 && bar->value() <= bar->minimum()) || (held > 0 && bar->value() >= bar->maximum())) return true;
    scroll_by(bar, held);
    return true;
}

void bind_mousewheel(QAbstractScrollArea* target, const QList<QWidget*>& hotspots,
                     QAbstractScrollArea* horizontal_target) {
    if (!target) return;
    WheelRouter::instance().register_target(target, hotspots, horizontal_target);
}

void bind_mousewheel_recursive(QAbstractScrollArea* target, QWidget* container,
                               QAbstractScrollArea* horizontal_target) {
    bind_mousewheel(target, container ? QList<QWidget*>{container} : QList<QWidget*>{}, horizontal_target);
}

}  // namespace tavrelin::ui
