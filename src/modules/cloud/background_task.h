#pragma once

#include <QObject>
#include <any>
#include <exception>
#include <functional>

namespace tavrelin::ui {

// What a worker hands back: the task's value, or its failure.
struct TaskOutcome {
    std::any value;
    std::exception_ptr error;
};

// How often the window's thread looks for the worker's item.
inline constexpr int TASK_POLL_MS = 120;

// Runs `task` on a detached worker thread (it never keeps the process alive) and hands its one
// outcome to `done` on `owner`'s thread, through the event loop. The task must not touch a widget.
// When `owner` is destroyed first, the outcome is dropped.
void start_background_task(QObject* owner, std::function<std::any()> task, std::function<void(TaskOutcome)> done);

}  // namespace tavrelin::ui
