/*
 * Stops a backup partway so a test can look at the program meanwhile. The writing thread blocks
 * inside the observer's function; the test calls wait_until_writing(), makes its checks, then
 * calls release().
 */
#include "support/write_gate.h"

namespace tavrelin::testing {

BackupService::WriteObserver WriteGate::observer() {
    return [this](const std::filesystem::path& zip, double done) {
        std::unique_lock lock(mutex_);
        const std::string name = zip.filename().string();
        if (began_.insert(name).second) events_.push_back("began " + name);
        // The first name seen stays the held one; other ZIPs are noted and pass through.
        if (!held_) held_ = name;
        if (done >= 1.0) events_.push_back("ended " + name);
        if (name != *held_) return;
        entered_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, so events() and other writers can go on. Once open_ is set,
        // later calls for the held ZIP no longer block.
        changed_.wait(lock, [this] { return open_; });
    };
}

void WriteGate::wait_until_writing() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
}

void WriteGate::release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

std::vector<std::string> WriteGate::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace tavrelin::testing
