/*
 * Checks the rules that turn typed form text into trimmed text, ISO dates, positive whole numbers
 * and day counts, or refuse it with a DomainError. The refusal sentences are shown to users in
 * Portuguese and are compared whole, so a changed word fails a test. Dates and whole numbers run
 * from tables, one test per row, while the other rules are called directly. In most places
 * refusal() turns a throw into a value, so that passing and refusing can be compared in the same
 * way.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/domain_error.h"
#include "shared/validation/validation.h"

using namespace tavrelin;
using namespace tavrelin::validation;

namespace {

// The sentence a call refuses with, or no value when it passes.
template <class F>
std::optional<std::string> refusal(F&& f) {
    // Just DomainError counts as a refusal; any other exception goes through and fails the test.
    // The message is copied because the pointer from what() is not valid once the exception is
    // gone.
    try {
        f();
    } catch (const DomainError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

TEST(Validation, CleanTextEmptiesEmptyValuesAndTrimsTheRest) {
    EXPECT_EQ(clean_text("  Canário \t\n"), "Canário");
    EXPECT_EQ(clean_text(std::string("   ")), "");
    EXPECT_EQ(clean_text(std::optional<std::string>()), "");
    EXPECT_EQ(clean_text(static_cast<const char*>(nullptr)), "");
    // A numeric zero and false count as empty, while other numbers are written out in digits.
    EXPECT_EQ(clean_text(0), "");
    EXPECT_EQ(clean_text(0.0), "");
    EXPECT_EQ(clean_text(false), "");
    EXPECT_EQ(clean_text(12), "12");
    EXPECT_EQ(clean_text(std::int64_t{-7}), "-7");
    EXPECT_EQ(clean_text(std::string("0")), "0");  // the text 0 is not empty
}

// A row has three possible outcomes: a date text, "" for blank input that is accepted, and nullptr
// for a refusal.
struct DateCase {
    const char* input;
    const char* normalized;  // nullptr: refused
};

// GoogleTest finds this by argument type and prints the input in place of the raw bytes of the
// struct.
void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// Month and day may have one digit and are padded; the year needs exactly four. 2000 is a leap
// year because 400 divides it, and 1900 is not. Signs, a time after the date and the year 0000 are
// refused.
const DateCase DATE_CASES[] = {
    {"2024-3-7", "2024-03-07"},
    {"  2024-03-07 ", "2024-03-07"},
    {"2024-02-29", "2024-02-29"},
    {"2000-02-29", "2000-02-29"},
    {"2024-12-31", "2024-12-31"},
    {"", ""},
    {"   ", ""},
    {"2023-02-29", nullptr},
    {"1900-02-29", nullptr},
    {"2024-13-01", nullptr},
    {"2024-00-10", nullptr},
    {"2024-04-31", nullptr},
    {"2024-01-00", nullptr},
    {"24-03-07", nullptr},
    {"02024-03-07", nullptr},
    {"2024-003-07", nullptr},
    {"2024-03-007", nullptr},
    {"2024/03/07", nullptr},
    {"2024-03-07 10:00:00", nullptr},
    {"2024-03-07T10:00:00", nullptr},
    {"2024-03", nullptr},
    {"2024--07", nullptr},
    {"+024-03-07", nullptr},
    {"2024-+3-07", nullptr},
    {"0000-01-01", nullptr},
    {"ontem", nullptr},
};

class IsoDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(IsoDate, NormalizesOrRefusesWithTheDateSentence) {
    const DateCase& c = GetParam();
    if (c.normalized) {
        EXPECT_EQ(normalize_iso_date(c.input), c.normalized);
        // Blank input is no refusal here: parse_iso_date returns no value for it, so has_value()
        // must be false just when the normalized text is "".
        EXPECT_EQ(parse_iso_date(c.input).has_value(), *c.normalized != '\0');
    } else {
        EXPECT_EQ(refusal([&] { normalize_iso_date(c.input); }), INVALID_DATE);
        EXPECT_EQ(refusal([&] { parse_iso_date(c.input); }), INVALID_DATE);
        // The label given by the caller takes the place of "Data" in the sentence.
        EXPECT_EQ(refusal([&] { require_iso_date(c.input, "A data da despesa"); }),
                  "A data da despesa inválida. Usa o formato AAAA-MM-DD.");
    }
}

INSTANTIATE_TEST_SUITE_P(Validation, IsoDate, ::testing::ValuesIn(DATE_CASES));

TEST(Validation, ParseIsoDateGivesTheDateAndRefusesInTheUsersWords) {
    EXPECT_STREQ(INVALID_DATE, "Data inválida. Usa o formato AAAA-MM-DD.");
    EXPECT_EQ(parse_iso_date("2024-3-7"), std::chrono::year_month_day(std::chrono::year(2024) / 3 / 7));
}

TEST(Validation, RequireIsoDate) {
    // A blank required date gets its own sentence, unlike text that is present but is not a date.
    EXPECT_EQ(refusal([] { require_iso_date("", "Data"); }), "Data é obrigatória.");
    EXPECT_EQ(refusal([] { require_iso_date("  ", "A data da receita"); }), "A data da receita é obrigatória.");
    EXPECT_EQ(refusal([] { require_iso_date("ontem", "Data"); }), "Data inválida. Usa o formato AAAA-MM-DD.");
    EXPECT_EQ(require_iso_date(" 2024-3-7 ", "Data"), "2024-03-07");
}

TEST(Validation, EnsureDateOrder) {
    // Gives the refusal sentence for a pair of dates, or no value when the order is accepted. The
    // two labels appear in the sentence with the end date first.
    const auto order = [](const char* start, const char* end) {
        return refusal([&] { ensure_date_order(start, end, "data de compra", "data de venda"); });
    };
    EXPECT_EQ(order("2024-05-10", "2024-05-09"), "data de venda não pode ser anterior a data de compra.");
    // The same day is allowed, also when one side is written without padding.
    EXPECT_EQ(order("2024-05-10", "2024-5-10"), std::nullopt);
    EXPECT_EQ(order("2024-05-10", "2025-01-01"), std::nullopt);
    // With one side blank there is nothing to compare, but the side that is filled in must still
    // be a valid date.
    EXPECT_EQ(order("2024-05-10", ""), std::nullopt);
    EXPECT_EQ(order("", "2024-05-09"), std::nullopt);
    EXPECT_EQ(order("2024-5-x", ""), INVALID_DATE);  // before any comparison
    EXPECT_EQ(order("2024-05-10", "2024-02-30"), INVALID_DATE);
}

struct IntCase {
    const char* input;
    std::optional<std::int64_t> value;  // no value: refused with `sentence`
    const char* sentence;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// Text that is not a whole number and a whole number below 1 are refused with different sentences,
// both starting with the field name passed to the parser.
const char* const NOT_WHOLE = "Dias de incubação deve ser um número inteiro.";
const char* const NOT_POSITIVE = "Dias de incubação deve ser superior a zero.";

// Blank input takes the default, 18. The largest 64-bit value passes and the next number up is
// refused as not whole; a negative number too long for 64 bits gets that same sentence, not the
// one about zero.
const IntCase INT_CASES[] = {
    {"", 18, nullptr},
    {"  ", 18, nullptr},
    {"21", 21, nullptr},
    {" 21 ", 21, nullptr},
    {"+7", 7, nullptr},
    {"007", 7, nullptr},
    {"9223372036854775807", INT64_MAX, nullptr},
    {"0", std::nullopt, NOT_POSITIVE},
    {"-3", std::nullopt, NOT_POSITIVE},
    {"-0", std::nullopt, NOT_POSITIVE},
    {"3.5", std::nullopt, NOT_WHOLE},
    {"21.0", std::nullopt, NOT_WHOLE},
    {"vinte", std::nullopt, NOT_WHOLE},
    {"1e3", std::nullopt, NOT_WHOLE},
    {"0x10", std::nullopt, NOT_WHOLE},
    {"+", std::nullopt, NOT_WHOLE},
    {"- 3", std::nullopt, NOT_WHOLE},
    {"2 1", std::nullopt, NOT_WHOLE},
    {"9223372036854775808", std::nullopt, NOT_WHOLE},
    {"99999999999999999999", std::nullopt, NOT_WHOLE},
    {"-99999999999999999999", std::nullopt, NOT_WHOLE},
};

class PositiveInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(PositiveInt, GivesTheNumberOrRefuses) {
    const IntCase& c = GetParam();
    if (c.value) {
        EXPECT_EQ(parse_positive_int(c.input, "Dias de incubação", 18), *c.value);
    } else {
        EXPECT_EQ(refusal([&] { parse_positive_int(c.input, "Dias de incubação", 18); }), c.sentence);
    }
}

INSTANTIATE_TEST_SUITE_P(Validation, PositiveInt, ::testing::ValuesIn(INT_CASES));

TEST(Validation, ProductDurationInWholeDaysOrRefused) {
    // The comma is the decimal sign and the fraction is dropped, so "2,7" gives 2. Results below 1
    // become 1: "0,5" drops to 0 and is then raised, as is "-4".
    EXPECT_EQ(parse_duration_days("2,7"), 2);
    EXPECT_EQ(parse_duration_days(" 10 "), 10);
    EXPECT_EQ(parse_duration_days("0"), 1);
    EXPECT_EQ(parse_duration_days("-4"), 1);
    EXPECT_EQ(parse_duration_days("0,5"), 1);
    EXPECT_EQ(parse_duration_days(""), std::nullopt);
    // "inf" and "nan" are words that common number parsers accept, and "1e30" is finite but far
    // beyond any integer type, so these need a refusal of their own.
    for (const char* bad : {"sete", "7 dias", "inf", "nan", "1e30", ","}) {
        try {
            parse_duration_days(bad);
            // Reached when nothing was thrown. It records the failure and lets the loop go on to
            // the other inputs.
            ADD_FAILURE() << bad;
        } catch (const DomainError& e) {
            EXPECT_STREQ(e.what(), "A duração tem de ser um número de dias.");
        }
    }
}

}  // namespace
