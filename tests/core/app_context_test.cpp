/*
 * Checks how the application context shares its current collection and cloud session with the rest
 * of the program. A setter stores the new value first and then publishes on the event bus, and the
 * subscribers here read the context during the callback to prove that order. Repeated values are
 * published again, and a missing database or bus is refused at construction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/events.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

TEST(AppContext, SetCurrentCollectionStoresThenAnnouncesEveryTime) {
    TempDir dir;
    AppContext ctx(std::make_shared<DatabaseManager>(dir.paths().db_path()), std::make_shared<EventBus>());
    EXPECT_FALSE(ctx.current_collection_id);
    EXPECT_FALSE(ctx.health_scope_collection_id);
    EXPECT_FALSE(ctx.auth_session);
    EXPECT_FALSE(ctx.collection_service);

    std::vector<std::int64_t> seen;
    // The handler runs inside set_current_collection, which is why the list can be checked
    // straight after the calls without waiting.
    ctx.event_bus->subscribe(events::COLLECTION_CHANGED, [&](const EventArg& arg) {
        // Subscribers already see the new id when the event arrives.
        EXPECT_EQ(ctx.current_collection_id, std::get<std::int64_t>(arg));
        seen.push_back(std::get<std::int64_t>(arg));
    });
    ctx.set_current_collection(4);
    ctx.set_current_collection(4);
    ctx.set_current_collection(77);  // no existence check
    EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 4, 77}));
    EXPECT_EQ(ctx.current_collection_id, 77);
}

TEST(AppContext, CurrentCollectionGetterReadsTheFieldAtEachCall) {
    TempDir dir;
    AppContext ctx(std::make_shared<DatabaseManager>(dir.paths().db_path()), std::make_shared<EventBus>());
    // Taken while no collection is set: a getter that copied the value at this point would keep
    // answering empty below.
    const auto current = ctx.current_collection_getter();
    EXPECT_FALSE(current());
    ctx.current_collection_id = 3;  // assigned directly, as start-up does
    EXPECT_EQ(current(), 3);
    ctx.set_current_collection(5);
    EXPECT_EQ(current(), 5);
    ctx.current_collection_id.reset();
    EXPECT_FALSE(current());
}

TEST(AppContext, AttachingOrDetachingTheSessionStoresThenAnnouncesEveryTime) {
    TempDir dir;
    AppContext ctx(std::make_shared<DatabaseManager>(dir.paths().db_path()), std::make_shared<EventBus>());
    AuthSession ana;
    ana.user_id = "user-ana";
    ana.access_token = "a1";
    std::vector<std::string> seen;  // the attached user as a subscriber finds it
    ctx.event_bus->subscribe(events::CLOUD_SESSION_CHANGED, [&](const EventArg&) {
        // The user is read from the context, not from the event, so publishing before storing
        // would record "-" for the first attach.
        seen.push_back(ctx.auth_session ? ctx.auth_session->user_id : "-");
    });
    ctx.attach_session(ana);
    ctx.attach_session(ana);  // the same session again is news too (a sign-in that brings it back)
    ctx.detach_session();
    // Nothing is attached any more, yet this call still announces, giving the second "-".
    ctx.detach_session();
    EXPECT_EQ(seen, (std::vector<std::string>{"user-ana", "user-ana", "-", "-"}));
    EXPECT_FALSE(ctx.auth_session);
}

TEST(AppContext, RefusesToStartWithoutDatabaseOrBus) {
    TempDir dir;
    auto db = std::make_shared<DatabaseManager>(dir.paths().db_path());
    // The other argument is valid in each case, so the exception can only come from the null one.
    EXPECT_THROW(AppContext(db, nullptr), std::invalid_argument);
    EXPECT_THROW(AppContext(nullptr, std::make_shared<EventBus>()), std::invalid_argument);
}

}  // namespace
