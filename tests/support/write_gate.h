#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/backup_service.h"

namespace tavrelin::testing {

// A backup writer that stops: holds the first ZIP in its writing until released, and
// notes when each ZIP's writing began and ended ("began NAME", "ended NAME").
class WriteGate {
public:
    BackupService::WriteObserver observer();
    // Blocks until the held ZIP is being written.
    void wait_until_writing();
    void release();
    std::vector<std::string> events();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> held_;
    std::set<std::string> began_;
    std::vector<std::string> events_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace tavrelin::testing
