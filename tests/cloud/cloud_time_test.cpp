/*
 * Checks how time stamps from the cloud and the local database are read, compared and written.
 * Texts in several forms are turned into UTC instants of whole seconds, and the comparison works
 * on those instants and not on the texts. Text that cannot be read gives no time, which the
 * comparison then treats as older than any readable one.
 */
#include <gtest/gtest.h>

#include "cloud/cloud_time.h"
#include "support/test_support.h"

namespace tavrelin::cloud {
namespace {

using namespace std::chrono;

sys_seconds at(int h, int m = 0, int s = 0) { return sys_days{2026y / March / 1} + hours{h} + minutes{m} + seconds{s}; }

// A text without an offset counts as UTC, and an offset is taken off: 11:00+01:00 and 08:30-01:30
// are both 10:00. Fractions of a second are dropped.
TEST(CloudTime, StampsReadAsOneInstant) {
    const struct {
        const char* text;
        sys_seconds expected;
    } cases[] = {
        {"2026-03-01 10:00:00", at(10)},
        {"2026-03-01T10:00:00Z", at(10)},
        {"2026-03-01T11:00:00+01:00", at(10)},
        {"2026-03-01T08:30:00-01:30", at(10)},
        {"2026-03-01T10:00:00.987654+00:00", at(10)},
        {"  2026-03-01T10:00  ", at(10)},
        {"2026-03-01", at(0)},
        {"2026-03-01T10:00:00+0100", at(9)},
    };
    for (const auto& c : cases) {
        const auto t = parse_cloud_time(std::string_view(c.text));
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(*t, c.expected) << c.text;
    }
}

TEST(CloudTime, UnreadableTextGivesNoTime) {
    for (const char* text : {"", "   ", "ontem", "2026-02-30", "2026-03-01T25:00:00", "2026-03-01X10:00",
                             "2026-03-01T10:00:00+01", "2026-03-01T10:00:00Zulu", "2026-3-1"})
        EXPECT_FALSE(parse_cloud_time(std::string_view(text))) << text;
    EXPECT_FALSE(parse_cloud_time(std::optional<std::string>{}));
}

TEST(CloudTime, TheCloudIsNewerWhenLaterOrTheOnlyOneReadable) {
    using O = std::optional<std::string>;
    EXPECT_TRUE(is_cloud_newer(O("2026-03-01T10:00:01Z"), O("2026-03-01 10:00:00")));
    // 11:00 at +01:00 is 10:00 UTC, the same instant as the local stamp, and a tie does not count
    // as newer.
    EXPECT_FALSE(is_cloud_newer(O("2026-03-01T11:00:00+01:00"), O("2026-03-01 10:00:00")));
    EXPECT_FALSE(is_cloud_newer(O("2026-03-01T09:00:00Z"), O("2026-03-01 10:00:00")));
    EXPECT_TRUE(is_cloud_newer(O("2026-03-01T09:00:00Z"), O("lixo")));
    EXPECT_TRUE(is_cloud_newer(O("2026-03-01T09:00:00Z"), std::nullopt));
    EXPECT_FALSE(is_cloud_newer(O("lixo"), O("2026-03-01 10:00:00")));
    EXPECT_FALSE(is_cloud_newer(std::nullopt, std::nullopt));
}

TEST(CloudTime, NowIsUtcToTheSecondWithZ) {
    testing::FrozenClock frozen("2026-03-15 10:30:00");
    const auto now = cloud_now();
    // Ten characters of date, the T, eight of time and the Z. The frozen text is local time, so
    // the hour in the result depends on the machine's zone and only the instant is compared.
    ASSERT_EQ(now.size(), 20u);
    EXPECT_EQ(now.back(), 'Z');
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(parse_cloud_time(std::string_view(now)),
              floor<seconds>(testing::local_time_point("2026-03-15 10:30:00")));
}

}  // namespace
}  // namespace tavrelin::cloud
