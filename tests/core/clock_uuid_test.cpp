/*
 * Checks the clock's local and UTC text forms against a frozen time in a fixed zone, and the shape
 * and distinctness of generated UUIDs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/uuid.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

// Lisbon's rules, written out.
struct LisbonTime : ScopedTimeZone {
    LisbonTime() : ScopedTimeZone("WET0WEST,M3.5.0/1,M10.5.0") {}
};

TEST(Clock, LocalAndUtcForms) {
    LisbonTime tz;
    FrozenClock summer("2026-07-01 00:30:05");
    EXPECT_EQ(tavrelin::clock().today_local(), "2026-07-01");
    EXPECT_EQ(tavrelin::clock().now_local(), "2026-07-01T00:30:05");
    // Summer time is one hour ahead of UTC, so half past midnight local falls on the previous UTC
    // day.
    EXPECT_EQ(tavrelin::clock().now_utc(), "2026-06-30 23:30:05");
    summer.set("2026-01-15 09:00:00");
    EXPECT_EQ(tavrelin::clock().now_utc(), "2026-01-15 09:00:00");
    // 09:00 plus 15 hours is exactly midnight, which already belongs to the 16th.
    summer.advance(std::chrono::seconds(3600 * 15));
    EXPECT_EQ(tavrelin::clock().today_local(), "2026-01-16");
    EXPECT_EQ(tavrelin::clock().today_ymd(), std::chrono::year(2026) / 1 / 16);
}

TEST(Uuid, CanonicalVersionFourAndDistinct) {
    // The 4 is the version digit; [89ab] covers the two fixed variant bits.
    const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string u = new_uuid_v4();
        ASSERT_TRUE(std::regex_match(u, v4)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
