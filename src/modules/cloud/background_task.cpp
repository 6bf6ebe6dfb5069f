/*
 * Passes a worker's outcome through a shared slot that a timer on the owner's thread polls, so
 * `done` never runs on the worker.
 */
#include "modules/cloud/background_task.h"

#include <QPointer>
#include <QTimer>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shared/ui/callback_errors.h"

namespace tavrelin::ui {

namespace {
// The queue between the two threads: it carries exactly one item.
struct Slot {
    std::mutex mutex;
    std::optional<TaskOutcome> item;
};
}  // namespace

void start_background_task(QObject* owner, std::function<std::any()> task, std::function<void(TaskOutcome)> done) {
    // Held by both the thread and the timer's callback, so the worker can still store its outcome
    // after the owner is destroyed.
    auto slot = std::make_shared<Slot>();
    std::thread([slot, task = std::move(task)] {
        TaskOutcome outcome;
        // An exception leaving a thread's function would terminate the process.
        try {
            outcome.value = task();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        const std::lock_guard lock(slot->mutex);
        slot->item = std::move(outcome);
    }).detach();

    auto* timer = new QTimer(owner);
    timer->setInterval(TASK_POLL_MS);
    QObject::connect(timer, &QTimer::timeout, owner, [slot, timer, done = std::move(done)] {
        std::optional<TaskOutcome> item;
        {
            const std::lock_guard lock(slot->mutex);
            item.swap(slot->item);
        }
        if (!item) return;
        // Stopped before `done`, which may run an event loop of its own.
        timer->stop();
        timer->deleteLater();
        run_guarded([&] { done(std::move(*item)); });
    });
    timer->start();
}

}  // namespace tavrelin::ui
