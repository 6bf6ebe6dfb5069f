/*
 * Checks the plain rules behind treatments and birds: reading and storing dates, choosing a
 * status, working out a restart's length, splitting filter lists and naming birds. No database or
 * clock is involved; rules that depend on the day are given it as an argument. Most rules are
 * tested as tables of input and expected result.
 */
#include <gtest/gtest.h>

#include "core/domain_error.h"
#include "services/health_rules.h"
#include "shared/text/text.h"
#include "shared/validation/validation.h"

namespace tavrelin::health {
namespace {

using namespace std::chrono;

// A fixed day keeps the results the same whenever the tests run.
constexpr year_month_day TODAY{year{2026}, month{3}, day{15}};

TEST(HealthRules, SafeDateReadsYearMonthDayAndDayMonthYearOnly) {
    struct Case {
        const char* text;
        const char* expected;  // "" for no date
    };
    // Slashes mean day first, so "05/03/2026" is 5 March, and hyphens mean year first. A day the
    // month does not have is no date and is not carried into the next month: 29 February passes in
    // 2028, a leap year, while 30 and 31 February 2026 fail.
    const Case cases[] = {
        {"2026-03-05", "2026-03-05"}, {" 2026-3-5 ", "2026-03-05"}, {"05/03/2026", "2026-03-05"},
        {"5/3/2026", "2026-03-05"},   {"29/02/2028", "2028-02-29"}, {"31/02/2026", ""},
        {"2026-02-30", ""},           {"05-03-2026", ""},           {"03/2026", ""},
        {"05/03/26", ""},             {"amanhã", ""},               {"", ""},
    };
    for (const auto& c : cases) {
        const auto d = safe_date(c.text);
        EXPECT_EQ(d ? validation::format_iso_date(*d) : std::string(), c.expected) << c.text;
    }
}

TEST(HealthRules, TreatmentDatesAreStoredAsYearMonthDayOrRefused) {
    EXPECT_EQ(treatment_date_for_storage(" 05/04/2026 "), "2026-04-05");
    EXPECT_EQ(treatment_date_for_storage("2026-4-5"), "2026-04-05");
    // Blank text means that no date was given. It is stored as empty and is not refused.
    EXPECT_EQ(treatment_date_for_storage("  "), "");
    for (const char* bad : {"amanhã", "2026/04/05", "32/01/2026", "2026-13-01"}) {
        try {
            treatment_date_for_storage(bad);
            ADD_FAILURE() << bad;
        } catch (const DomainError& e) {
            EXPECT_STREQ(e.what(), "Data inválida. Usa o formato AAAA-MM-DD.");
        }
    }
}

TEST(HealthRules, StatusRule) {
    struct Case {
        const char* status;
        const char* start;
        bool schedule;
        const char* expected;
    };
    // The checks run in this order: a closed status is kept as written, a start after today
    // schedules, a status that was sent is kept, and only then does the schedule choice decide.
    const Case cases[] = {
        {"Concluído", "2027-01-01", false, "Concluído"},  // closed stays closed
        {"CONCLUÍDO", "2027-01-01", false, "CONCLUÍDO"},
        {"concluido", "2027-01-01", false, "concluido"},
        {"Cancelado", "", true, "Cancelado"},
        {"Em curso", "2026-03-16", false, "Agendado"},  // a start after today schedules
        {"Em curso", "16/03/2026", false, "Agendado"},
        {"", "2026-03-16", false, "Agendado"},
        {"Em curso", "2026-03-15", true, "Em curso"},  // a status sent is kept
        {"Agendado", "2026-03-01", false, "Agendado"},
        {"", "2026-03-15", true, "Agendado"},
        {"", "2026-03-15", false, "Em curso"},
        {"", "sem data", false, "Em curso"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalise_status_for_dates(c.status, c.start, c.schedule, TODAY), c.expected)
            << c.status << " / " << c.start;
}

TEST(HealthRules, RestartDuration) {
    // A stored duration wins over the dates and is at least 1. Without one, both end days count,
    // so 1 to 10 March is 10 days; reversed or unreadable dates give 1.
    EXPECT_EQ(duration_days_from_row(5, "2026-03-01", "2026-03-02"), 5);
    EXPECT_EQ(duration_days_from_row(0, "", ""), 1);
    EXPECT_EQ(duration_days_from_row(std::nullopt, "2026-03-01", "2026-03-10"), 10);
    EXPECT_EQ(duration_days_from_row(std::nullopt, "01/03/2026", "2026-03-03"), 3);
    EXPECT_EQ(duration_days_from_row(std::nullopt, "2026-03-10", "2026-03-01"), 1);
    EXPECT_EQ(duration_days_from_row(std::nullopt, "2026-03-10", "2026-03-10"), 1);
    EXPECT_EQ(duration_days_from_row(std::nullopt, "ontem", "2026-03-10"), 1);
    // 15 March plus 20 days passes the 31st and lands on 4 April.
    EXPECT_EQ(add_days(TODAY, 20), "2026-04-04");
    EXPECT_EQ(add_days(TODAY, 0), "2026-03-15");
}

TEST(HealthRules, TokenListsAndCaseFolding) {
    EXPECT_EQ(split_tokens(" G1; g2 \n G3 ,, ;\r\n"), (std::vector<std::string>{"g1", "g2", "g3"}));
    EXPECT_TRUE(split_tokens(" ; ,\n").empty());
    EXPECT_EQ(split_tokens("ÁREA-1"), (std::vector<std::string>{"área-1"}));
    // "×" stands among the accented capitals in Latin-1 but is no letter; shifting it like them
    // would turn it into "÷".
    EXPECT_EQ(text::lower_latin1("CONCLUÍDO Çà×"), "concluído çà×");
    EXPECT_TRUE(is_closed_status("CONCLUÍDO"));
    EXPECT_TRUE(is_closed_status(" cancelado"));
    EXPECT_FALSE(is_closed_status("Em curso"));
}

TEST(HealthRules, BirdNamesAndInactiveStatuses) {
    EXPECT_EQ(display_name("  Piu ", "PT-1"), "Piu");
    EXPECT_EQ(display_name("  ", "PT-1"), "PT-1");
    EXPECT_EQ(display_name(std::nullopt, std::nullopt), "Ave sem nome");
    EXPECT_EQ(display_name("", " "), "Ave sem nome");
    for (const char* s : {"Vendido", "VENDIDA", "Falecido", "Arquivo", "Histórico", "Transferida"})
        EXPECT_TRUE(is_inactive_status(s)) << s;
    // A status that is not known as inactive, the empty one included, counts as active.
    for (const char* s : {"Ativo", "active", "", "Reprodutor"}) EXPECT_FALSE(is_inactive_status(s)) << s;
}

}  // namespace
}  // namespace tavrelin::health
