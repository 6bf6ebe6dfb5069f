/*
 * Runs posted jobs one at a time on a single worker thread. The public calls and the worker loop
 * share the queue and its flags under one mutex, and one condition variable signals both new work
 * and finished work.
 */
#include "core/background_queue.h"

namespace tavrelin {

BackgroundQueue::~BackgroundQueue() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return jobs_.empty() && !running_job_; });
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void BackgroundQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Started with the first job: most runs never post one.
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void BackgroundQueue::wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !running_job_; });
}

bool BackgroundQueue::idle() {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && !running_job_;
}

void BackgroundQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Queued jobs win over stopping_: the loop ends only once nothing is left.
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        running_job_ = true;
        lock.unlock();
        try {
            job();
        } catch (...) {
        }
        // Destroys what the job captured outside the lock and before running_job_ clears, so a
        // waiter wakes after those captures are gone.
        job = nullptr;
        lock.lock();
        running_job_ = false;
        changed_.notify_all();
    }
}

}  // namespace tavrelin
