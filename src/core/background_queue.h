#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrelin {

// One worker thread running jobs in the order they were posted. A job must not
// throw: what escapes one is dropped. The destructor waits for every job, then
// ends the thread, so nothing posted is ever cut short by an orderly exit.
class BackgroundQueue {
public:
    BackgroundQueue() = default;
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    void post(std::function<void()> job);
    // Blocks until every job posted so far has finished. Never call it from a job.
    void wait_idle();
    bool idle();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool running_job_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace tavrelin
