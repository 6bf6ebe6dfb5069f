/*
 * Tests the controller that an AppContext shares out for its cloud session: who hears of an attach
 * or detach, and which session counts as known or active. Each test gets the controller from a
 * context built on the fixture's database path. The second test also hands it the environment of a
 * CloudWorld, so that the test and the controller work on the same stored session and the same
 * on/off switch.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include "cloud/auth_service.h"
#include "core/app_context.h"
#include "modules/cloud_controller.h"
#include "support/cloud_support.h"
#include "support/ui/ui_test.h"

namespace tavrelin::testing {
namespace {

using ui::CloudController;

class CloudControllerTest : public UiTest {
protected:
    std::unique_ptr<AppContext> make_context() {
        return std::make_unique<AppContext>(std::make_shared<DatabaseManager>(dir_.paths().db_path()),
                                            std::make_shared<EventBus>());
    }
};

TEST_F(CloudControllerTest, OneControllerPerContextTellsEveryAttachAndDetachWhoeverMakesIt) {
    auto context = make_context();
    CloudController& cloud = CloudController::of(*context);
    EXPECT_EQ(&CloudController::of(*context), &cloud);
    // By default the cloud files of the context's own data folder.
    EXPECT_EQ(cloud.env().paths.cloud_session_path(), dir_.paths().cloud_session_path());

    std::vector<std::string> seen;  // the attached user as a listener finds it
    QObject::connect(&cloud, &CloudController::changed,
                     [&] { seen.push_back(cloud.session() ? cloud.session()->user_id : "-"); });
    AuthSession ana;
    ana.user_id = "user-ana";
    cloud.attach(ana);
    context->detach_session();  // straight on the context: still told
    context->attach_session(ana);
    cloud.detach();
    EXPECT_EQ(seen, (std::vector<std::string>{"user-ana", "-", "user-ana", "-"}));

    // A new context is a new controller: nothing of the old one's files or listeners.
    context.reset();
    // From here on cloud still names the old context's controller, so it must not be used again.
    auto next = make_context();
    QSignalSpy spy(&CloudController::of(*next), &CloudController::changed);
    next->attach_session(ana);
    EXPECT_EQ(spy.count(), 1);
    // The first lambda stays at four entries: the attach on the new context did not reach it.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(CloudControllerTest, TheKnownAndActiveSessionsFollowTheAttachedOneTheStoredOneAndTheSwitch) {
    CloudWorld world;
    auto context = make_context();
    CloudController& cloud = CloudController::of(*context);
    cloud.set_env(world.env);
    const AuthSession stored = world.user_session("ana@example.pt");
    cloud::AuthService(world.env).save_session(stored);
    cloud::set_enabled(world.env, false);

    // Nothing is attached yet, so the stored session is the known one, even with the cloud off.
    EXPECT_EQ(cloud.known_session(), stored);
    EXPECT_FALSE(cloud.active_session());  // the cloud is off
    cloud::set_enabled(world.env, true);
    EXPECT_EQ(cloud.active_session(), stored);

    AuthSession attached = world.user_session("rui@example.pt");
    cloud.attach(attached);
    EXPECT_EQ(cloud.known_session(), attached);
    // The cloud is on and a session is still stored, yet an attached session without a user id is
    // not replaced by the stored one.
    attached.user_id.clear();
    cloud.attach(attached);
    EXPECT_FALSE(cloud.active_session());  // no user id

    // Clears the attached session, the stored one and the switch together.
    cloud.disconnect();
    EXPECT_FALSE(cloud.session());
    EXPECT_FALSE(cloud::AuthService(world.env).load_session());
    EXPECT_FALSE(cloud::is_enabled(world.env));
}

}  // namespace
}  // namespace tavrelin::testing
