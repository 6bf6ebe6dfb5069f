#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <vector>

#include "shared/ui/wheel_accumulator.h"

class QAbstractScrollArea;
class QWidget;

namespace tavrelin::ui {

// The program's one wheel router: an application-wide filter that takes every wheel event,
// turns it into at most four line steps and scrolls the area under the pointer (or the area
// registered for the widget under it) without ever passing the wheel on to an enclosing area.
class WheelRouter : public QObject {
    Q_OBJECT
public:
    // The router, installed on the application at the first call.
    static WheelRouter& instance();
    static bool installed();

    void register_target(QAbstractScrollArea* target, const QList<QWidget*>& hotspots,
                         QAbstractScrollArea* horizontal_target);

    // The area a wheel over `under` scrolls in `window` (nullptr when none); it becomes the
    // window's last target.
    QAbstractScrollArea* choose_target(QWidget* under, QWidget* window);
    QAbstractScrollArea* last_target(QWidget* window) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WheelRouter();

    struct Registration {
        QPointer<QAbstractScrollArea> target;
        QList<QPointer<QWidget>> hotspots;
        QPointer<QAbstractScrollArea> horizontal_target;
    };

    void set_last_target(QWidget* window, QAbstractScrollArea* target);
    WheelAccumulator& accumulator_for(QObject* receiver);
    QAbstractScrollArea* horizontal_target_of(QAbstractScrollArea* target) const;

    std::vector<Registration> registrations_;  // every window's, in the order made
    QHash<QWidget*, QPointer<QAbstractScrollArea>> last_targets_;
    QHash<QObject*, WheelAccumulator> accumulators_;
};

// Registers a scrollable widget with the router; without hotspots the target is its own.
// Each hotspot counts with every widget inside it at the time of the call.
void bind_mousewheel(QAbstractScrollArea* target, const QList<QWidget*>& hotspots = {},
                     QAbstractScrollArea* horizontal_target = nullptr);
// The same with one container as the only hotspot.
void bind_mousewheel_recursive(QAbstractScrollArea* target, QWidget* container,
                               QAbstractScrollArea* horizontal_target = nullptr);

}  // namespace tavrelin::ui
