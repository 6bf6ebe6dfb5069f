/*
 * Checks the gate that values from the cloud pass before they are stored. One test feeds single
 * values to each column kind and compares the form that comes out; the other feeds whole records,
 * whose dates must also be in order. A value is either refused or returned in its stored form, and
 * the record check writes that form back into the record it was given.
 */
#include <gtest/gtest.h>

#include "cloud/cloud_values.h"

namespace tavrelin::cloud {
namespace {

using K = ColumnKind;

// What each kind lets in from the cloud, and the form it stores.
TEST(CloudValues, EachKindTakesWhatTypedInputWouldAndStoresItsCleanForm) {
    // Stands in the table for "no value returned", so one comparison covers both taken and refused
    // inputs.
    const Json refused = "refused";
    struct Case {
        K kind;
        Json in;
        Json out;
    };
    // Amounts run up to 1e9 either way and are rounded to two decimals, so "12.345" becomes 12.35.
    // A count of 2.5 is refused, while days accept a decimal comma and drop the fraction: "2,5"
    // gives 2.
    const std::vector<Case> cases = {
        {K::Date, "2024-2-29", "2024-02-29"},
        {K::Date, "2025-02-29", refused},
        {K::Date, "2026-03-01T00:00:00", refused},
        {K::Date, 20260301, refused},
        {K::Date, "", ""},
        {K::Amount, 1e9, 1e9},
        {K::Amount, -1e9, -1e9},
        {K::Amount, 1000000000.01, refused},
        {K::Amount, "12.345", 12.35},
        {K::Amount, "1e999", refused},
        {K::Amount, true, refused},
        {K::Count, 18.0, 18},
        {K::Count, "3", 3},
        {K::Count, 2.5, refused},
        {K::Count, -1, refused},
        {K::Days, "2,5", 2},
        {K::Days, Json::object(), refused},
        {K::Flag, true, 1},
        {K::Flag, 0, 0},
        {K::Flag, 2, refused},
        {K::Flag, "1", refused},
        {K::Sex, " F ", "F"},
        {K::Sex, "f", refused},
        {K::Stamp, "2026-03-01 10:00:00", "2026-03-01 10:00:00"},
        {K::Stamp, "2026-03-01T10:00:00.123+01:00", "2026-03-01T10:00:00.123+01:00"},
        {K::Stamp, "ontem", refused},
        {K::Text, 12, 12},
        {K::Text, "{\"a\":1}", "{\"a\":1}"},  // text that looks like JSON is still text
        {K::Text, Json::object({{"a", 1}}), refused},
        {K::Text, false, refused},
        {K::Text, nullptr, nullptr},
        {K::Reference, Json::object(), Json::object()},  // translated and checked by the import itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.dump());
        const auto got = checked_cloud_value(c.kind, c.in);
        // Json compares whole and decimal numbers by value, so 18.0 would equal 18 here, but true
        // does not equal 1.
        EXPECT_EQ(got ? *got : refused, c.out);
    }
}

TEST(CloudValues, ARecordsDatesKeepTheirOrder) {
    // The end date is rewritten in place to 2026-03-01, which equals the start: a record may begin
    // and end on one day.
    Json ok{{"start_date", "2026-03-01"}, {"end_date", "2026-3-1"}, {"name", "Banho"}};
    EXPECT_EQ(refused_cloud_column("health_treatments", ok), "");
    EXPECT_EQ(ok["end_date"], "2026-03-01");
    Json open_ended{{"start_date", "2026-03-01"}, {"end_date", nullptr}};
    EXPECT_EQ(refused_cloud_column("health_treatments", open_ended), "");
    Json early{{"birth_date", "2026-03-01"}, {"sale_date", "2026-02-01"}};
    // The answer names the column at fault, here the later date that falls before the earlier one;
    // "" means the record passed.
    EXPECT_EQ(refused_cloud_column("birds", early), "sale_date");
    Json unknown_key{{"photo_original", Json::object()}};  // not a travelling column: not the checks' business
    EXPECT_EQ(refused_cloud_column("birds", unknown_key), "");
}

}  // namespace
}  // namespace tavrelin::cloud
