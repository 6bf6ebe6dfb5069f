/*
 * Checks how a bird's name and ring are joined into one label, with the ring in square or round
 * brackets and with either part missing.
 */
#include <gtest/gtest.h>

#include "modules/bird_label.h"
#include "support/ui/qt_printers.h"

namespace tavrelin::modules {
namespace {

// A part made only of blanks is dropped like an empty one, along with the space between the two: "
// " with "M-001" gives "[M-001]", with nothing before the bracket.
TEST(BirdLabel, ABlankNameOrRingDropsItsPartAndItsBlank) {
    struct Case {
        const char* name;
        const char* ring;
        RingMark mark;
        const char* label;
    };
    const Case cases[] = {
        {"Sol", "PT-1", RingMark::Square, "Sol [PT-1]"},
        {"Sol", "PT-1", RingMark::Round, "Sol (PT-1)"},
        {"", "M-001", RingMark::Round, "(M-001)"},
        {"  ", "M-001", RingMark::Square, "[M-001]"},
        {"Sol", " ", RingMark::Square, "Sol"},
        {"", "", RingMark::Square, ""},
        {"Açafrão", "PT-2", RingMark::Square, "Açafrão [PT-2]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bird_label(std::string(c.name), std::string(c.ring), c.mark), QString::fromUtf8(c.label)) << c.name;
    // A name or ring the record does not have reads as blank.
    EXPECT_EQ(bird_label(std::optional<std::string>(), std::optional<std::string>("F-001")), QStringLiteral("[F-001]"));
    // Without a ring the brackets go too.
    EXPECT_EQ(bird_label(std::optional<std::string>("Lua"), std::optional<std::string>()), QStringLiteral("Lua"));
}

}  // namespace
}  // namespace tavrelin::modules
