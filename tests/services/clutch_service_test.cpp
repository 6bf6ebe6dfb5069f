/*
 * Exercises the clutch service from the form's texts to the stored records, the birds made from
 * chicks and the events sent out. Plain tests cover the egg grid and the day arithmetic without a
 * database; the others use a fixture whose World holds the database, the active species, the
 * services and an event log. A typical test prepares a clutch, calls the service, then checks the
 * returned value or refusal, what was stored, and the log. Taking the log also empties it, so
 * tests discard the events of their own preparation before the step they check. Refused calls are
 * expected to leave both the tables and the log as they were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/domain_error.h"
#include "services/clutch_service.h"
#include "support/clutchsvc_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
using namespace tavrelin::testing::clutchsvc;
using Events = std::vector<std::string>;

namespace {

// Runs the call and gives back the refusal's text, so a test can check which rule answered and not
// merely that one did. Only DomainError is caught; any other exception escapes and fails the test.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const DomainError& e) {
        return e.what();
    }
    // A marker that matches no refusal text, so a call accepted by mistake shows up as a plain
    // mismatch.
    return "(accepted)";
}

// The sentence carries the id of the clutch in the way, which lets the tests check that the right
// one is named.
std::string open_refusal(std::int64_t id) {
    return "Este casal já tem uma postura ativa (#" + std::to_string(id) +
           "). Fecha ou arquiva a postura atual antes de criares outra.";
}

// Changes only A to Z, so the bytes of accented UTF-8 letters stay whole: "H-V1" becomes "h-v1".
std::string lower_ascii(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// GoogleTest builds a new fixture for each test, so no clutch, bird or logged event carries over
// from one to the next.
class ClutchServiceTest : public ::testing::Test {
protected:
    // Tests change w.current to act under another species, or set it to nullopt for none selected.
    World w;

    // The smallest clutch the service accepts: the World's pair and a real date. It is open by
    // default, so saving it over a closed clutch opens that one again.
    ClutchData data(std::vector<ClutchEggData> eggs = {}, bool closed = false) const {
        ClutchData d;
        d.pair_id = w.pair;
        d.lay_date = "2024-03-01";
        d.is_closed = closed;
        d.eggs = std::move(eggs);
        return d;
    }

    // Reads the clutch back through the service instead of relying on a returned copy. The id must
    // exist in the active species, because the optional is dereferenced unchecked.
    Clutch stored(std::int64_t id) { return *w.clutches.get_clutch(id); }
    // Counts across all species and leaves out birds marked as deleted. With nothing added, it
    // gives 2, the parents of the World's pair.
    long long live_birds() { return count(w.t.db, "SELECT COUNT(*) FROM birds WHERE deleted_at IS NULL"); }
};

// ---- egg grid -------------------------------------------------------------------

TEST(ClutchGrid, AlwaysEightEggsFilledFromTheClutchWithoutReplacingTypedValues) {
    // Each sample row sets a single field, so a wrong result points to the rule for that field.
    ClutchEggData ring_only;
    ring_only.ring_number = " PT-1 ";
    ClutchEggData typed_expected;
    typed_expected.expected_hatch_date = "2024-03-25";
    ClutchEggData own_lay;
    // Written without leading zeros on purpose: it must stay as typed and still be understood as 3
    // March, giving 21 March after 18 days.
    own_lay.lay_date = "2024-3-3";
    ClutchEggData own_start;
    own_start.incubation_start = "2024-03-05";
    ClutchEggData start_not_a_date;
    start_not_a_date.incubation_start = "05/03/2024";
    ClutchEggData notes_only;
    notes_only.notes = "rachado";
    ClutchEggData sex_only;
    sex_only.sex = "F";
    // The order must match the table of wanted results below, which is compared by index.
    std::vector<ClutchEggData> given = {ring_only,        typed_expected, own_lay, own_start,
                                        start_not_a_date, notes_only,     sex_only};
    // The eighth row, left without data, shows that the clutch's dates are copied only into rows
    // that hold something.
    given.push_back({});
    given.push_back(ring_only);  // rows beyond the eighth are ignored

    // The blanks around the clutch date must be gone when it is copied into the eggs.
    const std::vector<ClutchEgg> grid = ClutchService::normalize_eggs(given, " 2024-03-01 ", 18);
    // Stops the test here on a wrong size, since the loop and the checks after it index the grid
    // up to 7.
    ASSERT_EQ(grid.size(), 8u);
    struct Want {
        const char* lay;
        const char* start;
        const char* expected;
    };
    // Counted from the start of incubation: 1 March plus 18 days is 19 March, and 5 March plus 18
    // is 23 March.
    const std::vector<Want> want = {
        {"2024-03-01", "2024-03-01", "2024-03-19"},  // ring only
        {"2024-03-01", "2024-03-01", "2024-03-25"},  // typed expected date kept
        {"2024-3-3", "2024-3-3", "2024-03-21"},      // own lay date kept as typed
        {"2024-03-01", "2024-03-05", "2024-03-23"},  // own incubation start
        {"2024-03-01", "05/03/2024", ""},            // a start that is no date gives no expected date
        {"2024-03-01", "2024-03-01", "2024-03-19"},  // notes alone hold data
        {"2024-03-01", "2024-03-01", "2024-03-19"},  // so does a sex other than U
        {"", "", ""},                                // empty row stays empty
    };
    for (std::size_t i = 0; i < grid.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(grid[i].egg_no, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(grid[i].lay_date, want[i].lay);
        EXPECT_EQ(grid[i].incubation_start, want[i].start);
        EXPECT_EQ(grid[i].expected_hatch_date, want[i].expected);
    }
    EXPECT_EQ(grid[0].ring_number, "PT-1");
    EXPECT_EQ(grid[6].sex, "F");
    // U is what an untouched row gets, which is why it cannot count as data, while F in the row
    // above does.
    EXPECT_EQ(grid[7].sex, "U");
    EXPECT_EQ(grid[7].notes, "");
}

TEST(ClutchGrid, IncubationLengthAndDayArithmetic) {
    // The whole text has to be one number, with blanks around it or a plus sign allowed: "2 1"
    // gives the default 18, not 2. Both ends of the range, 1 and 60, are accepted.
    const std::vector<std::pair<std::string, std::int64_t>> lengths = {
        {"21", 21},  {" 21 ", 21}, {"+21", 21}, {"0", 18}, {"-3", 18}, {"", 18},
        {"abc", 18}, {"21.0", 18}, {"2 1", 18}, {"1", 1},  {"60", 60},
    };
    for (const auto& [typed, days] : lengths) EXPECT_EQ(ClutchService::incubation_days(typed), days) << typed;
    // Only a sound length is kept: 1 to 60 days.
    for (const char* typed : {"61", "-5", "9223372036854775807", "9999999999999999999", "-9223372036854775808"})
        EXPECT_EQ(ClutchService::incubation_days(typed), 18) << typed;

    // 2024 is a leap year, so 28 February plus one day is the 29th. 30 February gives no date
    // instead of rolling into March, and results are zero-padded even when the input is not.
    const std::vector<std::tuple<std::string, std::int64_t, std::string>> sums = {
        {"2024-03-01", 18, "2024-03-19"},
        {"2024-2-28", 1, "2024-02-29"},
        {" 2023-12-31 ", 1, "2024-01-01"},
        {"01/03/2024", 18, ""},
        {"", 18, ""},
        {"2024-02-30", 1, ""},
    };
    for (const auto& [date, days, sum] : sums) EXPECT_EQ(ClutchService::add_days(date, days), sum) << date;

    // A clutch read with 21 days fills from 21; one with a text length from 18.
    EXPECT_EQ(
        ClutchService::normalize_eggs({chick("A", "")}, "2024-03-01", ClutchService::incubation_days("21"))[0]
            .expected_hatch_date,
        "2024-03-22");
}

TEST_F(ClutchServiceTest, CreateStoresTheFilledGridAndAnnouncesIt) {
    ClutchData d = data({chick("PT-1", "", "")});
    // Text that is no number does not block the save; the record gets 18, and the egg's expected
    // date is counted from that.
    d.incubation_days = "abc";
    d.reg_number = "  R-7 ";
    const Clutch c = w.clutches.create_clutch(d);
    EXPECT_EQ(w.log.take(), Events{"clutch_changed"});
    // The form data names no species; the clutch takes the active one.
    EXPECT_EQ(c.collection_id, w.species_a);
    EXPECT_EQ(c.reg_number, "R-7");
    EXPECT_EQ(c.incubation_days, 18);
    // One row was given, yet the full grid of eight is stored.
    ASSERT_EQ(c.eggs.size(), 8u);
    EXPECT_EQ(c.eggs[0].expected_hatch_date, "2024-03-19");
    EXPECT_EQ(c.eggs[1].lay_date, std::nullopt);  // an empty row is stored with no data
    EXPECT_EQ(c.is_closed, 0);
}

TEST_F(ClutchServiceTest, AnAbsurdIncubationLengthIsStoredAsTheDefaultWithItsDates) {
    for (const std::string typed : {"9223372036854775807", "9999999999999999999", "-5", "61"}) {
        SCOPED_TRACE(typed);
        // Recorded as closed, because the loop creates several clutches for one pair and a second
        // open one would be refused.
        ClutchData d = data({chick("PT-1", "", "")}, true);
        d.incubation_days = typed;
        const Clutch c = w.clutches.create_clutch(d);
        EXPECT_EQ(c.incubation_days, 18);
        EXPECT_EQ(c.eggs[0].expected_hatch_date, "2024-03-19");
        // The update reads the typed text again, so the default has to be applied on this path
        // too.
        const Clutch u = w.clutches.update_clutch(*c.id, d);
        EXPECT_EQ(u.incubation_days, 18);
        EXPECT_EQ(u.eggs[0].expected_hatch_date, "2024-03-19");
    }
}

// ---- who may write ---------------------------------------------------------------

// Each date of the grid is checked as the clutch's own: an impossible one is
// refused on create and update, and nothing of the clutch is written.
TEST_F(ClutchServiceTest, AnImpossibleEggDateIsRefusedAndStoresNothing) {
    const Clutch c = w.add_clutch();
    // Taken after the first clutch is added, so any difference later can only come from the
    // refused calls.
    const long long clutches_before = count(w.t.db, "SELECT COUNT(*) FROM clutches");
    const long long eggs_before = count(w.t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE lay_date IS NOT NULL");
    w.log.take();
    // Pointers to members let one loop put the bad date into each of the four date fields in turn.
    const std::vector<std::pair<const char*, std::string ClutchEggData::*>> fields = {
        {"lay", &ClutchEggData::lay_date},
        {"start", &ClutchEggData::incubation_start},
        {"expected", &ClutchEggData::expected_hatch_date},
        {"hatch", &ClutchEggData::hatch_date},
    };
    for (const auto& [name, field] : fields) {
        // The first and the last row of the grid, so a check that stops one row short is noticed.
        for (const std::size_t row : {std::size_t{0}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(name) + " of egg " + std::to_string(row + 1));
            std::vector<ClutchEggData> eggs(8);
            // Well formed but not a day of the calendar; a check of the text's shape alone would
            // let it through.
            eggs[row].*field = "2026-02-30";
            const ClutchData d = data(eggs);
            // The pair already has an open clutch, so this also shows that the dates are checked
            // before the rule of one open clutch per pair.
            EXPECT_EQ(refusal([&] { w.clutches.create_clutch(d); }), "Data inválida. Usa o formato AAAA-MM-DD.");
            EXPECT_EQ(refusal([&] { w.clutches.update_clutch(*c.id, d); }),
                      "Data inválida. Usa o formato AAAA-MM-DD.");
        }
    }
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM clutches"), clutches_before);
    // Empty rows are stored with a null lay date, so this count would rise if part of a refused
    // grid were written.
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE lay_date IS NOT NULL"), eggs_before);
    EXPECT_EQ(w.log.take(), Events{});
    // A ninth row is no part of the grid and is not read.
    std::vector<ClutchEggData> nine(9);
    nine[8].lay_date = "2026-02-30";
    EXPECT_EQ(refusal([&] { w.clutches.update_clutch(*c.id, data(nine)); }), "(accepted)");
}

TEST_F(ClutchServiceTest, RefusalsOfSpeciesPairAndMissingClutchStoreAndEmitNothing) {
    const std::int64_t other_male = w.add_bird({"B-1", "M", "", ""}, w.species_b);
    const std::int64_t other_female = w.add_bird({"B-2", "F", "", ""}, w.species_b);
    const std::int64_t other_pair = w.add_pair(other_male, other_female, w.species_b);
    const Clutch c = w.add_clutch();

    ClutchData no_pair = data();
    // Zero stands for no pair chosen and has its own sentence. A pair that does not exist and a
    // pair of another species share one.
    no_pair.pair_id = 0;
    ClutchData foreign_pair = data();
    foreign_pair.pair_id = other_pair;
    ClutchData missing_pair = data();
    missing_pair.pair_id = 999;
    ClutchData impossible_day = data();
    impossible_day.lay_date = "2026-02-30";

    // An ended pair takes no new clutch, open or recorded as history; its clutches still save.
    const std::int64_t ended_male = w.add_bird({"E-1", "M", "", ""});
    const std::int64_t ended_female = w.add_bird({"E-2", "F", "", ""});
    const std::int64_t ended_pair = w.add_pair(ended_male, ended_female);
    // Created while the pair is still active, so that saving a clutch of an ended pair can be
    // tried afterwards.
    const Clutch before_end = w.add_clutch({}, ended_pair);
    // Written straight to the table, so no service rule or event takes part in ending the pair.
    exec(w.t.db,
         "UPDATE pairs SET is_active = 0, end_date = '2024-01-01' WHERE id = " + std::to_string(ended_pair));
    ClutchData on_ended = data();
    on_ended.pair_id = ended_pair;
    // This pair also has an open clutch, but the ended pair is the reason given.
    EXPECT_EQ(refusal([&] { w.clutches.create_clutch(on_ended); }), "Só podes criar postura num casal ativo.");
    on_ended.is_closed = true;
    EXPECT_EQ(refusal([&] { w.clutches.create_clutch(on_ended); }), "Só podes criar postura num casal ativo.");
    EXPECT_NO_THROW(w.clutches.update_clutch(*before_end.id, on_ended));
    // Drops the event of the accepted update above; the log must be empty at the end of the test.
    w.log.take();

    EXPECT_EQ(refusal([&] { w.clutches.create_clutch(no_pair); }), "Seleciona um casal.");
    EXPECT_EQ(refusal([&] { w.clutches.create_clutch(foreign_pair); }), "Casal inválido para esta aba.");
    EXPECT_EQ(refusal([&] { w.clutches.update_clutch(*c.id, missing_pair); }), "Casal inválido para esta aba.");
    EXPECT_EQ(refusal([&] { w.clutches.update_clutch(999, data()); }), "Postura não encontrada.");
    EXPECT_EQ(refusal([&] { w.clutches.create_clutch(impossible_day); }),
              "Data inválida. Usa o formato AAAA-MM-DD.");
    EXPECT_EQ(refusal([&] { w.clutches.update_clutch(*c.id, impossible_day); }),
              "Data inválida. Usa o formato AAAA-MM-DD.");
    EXPECT_EQ(refusal([&] { w.clutches.close_clutch(999); }), "Postura não encontrada.");

    w.current = std::nullopt;
    // Without an active species, reading is refused as well as writing, and with the same
    // sentence.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { w.clutches.list_clutches(); }, [&] { w.clutches.get_clutch(*c.id); },
             [&] { w.clutches.create_clutch(data()); }, [&] { w.clutches.update_clutch(*c.id, data()); },
             [&] { w.clutches.close_clutch(*c.id); }, [&] { w.clutches.create_birds_from_clutch(*c.id); }})
        EXPECT_EQ(refusal(call), "Nenhuma espécie ativa selecionada.");

    w.current = w.species_b;
    // Under another species the clutch does not exist: the plain read returns nothing, while the
    // action on it is refused as not found.
    EXPECT_EQ(w.clutches.get_clutch(*c.id), std::nullopt);
    EXPECT_EQ(refusal([&] { w.clutches.create_birds_from_clutch(*c.id); }), "Postura não encontrada.");
    EXPECT_TRUE(w.clutches.list_clutches().empty());

    // The World's clutch and the one made before the pair ended; none of the refused calls added a
    // third.
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM clutches"), 2);
    EXPECT_EQ(w.log.take(), Events{});
}

TEST_F(ClutchServiceTest, OneOpenClutchPerPairWhateverTheWriteIncludingReopening) {
    const Clutch first = w.add_clutch();
    EXPECT_EQ(refusal([&] { w.clutches.create_clutch(data()); }), open_refusal(*first.id));
    // Saving the open clutch itself is no conflict.
    EXPECT_NO_THROW(w.clutches.update_clutch(*first.id, data()));
    // A clutch recorded as history does not open anything.
    const Clutch history = w.clutches.create_clutch(data({}, true));

    // Frees the pair for the next open clutch. The one recorded as history does not stand in the
    // way, because it was stored closed.
    w.clutches.close_clutch(*first.id);
    const Clutch second = w.clutches.create_clutch(data());
    w.log.take();

    // Re-opening a closed clutch (an update without the closed flag) is a second open clutch.
    EXPECT_EQ(refusal([&] { w.clutches.update_clutch(*first.id, data()); }), open_refusal(*second.id));
    // The message names the open clutch that blocks the save, not the one being saved.
    EXPECT_EQ(refusal([&] { w.clutches.update_clutch(*history.id, data()); }), open_refusal(*second.id));
    EXPECT_EQ(stored(*first.id).is_closed, 1);
    EXPECT_EQ(w.log.take(), Events{});

    // Closing stays possible, and once the open one is gone, re-opening is accepted.
    EXPECT_NO_THROW(w.clutches.update_clutch(*history.id, data({}, true)));
    // A deleted clutch no longer counts as open, so the first one can take its place.
    w.clutches.delete_clutch(*second.id);
    EXPECT_EQ(w.clutches.update_clutch(*first.id, data()).is_closed, 0);
    EXPECT_EQ(refusal([&] { w.clutches.create_clutch(data()); }), open_refusal(*first.id));

    // With two open clutches (as an import may leave them) the newest is named.
    exec(w.t.db, "UPDATE clutches SET is_closed = 0 WHERE id = " + std::to_string(*history.id));
    // Both open clutches have the same lay date, and the one recorded later is the one named.
    EXPECT_EQ(refusal([&] { w.clutches.create_clutch(data()); }), open_refusal(*history.id));
}

// ---- the close -------------------------------------------------------------------

TEST_F(ClutchServiceTest, CloseWantsARingOnEveryHatchedChickAndStoresNothingOtherwise) {
    // The numbers are egg numbers; the rest of the grid stays empty. The cases are no ring, a
    // ring, a status that needs none, and a ring of blanks only.
    const Clutch c = w.add_clutch(rows({{2, chick("", "Nasceu")},
                                        {3, chick("PT-3", "Nasceu")},
                                        {4, chick("", "Retido")},
                                        {5, chick("  ", " NASCEU ")}}));
    // Egg 5 is listed because its ring is only blanks and " NASCEU " is the same status despite
    // the capitals and spaces. Egg 4 has no ring either, but its status is not "Nasceu".
    const std::string sentence =
        "Não é possível fechar a postura. Existem aves com estado \"Nasceu\" e sem anilha definida nos ovos: 2, "
        "5.";
    // The same grid sent back with the closed flag, since closing through an ordinary save must
    // obey the same rule as the close call.
    ClutchData closing = ClutchData::from_clutch(c);
    closing.is_closed = true;
    EXPECT_EQ(refusal([&] { w.clutches.close_clutch(*c.id); }), sentence);
    EXPECT_EQ(refusal([&] { w.clutches.update_clutch(*c.id, closing); }), sentence);
    EXPECT_EQ(stored(*c.id).is_closed, 0);
    EXPECT_EQ(live_birds(), 2);  // the parents alone: egg 3's chick was not made either
    EXPECT_EQ(w.log.take(), Events{});

    // Ringing 2 and 5 unblocks it; the ringless "Retido" egg neither blocks nor makes a chick.
    closing.eggs[1].ring_number = "PT-2";
    // The rows are indexed from 0, so egg 5 is at position 4.
    closing.eggs[4].ring_number = "PT-5";
    std::vector<std::string> created;
    EXPECT_EQ(w.clutches.update_clutch(*c.id, closing, &created).is_closed, 1);
    // Chick names are built from pair, clutch and egg: pair 1, clutch 2, egg 3 would give "Filho
    // 1-2-3", with the ring added in brackets in the returned list.
    const std::string p = std::to_string(w.pair) + "-" + std::to_string(*c.id);
    EXPECT_EQ(created, (std::vector<std::string>{"Filho " + p + "-2 (PT-2)", "Filho " + p + "-3 (PT-3)",
                                                 "Filho " + p + "-5 (PT-5)"}));
    // The birds are announced first and the clutch last, one event for each chick made.
    EXPECT_EQ(w.log.take(), (Events{"bird_changed", "bird_changed", "bird_changed", "clutch_changed"}));
}

TEST_F(ClutchServiceTest, ChicksBecomeBirdsOfThePairOnceIncludingTheSoldOne) {
    ClutchEggData male_chick = chick("PT-3", "Nasceu", "2024-03-19");
    male_chick.sex = "M";
    // Five chicks but three birds: the dead one makes none, and "pt-3" is the ring of egg 3 in
    // other letters, so the lower egg number keeps it.
    const Clutch c = w.add_clutch(rows({{3, male_chick},
                                        {4, chick("PT-4", "retido", "2024-03-20")},
                                        {6, chick("PT-6", "Vendido", "2024-03-21")},
                                        {7, chick("PT-7", "Morreu", "2024-03-21")},
                                        {8, chick("pt-3", "Nasceu", "2024-03-22")}}));  // a ring twice: one bird

    std::vector<std::string> created;
    w.clutches.close_clutch(*c.id, &created);
    EXPECT_EQ(created.size(), 3u);
    EXPECT_EQ(w.log.take(), (Events{"bird_changed", "bird_changed", "bird_changed", "clutch_changed"}));

    const std::vector<Bird> birds = w.birds_of(w.species_a);
    // The two parents and three chicks. It must hold before the loop reads birds by position.
    ASSERT_EQ(birds.size(), 5u);
    const std::string p = std::to_string(w.pair) + "-" + std::to_string(*c.id);
    // The name is a string because it is put together from ids at run time; the other texts are
    // literals.
    struct Want {
        const char* ring;
        std::string name;
        const char* sex;
        const char* birth;
        const char* status;
        std::int64_t egg;
    };
    const std::vector<Want> want = {
        {"PT-3", "Filho " + p + "-3", "M", "2024-03-19", "Ativa", 3},
        {"PT-4", "Filho " + p + "-4", "U", "2024-03-20", "Ativa", 4},
        {"PT-6", "Filho " + p + "-6", "U", "2024-03-21", "Vendida", 6},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The parents come first in the list, so the chicks begin at position 2.
        const Bird& b = birds[i + 2];
        SCOPED_TRACE(want[i].ring);
        EXPECT_EQ(b.ring_number, want[i].ring);
        EXPECT_EQ(b.name, want[i].name);
        EXPECT_EQ(b.sex, want[i].sex);
        EXPECT_EQ(b.birth_date, want[i].birth);
        EXPECT_EQ(b.status, want[i].status);
        EXPECT_EQ(b.species, "Canário fêmea");  // the female's, though the male has another
        // Male first, then female; when only the female is live, her mutation stands alone.
        EXPECT_EQ(b.mutation_visual, "Lutino × Canela");
        EXPECT_EQ(b.origin, "Casal #" + std::to_string(w.pair) + " | Postura #" + std::to_string(*c.id));
        EXPECT_EQ(b.notes, "Criado automaticamente ao fechar a postura, a partir do ovo #" +
                               std::to_string(want[i].egg) + ".");
        // Even the chick already marked as sold gets no price, and the revenue count below shows
        // that no sale is booked for it.
        EXPECT_EQ(b.sale_price, std::nullopt);
        const Row parents = *w.bird_repo.get_parents(*b.id);
        EXPECT_EQ(parents.integer("father_bird_id"), w.male);
        EXPECT_EQ(parents.integer("mother_bird_id"), w.female);
    }
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM revenues"), 0);

    // The clutch no longer waits for any chick, and closing again makes nothing.
    const Clutch closed = stored(*c.id);
    // The chicks stop waiting because their rings now belong to birds, which is why the current
    // ring set has to be passed in.
    EXPECT_TRUE(
        ClutchService::get_clutch_list_metrics(closed, w.clutches.existing_rings()).pending_creation.empty());
    EXPECT_TRUE(w.clutches.create_birds_from_clutch(*c.id).empty());
    // The list still holds the three labels from the first close, so finding it empty shows that
    // the call clears it before filling it.
    w.clutches.close_clutch(*c.id, &created);
    EXPECT_TRUE(created.empty());
    // Closing a closed clutch is still a save and is announced as one, but no bird event comes
    // with it.
    EXPECT_EQ(w.log.take(), Events{"clutch_changed"});
    EXPECT_EQ(live_birds(), 5);
}

TEST_F(ClutchServiceTest, ARingHeldByABirdOfAnyStatusIsNotMadeAgain) {
    const std::vector<std::pair<std::string, std::string>> held_rings = {
        {"Vendida", "H-V1"}, {"Falecida", "H-F1"}, {"Transferida", "H-T1"}, {"Ativa", "H-A1"}};
    for (const auto& [status, ring] : held_rings) {
        SCOPED_TRACE(status);
        Bird held;
        held.collection_id = w.species_a;
        held.ring_number = ring;
        held.status = status;
        held.sale_price = 50.0;
        held.sale_date = "2024-05-01";
        // Goes through the repository, not a service, so no bird event enters the log checked
        // below.
        w.bird_repo.create(held);

        // Typed in other capitals and with blanks, it is still the same ring.
        const Clutch c = w.add_clutch(rows({{1, chick("  " + lower_ascii(ring) + " ", "Nasceu")}}));
        // Taken after the holder is stored, so only a bird made by the close could change it.
        const long long before = live_birds();
        EXPECT_EQ(w.clutches.close_clutch(*c.id).is_closed, 1);
        EXPECT_EQ(live_birds(), before);
        EXPECT_EQ(w.log.take(), Events{"clutch_changed"});
    }
}

}  // namespace

namespace {

// The chick that can be made comes first, so PT-1 is already under way when B-9 is refused. If the
// save were not undone as a whole, PT-1 would remain.
TEST_F(ClutchServiceTest, ARefusedChickLeavesNoChickAndNoClosedClutchAndARetryMakesEachOnce) {
    // A ring held in the same species is passed over quietly; one held in another species refuses
    // the whole call.
    w.add_bird({"B-9", "U", "", ""}, w.species_b);  // rings are unique across species
    const Clutch c = w.add_clutch(rows({{1, chick("PT-1", "Nasceu")}, {2, chick("B-9", "Nasceu")}}));

    EXPECT_EQ(refusal([&] { w.clutches.close_clutch(*c.id); }), "Já existe uma ave com essa anilha.");
    EXPECT_EQ(refusal([&] { w.clutches.create_birds_from_clutch(*c.id); }), "Já existe uma ave com essa anilha.");
    EXPECT_EQ(w.birds_of(w.species_a).size(), 2u);  // no PT-1 either
    EXPECT_EQ(stored(*c.id).is_closed, 0);
    EXPECT_EQ(w.log.take(), Events{});

    // Subscribers see the whole save: when a chick is announced its clutch is already closed.
    std::vector<std::int64_t> closed_when_announced;
    // Reads the clutch from inside the event. If birds were announced before the clutch was saved,
    // this would record 0 instead of 1.
    w.bus.subscribe("bird_changed", [&](const EventArg&) {
        closed_when_announced.push_back(*w.clutches.get_clutch(*c.id)->is_closed);
    });
    // Taken from the stored clutch after the refusals, so the retry starts from what the database
    // really holds.
    ClutchData fixed = ClutchData::from_clutch(stored(*c.id));
    fixed.eggs[1].ring_number = "PT-2";
    fixed.is_closed = true;
    w.clutches.update_clutch(*c.id, fixed);
    EXPECT_EQ(w.log.take(), (Events{"bird_changed", "bird_changed", "clutch_changed"}));
    EXPECT_EQ(closed_when_announced, (std::vector<std::int64_t>{1, 1}));
    // Two parents and two chicks: the failed attempts left no extra PT-1 behind.
    EXPECT_EQ(w.birds_of(w.species_a).size(), 4u);
}

TEST_F(ClutchServiceTest, ChicksOfAnOpenClutchOnDemandAndTheirParentsOnlyWhenLive) {
    // The pair still exists, but its male is marked as deleted, so the chicks must be made with
    // the mother alone.
    exec(w.t.db, "UPDATE birds SET deleted_at = '2024-01-01T00:00:00' WHERE id = " + std::to_string(w.male));
    const Clutch c = w.add_clutch(rows({{1, chick("PT-1", "Nasceu")}, {2, chick("PT-2", "Retido")}}));

    const std::string p = std::to_string(w.pair) + "-" + std::to_string(*c.id);
    EXPECT_EQ(w.clutches.create_birds_from_clutch(*c.id),
              (std::vector<std::string>{"Filho " + p + "-1 (PT-1)", "Filho " + p + "-2 (PT-2)"}));
    // Only birds are announced, because making chicks on demand leaves the clutch itself unchanged
    // and open.
    EXPECT_EQ(w.log.take(), (Events{"bird_changed", "bird_changed"}));
    EXPECT_EQ(stored(*c.id).is_closed, 0);
    // The rings now belong to birds, so asking again makes nothing and sends nothing.
    EXPECT_TRUE(w.clutches.create_birds_from_clutch(*c.id).empty());
    EXPECT_EQ(w.log.take(), Events{});

    // The last bird in the list is the one made last, the chick of egg 2.
    const Bird chick_bird = w.birds_of(w.species_a).back();
    const Row parents = *w.bird_repo.get_parents(*chick_bird.id);
    EXPECT_TRUE(parents.is_null("father_bird_id"));
    EXPECT_EQ(parents.integer("mother_bird_id"), w.female);
    EXPECT_EQ(chick_bird.mutation_visual, "Canela");  // the female's alone
}

TEST_F(ClutchServiceTest, AnUpdateRewritesTheWholeRecordAndADeleteKeepsTheChicks) {
    ClutchData d = data({chick("PT-1", "Nasceu")});
    d.notes = "primeira";
    d.viveiro_no = "V2";
    const Clutch c = w.clutches.create_clutch(d);

    // Two rows without data, so the ring of egg 1 has to be cleared by the update and not kept
    // from before.
    ClutchData next = data({{}, chick("", "", "")});
    next.lay_date = "2024-04-01";
    next.incubation_days = "21";
    const Clutch updated = w.clutches.update_clutch(*c.id, next);
    // Fields the new data leaves unset are not carried over from the old record. Notes come back
    // as empty text, the other field as null.
    EXPECT_EQ(updated.notes, "");
    EXPECT_EQ(updated.viveiro_no, std::nullopt);
    EXPECT_EQ(updated.incubation_days, 21);
    ASSERT_EQ(updated.eggs.size(), 8u);
    EXPECT_EQ(updated.eggs[0].ring_number, std::nullopt);
    EXPECT_EQ(updated.eggs[1].expected_hatch_date, std::nullopt);  // a row without data stays empty

    // Makes nothing, since the update removed the only chick. The next save puts PT-1 back, and
    // the call after it makes the one bird counted at the end.
    w.clutches.create_birds_from_clutch(*c.id);
    w.clutches.update_clutch(*c.id, data({chick("PT-1", "Nasceu")}));
    w.clutches.create_birds_from_clutch(*c.id);
    w.log.take();
    w.clutches.delete_clutch(*c.id);
    EXPECT_EQ(w.log.take(), Events{"clutch_changed"});
    EXPECT_EQ(w.clutches.get_clutch(*c.id), std::nullopt);
    // The eggs are marked as deleted together with their clutch, so none is left live without one.
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM clutch_eggs WHERE deleted_at IS NULL"), 0);
    // The parents and the chick PT-1, which outlives the clutch it came from.
    EXPECT_EQ(live_birds(), 3);
}

TEST_F(ClutchServiceTest, ListsAndPairActivityReadTheSpeciesOnce) {
    const std::int64_t m2 = w.add_bird({"M-2", "M", "", ""});
    const std::int64_t f2 = w.add_bird({"F-2", "F", "", ""});
    const std::int64_t pair2 = w.add_pair(m2, f2);
    const Clutch a = w.add_clutch(rows({{1, chick("PT-1", "Nasceu")}, {2, chick("PT-2", "Nasceu")}}));
    const Clutch b = w.add_clutch({}, pair2);
    w.clutches.create_birds_from_clutch(*a.id);
    // The lambda runs at once and hands over the changed bird. PT-2 becomes sold after it was
    // made, to check that a sold bird still counts as holding its ring.
    w.bird_repo.update([&] {
        Bird sold = *w.bird_repo.find_by_ring_exact(w.species_a, "PT-2");
        sold.status = "Vendida";
        return sold;
    }());

    std::vector<std::int64_t> ids;
    for (const Clutch& c : w.clutches.list_clutches()) ids.push_back(*c.id);
    // The clutch made later comes first in the list.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{*b.id, *a.id}));
    // With a pair given, the list is limited to that pair's clutches.
    EXPECT_EQ(w.clutches.list_clutches("", pair2).size(), 1u);

    EXPECT_TRUE(w.clutches.existing_rings().contains("pt-2"));  // sold birds hold their rings
    const clutch_analysis::PairActivity activity = w.clutches.get_pair_activity(w.pair);
    EXPECT_EQ(activity.clutches_total, 1);
    // Both ringed chicks still count as creatable although they are birds by now. Pending drops to
    // 0 because both rings are held, one of them by the sold bird.
    EXPECT_EQ(activity.creatable_total, 2);
    EXPECT_EQ(activity.pending_creation_total, 0);
}

}  // namespace
