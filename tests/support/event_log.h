#pragma once

#include <string>
#include <vector>

#include "core/event_bus.h"

namespace tavrelin::testing {

// Records the named events in the order they arrive (by default every
// change event of the records).
class EventLog {
public:
    explicit EventLog(EventBus& bus);
    EventLog(EventBus& bus, const std::vector<std::string>& names);
    // The events seen since the last take, then forgets them.
    std::vector<std::string> take();
    const std::vector<std::string>& seen() const { return seen_; }
    void clear() { seen_.clear(); }

private:
    std::vector<std::string> seen_;
};

}  // namespace tavrelin::testing
