#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "services/clutch_service.h"

using namespace tavrelin;

namespace {

// An absurd incubation length typed in the clutch form must neither overflow
// the day count nor write a date of a year the program cannot read back.
TEST(ClutchDays, SumsOutsideTheCalendarGiveNoDate) {
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::tuple<std::string, std::int64_t, std::string>> sums = {
        {"2024-03-01", MAX, ""},
        {"2024-03-01", -MAX, ""},
        {"2024-03-01", 100'000'000, ""},
        {"2024-03-01", 3'000'000, ""},
        {"9999-12-31", 1, ""},
        {"0001-01-01", -1, ""},
        {"9999-12-30", 1, "9999-12-31"},
        {"2024-03-01", 18, "2024-03-19"},
    };
    for (const auto& [date, days, sum] : sums)
        EXPECT_EQ(ClutchService::add_days(date, days), sum) << date << " + " << days;

    ClutchEggData ringed;
    ringed.ring_number = "PT-1";
    const auto eggs = ClutchService::normalize_eggs({ringed}, "2024-03-01", MAX);
    EXPECT_EQ(eggs[0].incubation_start, "2024-03-01");
    EXPECT_EQ(eggs[0].expected_hatch_date, "");
    // Typed, such a length is no length at all: the default fills the dates.
    EXPECT_EQ(ClutchService::normalize_eggs({ringed}, "2024-03-01",
                                            ClutchService::incubation_days("9223372036854775807"))[0]
                  .expected_hatch_date,
              "2024-03-19");
}

}  // namespace
