/*
 * Keeps the run's shared state and announces changes on the bus. Each setter stores first and
 * emits afterwards, so a listener that reads the context sees the new state.
 */
#include "core/app_context.h"

#include <stdexcept>
#include <utility>

#include "core/events.h"

namespace tavrelin {

AppContext::AppContext(std::shared_ptr<DatabaseManager> db_manager, std::shared_ptr<EventBus> bus)
    : db(std::move(db_manager)), event_bus(std::move(bus)) {
    // Tests the members, since the parameters have been moved from.
    if (!db || !event_bus) throw std::invalid_argument("AppContext needs a database manager and an event bus");
}

void AppContext::set_current_collection(std::int64_t collection_id) {
    current_collection_id = collection_id;
    event_bus->emit(events::COLLECTION_CHANGED, collection_id);
}

void AppContext::attach_session(AuthSession session) {
    session_ = std::move(session);
    event_bus->emit(events::CLOUD_SESSION_CHANGED);
}

void AppContext::detach_session() {
    session_.reset();
    event_bus->emit(events::CLOUD_SESSION_CHANGED);
}

std::function<std::optional<std::int64_t>()> AppContext::current_collection_getter() {
    // Captures this, so the function must not outlive the context.
    return [this] { return current_collection_id; };
}

}  // namespace tavrelin
