/*
 * Subscribes to named events on a bus and keeps their names in arrival order, without their
 * arguments.
 */
#include "support/event_log.h"

#include "core/events.h"

namespace tavrelin::testing {

EventLog::EventLog(EventBus& bus)
    : EventLog(bus, {events::BIRD_CHANGED, events::PAIR_CHANGED, events::CLUTCH_CHANGED, events::EXPENSE_CHANGED,
                     events::REVENUE_CHANGED}) {}

EventLog::EventLog(EventBus& bus, const std::vector<std::string>& names) {
    // The handler holds this, so the log must outlive later publishing on the bus.
    for (const auto& name : names) bus.subscribe(name, [this, name](const EventArg&) { seen_.push_back(name); });
}

std::vector<std::string> EventLog::take() {
    std::vector<std::string> out;
    out.swap(seen_);
    return out;
}

}  // namespace tavrelin::testing
