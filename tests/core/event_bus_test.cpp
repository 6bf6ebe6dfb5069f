/*
 * Drives one EventBus per test through subscribe and emit, with callbacks appending to a local
 * vector so that its contents prove which ones ran and in what order. The cases cover ordinary
 * delivery, an exception partway through, and subscribing from inside a running callback.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/event_bus.h"

using namespace tavrelin;

TEST(EventBus, RunsCallbacksInSubscriptionOrderAndTwiceWhenSubscribedTwice) {
    EventBus bus;
    std::vector<std::string> calls;
    auto a = [&](const EventArg&) { calls.push_back("a"); };
    bus.subscribe("bird_changed", a);
    bus.subscribe("bird_changed", [&](const EventArg& arg) {
        calls.push_back("b" + std::to_string(std::get<std::int64_t>(arg)));
    });
    bus.subscribe("bird_changed", a);
    // The explicit std::int64_t matters: the second callback reads the argument with
    // std::get<std::int64_t>, which throws if another alternative is held.
    bus.emit("bird_changed", std::int64_t{7});
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b7", "a"}));
    bus.emit("nobody_listens");  // nothing happens
}

TEST(EventBus, ThrowingCallbackStopsTheRestAndReachesTheEmitter) {
    EventBus bus;
    std::vector<std::string> calls;
    bus.subscribe("e", [&](const EventArg&) { calls.push_back("A"); });
    bus.subscribe("e", [&](const EventArg&) { throw std::runtime_error("B falhou"); });
    bus.subscribe("e", [&](const EventArg&) { calls.push_back("C"); });
    EXPECT_THROW(bus.emit("e"), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"A"}));
}

TEST(EventBus, CallbackSubscribedDuringEmitRunsInTheSameEmitWithoutDisturbingTheRunningOne) {
    EventBus bus;
    std::vector<std::string> calls;
    // The running callback owns captured state; many subscriptions force the
    // list to reallocate under it.
    std::string tag = "first";
    bus.subscribe("e", [&bus, &calls, tag](const EventArg&) {
        for (int i = 0; i < 64; ++i) bus.subscribe("late", [](const EventArg&) {});
        bus.subscribe("e", [&calls](const EventArg&) { calls.push_back("new"); });
        for (int i = 0; i < 64; ++i) bus.subscribe("e2", [](const EventArg&) {});
        // Reading tag only after all the subscriptions makes this a use of the callback's own
        // captured copy, which must still be alive by then.
        calls.push_back(tag);
    });
    bus.emit("e");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "new"}));
}
