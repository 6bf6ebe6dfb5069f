#include "core/event_bus.h"

namespace tavrelin {

void EventBus::subscribe(const std::string& event_name, Callback callback) {
    subscribers_[event_name].push_back(std::move(callback));
}

void EventBus::emit(const std::string& event_name, const EventArg& arg) const {
    auto it = subscribers_.find(event_name);
    if (it == subscribers_.end()) return;
    const auto& list = it->second;
    // Walked by position and re-sized each step, so a callback subscribed during
    // the emit runs in it; each callback is copied first because a subscription
    // may reallocate the list under the running one.
    for (std::size_t i = 0; i < list.size(); ++i) {
        Callback cb = list[i];
        cb(arg);
    }
}

}  // namespace tavrelin
