#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/event_bus.h"

namespace tavrelin::modules {

// The bus has no unsubscribe and outlives the pages: a controller's handlers run only while the
// controller's token lives.
using LifeToken = std::shared_ptr<const bool>;

inline LifeToken make_life_token() { return std::make_shared<const bool>(true); }

template <class F>
void subscribe_while_alive(EventBus& bus, const std::string& event_name, const LifeToken& token, F handler) {
    bus.subscribe(event_name, [life = std::weak_ptr<const bool>(token), handler = std::move(handler)](const EventArg& arg) {
        if (life.lock()) handler(arg);
    });
}

}  // namespace tavrelin::modules
