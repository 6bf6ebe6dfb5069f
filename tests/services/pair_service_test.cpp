/*
 * Exercises pair handling end to end against a fresh test database: validation, create, update,
 * ending, deletion, conflicts and reactivation, then the wording of a pair's reproductive state.
 * Tests on the fixture arrange rows through the builder, start the event record, call the service,
 * and compare the returned pair, the stored columns, the birds' cages and the order of events.
 * Refusals are compared as complete Portuguese sentences, so rewording a message breaks a test.
 * Where an operation is refused, the tests also look for traces of partial work, such as changed
 * rows, moved birds or published events. The reproductive state tests need no database and feed
 * activity values straight to a static function.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/domain_error.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "services/clutch_analysis.h"
#include "services/pair_service.h"
#include "support/event_log.h"
#include "support/pairsvc_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

// The frozen day doubles as the expected default for empty start and end dates. Other literals
// depend on its place in time: pairs starting on 2026-01-01 must lie before it so they can end
// today, and 2026-04-01 must lie after it so that ending today is refused.
const std::string TODAY = "2026-03-15";
const char* BIRD = events::BIRD_CHANGED;
const char* PAIR = events::PAIR_CHANGED;

// Turns a thrown DomainError into its text, so one EXPECT_EQ checks both that the action was
// refused and why. Other exception types pass through and fail the test.
std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const DomainError& e) {
        return e.what();
    }
    // Reached only when the action completed. The text matches no expected sentence, so a missing
    // refusal shows up plainly in the failure output.
    return "(no refusal)";
}

// A pair service over a fresh database: species "Canários" current, a second
// species, two males and two females with cages, and a record of the events.
class PairServiceTest : public ::testing::Test {
public:  // the tables of cases reach into the fixture
    // Members are built in declaration order, so the clock is already frozen when the database and
    // the builder further down come to life.
    FrozenClock clock{TODAY + " 10:30:00"};
    TestDb t;
    EventBus bus;
    PairsvcBuilder make{t.db};
    std::optional<std::int64_t> current;
    // The lambda reads the fixture's current species on each call instead of copying it once, so a
    // test can change or reset the species after the service is built.
    PairService service{PairRepository(t.db), BirdRepository(t.db), bus, [this] { return current; }};

    std::int64_t sp = make.species("Canários");
    std::int64_t other = make.species("Periquitos");
    std::int64_t m1 = make.bird(sp, "Rei", "M", "PT-1", "G1");
    std::int64_t m2 = make.bird(sp, "Duque", "M", "PT-2", "G2");
    std::int64_t f1 = make.bird(sp, "Rainha", "F", "PT-3", "G3");
    std::int64_t f2 = make.bird(sp, "Condessa", "F", "PT-4", "G4");

    // Set in the body because sp is declared after current: an initializer on current would read
    // sp before it had a value.
    PairServiceTest() { current = sp; }

    // Starts listening afresh, so only the operation under test is heard (the
    // bus has no unsubscribe: the recorder subscribes once and is cleared).
    void record() {
        if (recorder) recorder->clear();
        else recorder.emplace(bus, std::vector<std::string>{BIRD, PAIR});
    }
    // Also gives an empty list when record() has not run yet. A test that expects silence must
    // therefore call record() first, or the check would pass without listening to anything.
    std::vector<std::string> events() const { return recorder ? recorder->seen() : std::vector<std::string>{}; }

    // The defaults describe an active pair with no dates and no cage. Both bird ids are set even
    // when 0 is passed, so a truly absent id has to be reset by the caller.
    static PairData data(std::int64_t male, std::int64_t female, const std::string& start = "",
                         const std::string& end = "", bool active = true, const std::string& cage = "") {
        PairData d;
        d.male_bird_id = male;
        d.female_bird_id = female;
        d.start_date = start;
        d.end_date = end;
        d.is_active = active;
        d.cage_no = cage;
        return d;
    }

    // Reads the stored row and not the Pair the service returned, so a test can check pairs that
    // an operation changed on the side, such as an ended rival.
    std::string col(std::int64_t pair_id, const std::string& column) const {
        return scalar(t.db, "SELECT " + column + " FROM pairs WHERE id = " + std::to_string(pair_id));
    }
    long long pairs_count() const { return count(t.db, "SELECT COUNT(*) FROM pairs"); }
    // Keeps the order of the ids passed in, so expected lists must name the cages in that same
    // order.
    std::vector<std::string> cages(const std::vector<std::int64_t>& birds) const {
        std::vector<std::string> out;
        for (auto b : birds) out.push_back(make.cage_of(b));
        return out;
    }

    std::optional<EventLog> recorder;
};

// Reduces pairs to their ids while keeping their order, because the conflict test checks the
// sequence as well as the content. Each pair must carry an id, since the optional is dereferenced
// unchecked.
std::vector<std::int64_t> ids(const std::vector<Pair>& pairs) {
    std::vector<std::int64_t> out;
    for (const auto& p : pairs) out.push_back(*p.id);
    return out;
}

// ---- validation ------------------------------------------------------------------

struct RefusalCase {
    // Becomes the last part of the generated test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    // Prepares the database and gives the mapping to create.
    std::function<PairData(PairServiceTest&)> setup;
    // The complete message of the first rule that should fail, compared character by character.
    std::string sentence;
};

// GoogleTest builds a new fixture for each parameter, so rows added or birds deleted by one case
// cannot reach the next.
class PairValidationTest : public PairServiceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PairValidationTest, FirstFailureWinsAndNothingIsWritten) {
    // Setup runs before the count and before listening starts, so its own rows are part of the
    // baseline and only create_pair can disturb it.
    const PairData d = GetParam().setup(*this);
    const long long before = pairs_count();
    record();
    EXPECT_EQ(refusal([&] { service.create_pair(d); }), GetParam().sentence);
    EXPECT_EQ(pairs_count(), before);
    EXPECT_TRUE(events().empty());
    // The birds must still be in the cages the fixture gave them. This holds for the deleted male
    // too, whose row keeps its cage.
    EXPECT_EQ(cages({m1, m2, f1, f2}), (std::vector<std::string>{"G1", "G2", "G3", "G4"}));
}

// Each case breaks the rule it names while satisfying those expected to be checked before it.
// NoMale passes id 0 and NoFemale an empty optional, so both forms of a missing bird are covered.
// EndBeforeStart needs dates normalised before comparison: as raw text "2024-3-6" sorts after
// "2024-03-07", because '3' is greater than '0'. ExactDuplicateOfEndedPair likewise matches only
// once "2024-3-7" becomes "2024-03-07", and its different end date shows that the end is not part
// of the key.
INSTANTIATE_TEST_SUITE_P(
    Rules, PairValidationTest,
    ::testing::Values(
        RefusalCase{"NoMale", [](PairServiceTest& s) { return s.data(0, s.f1); }, "Seleciona macho e fêmea."},
        RefusalCase{"NoFemale",
                    [](PairServiceTest& s) {
                        PairData d = s.data(s.m1, 0);
                        d.female_bird_id.reset();
                        return d;
                    },
                    "Seleciona macho e fêmea."},
        RefusalCase{"SameBird", [](PairServiceTest& s) { return s.data(s.f1, s.f1); },
                    "O macho e a fêmea não podem ser a mesma ave."},
        RefusalCase{"DayFirstDate", [](PairServiceTest& s) { return s.data(s.m1, s.f1, "07/03/2024"); },
                    "Data inválida. Usa o formato AAAA-MM-DD."},
        RefusalCase{"EndBeforeStart",
                    [](PairServiceTest& s) { return s.data(s.m1, s.f1, "2024-03-07", "2024-3-6", false); },
                    "data de fim não pode ser anterior a data de início."},
        RefusalCase{"NoSpecies",
                    [](PairServiceTest& s) {
                        s.current.reset();
                        return s.data(s.m1, s.f1);
                    },
                    "Nenhuma espécie ativa selecionada."},
        RefusalCase{"MaleIsFemale", [](PairServiceTest& s) { return s.data(s.f2, s.f1); },
                    "A ave escolhida como macho não é válida para esta aba."},
        RefusalCase{"MaleOfOtherSpecies",
                    [](PairServiceTest& s) { return s.data(s.make.bird(s.other, "Azul", "M"), s.f1); },
                    "A ave escolhida como macho não é válida para esta aba."},
        RefusalCase{"DeletedMale",
                    [](PairServiceTest& s) {
                        s.make.delete_bird(s.m1);
                        return s.data(s.m1, s.f1);
                    },
                    "A ave escolhida como macho não é válida para esta aba."},
        RefusalCase{"FemaleIsMale", [](PairServiceTest& s) { return s.data(s.m1, s.m2); },
                    "A ave escolhida como fêmea não é válida para esta aba."},
        RefusalCase{"ExactDuplicateOfEndedPair",
                    [](PairServiceTest& s) {
                        s.make.pair(s.sp, s.m1, s.f1, "2024-03-07", false, "2024-06-01");
                        return s.data(s.m1, s.f1, "2024-3-7", "2024-07-01", false);
                    },
                    "Já existe um casal com esse macho, essa fêmea e essa data de início."},
        RefusalCase{"ActiveDuplicate",
                    [](PairServiceTest& s) {
                        s.make.pair(s.sp, s.m1, s.f1, "2024-01-01");
                        return s.data(s.m1, s.f1, "2025-01-01");
                    },
                    "Já existe um casal ativo com esse macho e essa fêmea."},
        RefusalCase{"MaleActiveInAnotherSpecies",
                    [](PairServiceTest& s) {
                        s.make.pair(s.other, s.m1, s.make.bird(s.other, "Verde", "F"));
                        return s.data(s.m1, s.f1);
                    },
                    "Esse macho já está num casal ativo."},
        RefusalCase{"FemaleActive",
                    [](PairServiceTest& s) {
                        s.make.pair(s.sp, s.m2, s.f1);
                        return s.data(s.m1, s.f1);
                    },
                    "Essa fêmea já está num casal ativo."},
        RefusalCase{"HistoryWithoutEnd", [](PairServiceTest& s) { return s.data(s.m1, s.f1, "", "", false); },
                    "Se o casal for guardado como histórico, indica a data de fim."}),
    [](const ::testing::TestParamInfo<RefusalCase>& c) { return std::string(c.param.name); });

TEST_F(PairServiceTest, SpeciesScopedOperationsRefuseWithoutASpecies) {
    // The builder is given its species explicitly, so this pair exists whatever the current
    // species is, and the refusals below cannot come from a missing pair.
    const std::int64_t p = make.pair(sp, m1, f1);
    current.reset();
    const std::vector<std::function<void()>> actions = {
        [&] { service.list_pairs(); },
        [&] { service.get_active_conflicts_for_pair(p); },
        [&] { service.reactivate_pair(p, true); },
        [&] { service.get_active_pair_by_bird(m1); },
    };
    for (const auto& action : actions) EXPECT_EQ(refusal(action), "Nenhuma espécie ativa selecionada.");
    // An id of 0 counts as no species, just like an empty optional.
    current = 0;
    EXPECT_EQ(refusal([&] { service.list_pairs(); }), "Nenhuma espécie ativa selecionada.");
}

// A pair whose male or female was deleted shows on no screen, so it must not
// hold back the partner that is left.
TEST_F(PairServiceTest, PairsWithADeletedBirdHoldNoOneBack) {
    // m1 is left in a pair of the current species whose female is gone, and m2 in one of the other
    // species, so the rule is tried both within a species and across species.
    const std::int64_t gone_with = make.pair(sp, m1, f1);
    make.delete_bird(f1);
    const std::int64_t verde = make.bird(other, "Verde", "F");
    const std::int64_t gone_there = make.pair(other, m2, verde);
    make.delete_bird(verde);
    const std::int64_t ended = make.pair(sp, m1, f2, "2025-01-01", false, "2025-06-01");

    EXPECT_FALSE(service.get_active_pair_by_bird(m1));
    EXPECT_TRUE(service.get_active_conflicts_for_pair(ended).empty());
    // Called without permission to end conflicts, so it succeeds only if the pair with the deleted
    // female is not counted as a conflict.
    EXPECT_EQ(service.reactivate_pair(ended).is_active, 1);
    // m2 still has an active row in the other species. Creation checks birds across species, so it
    // too must pass over pairs with a deleted partner.
    const Pair created = service.create_pair(data(m2, make.bird(sp, "Marquesa", "F")));
    EXPECT_EQ(created.is_active, 1);

    // m1 now has two rows marked active, and the lookup must pick the one whose birds both still
    // exist.
    EXPECT_EQ(service.get_active_pair_by_bird(m1)->id, ended);
    EXPECT_EQ(col(gone_with, "is_active"), "1");  // left as they were
    EXPECT_EQ(col(gone_there, "is_active"), "1");
}

// ---- create and update -----------------------------------------------------------

TEST_F(PairServiceTest, CreateStoresTheCleanPairAndMovesItsBirdsToItsCage) {
    record();
    // Unpadded date, empty end and padded cage and notes each need cleaning: the date gains its
    // zeros, the empty end is stored as no value, and the outer spaces go.
    PairData d = data(m1, f1, "2024-3-7", "", true, "  C-9 ");
    d.notes = "  bom casal ";
    const Pair p = service.create_pair(d);

    EXPECT_EQ(p.collection_id, sp);
    EXPECT_EQ(p.start_date, "2024-03-07");
    EXPECT_FALSE(p.end_date);
    EXPECT_EQ(p.cage_no, "C-9");
    EXPECT_EQ(p.notes, "bom casal");
    EXPECT_EQ(p.male_name, "Rei");
    EXPECT_EQ(cages({m1, f1}), (std::vector<std::string>{"C-9", "C-9"}));
    // Moving two birds gives a single bird event, and it comes before the pair event.
    EXPECT_EQ(events(), (std::vector<std::string>{BIRD, PAIR}));
}

TEST_F(PairServiceTest, OnlyAPairActiveAfterTheSaveMovesItsBirds) {
    // An ended pair recorded as history.
    record();
    // The pair keeps "OLD" as its own cage while the birds stay in G1 and G3. With no bird
    // touched, only the pair event is published.
    const Pair history = service.create_pair(data(m1, f1, "2020-01-01", "2020-12-31", false, "OLD"));
    EXPECT_EQ(cages({m1, f1}), (std::vector<std::string>{"G1", "G3"}));
    EXPECT_EQ(events(), (std::vector<std::string>{PAIR}));

    // Editing that ended pair later.
    record();
    service.update_pair(*history.id, data(m1, f1, "2020-01-01", "2020-12-31", false, "OTHER"));
    EXPECT_EQ(col(*history.id, "cage_no"), "OTHER");
    EXPECT_EQ(cages({m1, f1}), (std::vector<std::string>{"G1", "G3"}));
    EXPECT_EQ(events(), (std::vector<std::string>{PAIR}));

    // An active pair saved as history with an end date: the birds stay too.
    const Pair live = service.create_pair(data(m2, f2, "2026-01-01", "", true, "N1"));
    // What counts is the state after the save, not before it. Creation put both birds in N1, and
    // since this save leaves the pair inactive, N2 reaches the pair's row at most and not the
    // birds.
    service.update_pair(*live.id, data(m2, f2, "2026-01-01", "2026-03-01", false, "N2"));
    EXPECT_EQ(cages({m2, f2}), (std::vector<std::string>{"N1", "N1"}));
    EXPECT_EQ(col(*live.id, "is_active"), "0");
}

TEST_F(PairServiceTest, UpdatingAnActivePairCopiesItsCageEvenWhenEmpty) {
    // The builder writes the pair's cage without moving the birds, so f1 is still in G3 here. Both
    // cages must come out empty, which only the update can cause.
    const std::int64_t p = make.pair(sp, m1, f1, "2026-01-01", true, "", "G1");
    record();
    PairData d = data(m1, f1, "2026-01-02");
    d.notes = "";
    const Pair updated = service.update_pair(p, d);

    EXPECT_EQ(updated.id, p);
    EXPECT_EQ(updated.start_date, "2026-01-02");
    EXPECT_FALSE(updated.cage_no);
    EXPECT_EQ(cages({m1, f1}), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(events(), (std::vector<std::string>{BIRD, PAIR}));
    // Both birds are valid and free, so the unknown pair id is the only reason left to refuse.
    EXPECT_EQ(refusal([&] { service.update_pair(9999, data(m2, f2)); }), "Casal não encontrado.");
}

TEST_F(PairServiceTest, ReplacingTheMaleEndsThePairAndStartsANewOne) {
    const std::int64_t old_pair = make.pair(sp, m1, f1, "2026-01-01", true, "", "G1");
    record();
    // A changed bird turns the update into an end followed by a create. The empty start date
    // becomes today, the same day the old pair ends.
    const Pair fresh = service.update_pair(old_pair, data(m2, f1, "", "", true, "B2"));

    EXPECT_NE(fresh.id, old_pair);
    EXPECT_EQ(fresh.male_bird_id, m2);
    EXPECT_EQ(fresh.start_date, TODAY);
    EXPECT_EQ(fresh.is_active, 1);
    EXPECT_EQ(col(old_pair, "is_active"), "0");
    EXPECT_EQ(col(old_pair, "end_date"), TODAY);
    // Ending the old pair clears the cages of m1 and f1, then creation places m2 and f1 in B2. The
    // remaining female is thus moved twice, and the reverse order would leave her without a cage.
    EXPECT_EQ(cages({m1, m2, f1}), (std::vector<std::string>{"", "B2", "B2"}));
    // One bird and pair event from the ending, then one of each from the creation.
    EXPECT_EQ(events(), (std::vector<std::string>{BIRD, PAIR, BIRD, PAIR}));

    // The old pair is now history, so its birds can no longer be exchanged, even though its other
    // fields can still be edited.
    EXPECT_EQ(refusal([&] { service.update_pair(old_pair, data(m1, f2, "2026-01-01", TODAY, false)); }),
              "Este casal já está no histórico. Para trocar macho ou fêmea, cria um novo casal.");
}

// Everything that can refuse a replacement is checked before the old pair ends.
TEST_F(PairServiceTest, ARefusedReplacementLeavesEveryPairAsItWas) {
    struct Case {
        const char* name;
        // The edit to submit, built before any case runs. Only fixture birds may appear in it,
        // since their ids survive the clean-up between cases.
        PairData change;
        // Runs after the old pair exists, because some sentences contain an id that is known only
        // once the row has been inserted.
        std::function<std::string(std::int64_t old_pair)> setup;  // gives the sentence
    };
    // In the first case the empty start date resolves to 2026-03-15, the start of the ended pair
    // just added, so the duplicate appears only after the default is applied. In the third, the
    // stored start is moved to 2026-04-01, so ending on 2026-03-15 would come before it. Each of
    // these would leave the old pair ended with no successor if it were noticed too late.
    const std::vector<Case> cases = {
        {"the new pair collides with an ended one started today", data(m2, f1, ""),
         [&](std::int64_t) {
             make.pair(sp, m2, f1, TODAY, false, TODAY);
             return "Já existe um casal com esse macho, essa fêmea e essa data de início.";
         }},
        {"the old pair has an open clutch", data(m2, f1, "2026-01-01"),
         [&](std::int64_t old_pair) {
             return "Não podes terminar este casal porque ainda tem postura(s) ativa(s): #" +
                    std::to_string(make.clutch(sp, old_pair)) +
                    ". Fecha primeiro a postura ativa antes de terminares o casal.";
         }},
        {"the old pair would end before it started", data(m2, f1, "2026-04-01"),
         [&](std::int64_t old_pair) {
             exec(t.db, "UPDATE pairs SET start_date = '2026-04-01' WHERE id = " + std::to_string(old_pair));
             return "data de fim não pode ser anterior a data de início.";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Eggs go before clutches and clutches before pairs, so no row is left pointing at a
        // deleted one. Birds are not reset: the cases share them and rely on each refusal leaving
        // the cages alone.
        exec(t.db, "DELETE FROM clutch_eggs; DELETE FROM clutches; DELETE FROM pairs;");
        const std::int64_t old_pair = make.pair(sp, m1, f1, "2026-01-01", true, "", "G1");
        const std::string sentence = c.setup(old_pair);
        const long long before = pairs_count();
        record();
        EXPECT_EQ(refusal([&] { service.update_pair(old_pair, c.change); }), sentence);
        EXPECT_EQ(col(old_pair, "is_active"), "1");
        EXPECT_EQ(col(old_pair, "end_date"), "");
        EXPECT_EQ(pairs_count(), before);
        // Ending the old pair would have emptied the cages of m1 and f1, so unchanged values show
        // that the first half of the replacement did not run.
        EXPECT_EQ(cages({m1, m2, f1}), (std::vector<std::string>{"G1", "G2", "G3"}));
        EXPECT_TRUE(events().empty());
    }
}

// ---- ending -----------------------------------------------------------------------

TEST_F(PairServiceTest, OpenClutchesBlockEveryEndHighestFirst) {
    const std::int64_t p = make.pair(sp, m1, f1, "2026-01-01");
    // Four clutches are made and only two may appear in the message: the closed one and the
    // deleted one do not block. The two that remain are listed with the newer id first.
    const std::int64_t low = make.clutch(sp, p);
    make.clutch(sp, p, {}, true);  // closed
    const std::int64_t gone = make.clutch(sp, p);
    const std::int64_t high = make.clutch(sp, p);
    make.clutches.delete_(gone);
    const std::string sentence = "Não podes terminar este casal porque ainda tem postura(s) ativa(s): #" +
                                 std::to_string(high) + ", #" + std::to_string(low) +
                                 ". Fecha primeiro a postura ativa antes de terminares o casal.";

    record();
    EXPECT_EQ(refusal([&] { service.terminate_pair(p); }), sentence);
    // Same birds, but saved as history. Ending a pair through the edit form must meet the same
    // barrier as terminate_pair.
    EXPECT_EQ(refusal([&] { service.update_pair(p, data(m1, f1, "2026-01-01", TODAY, false)); }), sentence);
    // The screens' check before their termination dialog says the same.
    EXPECT_EQ(refusal([&] { service.ensure_can_terminate(p); }), sentence);
    EXPECT_EQ(col(p, "is_active"), "1");
    EXPECT_TRUE(events().empty());

    // Closing the clutches is enough to lift the block; they need not be deleted.
    exec(t.db, "UPDATE clutches SET is_closed = 1");
    EXPECT_NO_THROW(service.ensure_can_terminate(p));
    EXPECT_EQ(service.terminate_pair(p).is_active, 0);
}

TEST_F(PairServiceTest, TerminateMovesEachBirdToItsNewCage) {
    const std::int64_t p = make.pair(sp, m1, f1, "2026-01-01", true, "", "G1");
    record();
    // The empty end date becomes today, and each bird gets its own cage with the outer spaces
    // removed, independent of the pair's cage G1.
    const Pair ended = service.terminate_pair(p, "", "  M-7 ", "F-7");

    EXPECT_EQ(ended.is_active, 0);
    EXPECT_EQ(ended.end_date, TODAY);
    EXPECT_EQ(cages({m1, f1}), (std::vector<std::string>{"M-7", "F-7"}));
    EXPECT_EQ(events(), (std::vector<std::string>{BIRD, PAIR}));

    // Ended again: the date is replaced, an empty cage clears, a deleted bird is skipped.
    make.delete_bird(f1);
    // Ending an already ended pair is allowed and works as a correction. The female is deleted by
    // now, so she keeps F-7 and does not receive F-8.
    EXPECT_EQ(service.terminate_pair(p, "2026-3-1", "", "F-8").end_date, "2026-03-01");
    EXPECT_EQ(cages({m1, f1}), (std::vector<std::string>{"", "F-7"}));
    EXPECT_EQ(refusal([&] { service.terminate_pair(9999); }), "Casal não encontrado.");
}

TEST_F(PairServiceTest, TerminateChecksItsEndDateAsThePairFormDoes) {
    const std::int64_t p = make.pair(sp, m1, f1, "2025-06-10");
    // One case each for a wrong layout, a month that does not exist and a date one day before the
    // pair's start on 2025-06-10.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"10/07/2025", "Data inválida. Usa o formato AAAA-MM-DD."},
        {"2025-13-01", "Data inválida. Usa o formato AAAA-MM-DD."},
        {"2025-06-09", "data de fim não pode ser anterior a data de início."},
    };
    record();
    for (const auto& [end, sentence] : refused) EXPECT_EQ(refusal([&] { service.terminate_pair(p, end); }), sentence);
    EXPECT_EQ(col(p, "is_active"), "1");
    EXPECT_TRUE(events().empty());

    // Trimmed and padded, the text equals the start date, which fixes the boundary: a pair may end
    // on the day it began.
    EXPECT_EQ(service.terminate_pair(p, " 2025-6-10 ").end_date, "2025-06-10");  // the start day itself
}

TEST_F(PairServiceTest, DeleteLeavesClutchesAndBirds) {
    const std::int64_t p = make.pair(sp, m1, f1);
    // This clutch is open. It would block ending the pair, yet it does not block deletion, and it
    // must still be found afterwards.
    const std::int64_t c = make.clutch(sp, p);
    record();
    service.delete_pair(p);
    EXPECT_FALSE(service.get_pair(p));
    EXPECT_TRUE(make.clutches.get_by_id(c));
    EXPECT_EQ(cages({m1, f1}), (std::vector<std::string>{"G1", "G3"}));
    // No cage changes on deletion, so there is no bird event.
    EXPECT_EQ(events(), (std::vector<std::string>{PAIR}));
}

// ---- conflicts and reactivation ---------------------------------------------------

TEST_F(PairServiceTest, ConflictsListTheMalesPairsFirstWithoutRepeats) {
    const std::int64_t m3 = make.bird(sp, "Barão", "M");
    const std::int64_t p = make.pair(sp, m1, f1, "2024-01-01", false, "2024-12-31");
    // This pair shares both birds with p, so it matches on the male side and again on the female
    // side. It must be listed once, at its place among the male's pairs.
    const std::int64_t both = make.pair(sp, m1, f1, "2025-01-01");
    const std::int64_t male_only = make.pair(sp, m1, f2);
    const std::int64_t female_only = make.pair(sp, m3, f1);
    make.pair(sp, m1, f2, "2020-01-01", false, "2020-02-01");  // ended
    make.pair(other, m1, make.bird(other, "Verde", "F"));      // another species

    // The same second for all: the newer id counts as the more recent change.
    EXPECT_EQ(ids(service.get_active_conflicts_for_pair(p)),
              (std::vector<std::int64_t>{male_only, both, female_only}));
    EXPECT_EQ(service.get_active_pair_by_bird(m1)->id, male_only);
    // Half an hour after the frozen clock, so the time of the last change now outweighs the higher
    // id of male_only.
    exec(t.db, "UPDATE pairs SET updated_at = '2026-03-15T11:00:00' WHERE id = " + std::to_string(both));
    EXPECT_EQ(service.get_active_pair_by_bird(m1)->id, both);
}

TEST_F(PairServiceTest, ReactivationEndsTheConflictsOnlyWhenAllowed) {
    const std::int64_t p = make.pair(sp, m1, f1, "2025-01-01", false, "2025-12-31", "P");
    const std::int64_t rival = make.pair(sp, m2, f1, "2026-01-01", true, "", "R");

    record();
    // Without the flag a conflict is only reported, by id, and the rival stays active.
    EXPECT_EQ(refusal([&] { service.reactivate_pair(p); }),
              "Uma ou ambas as aves já estão noutro casal ativo (#" + std::to_string(rival) + ").");
    EXPECT_EQ(col(rival, "is_active"), "1");
    EXPECT_TRUE(events().empty());

    const Pair back = service.reactivate_pair(p, true);
    EXPECT_EQ(back.is_active, 1);
    EXPECT_FALSE(back.end_date);
    EXPECT_EQ(col(rival, "is_active"), "0");
    EXPECT_EQ(col(rival, "end_date"), TODAY);
    // Ending the rival clears the cages of m2 and f1. Reactivation then places no bird, so f1
    // stays empty although p has cage P, and m1 remains in G1.
    EXPECT_EQ(cages({m2, f1, m1}), (std::vector<std::string>{"", "", "G1"}));  // own birds untouched
    // The first two events belong to the rival's end. Reactivation adds only a pair event, because
    // it moves no bird.
    EXPECT_EQ(events(), (std::vector<std::string>{BIRD, PAIR, PAIR}));
}

// Everything that can refuse a reactivation is checked before the first
// conflict ends, in every species.
TEST_F(PairServiceTest, ARefusedReactivationEndsNothing) {
    // A third male lets a case add a rival that shares only the female with p.
    const std::int64_t m3 = make.bird(sp, "Barão", "M");
    struct Case {
        const char* name;
        std::function<std::string(std::int64_t first_rival)> setup;  // gives the sentence
    };
    // In the first case the blocked pair is found through the female and so comes after the male's
    // rival. Ending conflicts one by one would already have ended that rival before meeting the
    // clutch. In the second, the flag does not reach pairs of another species: such a pair is
    // refused and not ended.
    const std::vector<Case> cases = {
        {"a later conflict has an open clutch",
         [&](std::int64_t) {
             const std::int64_t blocked = make.pair(sp, m3, f1);
             const std::int64_t c = make.clutch(sp, blocked);
             return "Não podes terminar este casal porque ainda tem postura(s) ativa(s): #" + std::to_string(c) +
                    ". Fecha primeiro a postura ativa antes de terminares o casal.";
         }},
        {"the female is active in another species",
         [&](std::int64_t) {
             const std::int64_t there = make.pair(other, make.bird(other, "Azul", "M"), f1);
             return "Uma ou ambas as aves já estão noutro casal ativo (#" + std::to_string(there) + ").";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(t.db, "DELETE FROM clutch_eggs; DELETE FROM clutches; DELETE FROM pairs;");
        const std::int64_t p = make.pair(sp, m1, f1, "2025-01-01", false, "2025-12-31");
        const std::int64_t first_rival = make.pair(sp, m1, f2, "2026-01-01", true, "", "R");
        const std::string sentence = c.setup(first_rival);
        record();
        EXPECT_EQ(refusal([&] { service.reactivate_pair(p, true); }), sentence);
        EXPECT_EQ(col(first_rival, "is_active"), "1");
        EXPECT_EQ(col(p, "is_active"), "0");
        // Ending the first rival would have emptied this cage. G4, not R, is expected because the
        // builder does not move birds when it adds a pair.
        EXPECT_EQ(make.cage_of(f2), "G4");
        EXPECT_TRUE(events().empty());
    }
}

// ---- reproductive state -----------------------------------------------------------

TEST(DescribeReproductiveState, FirstMatchingRuleGivesTheLine) {
    using clutch_analysis::PairActivity;
    // Each case fills only the fields its rule needs, plus some that a later rule would match, so
    // the expected line also shows which rule takes precedence.
    struct Case {
        const char* name;
        std::function<void(PairActivity&)> fill;
        bool active;
        ReproductiveState expected;
    };
    const auto some_clutch = [](PairActivity& a) { a.clutches_total = 1; };
    // The first case has 3 chicks pending but is inactive, so history wins. The second has both
    // pending chicks and a birth, and the pending count wins. In the due to hatch case the 2025
    // birth is set only in the total for the pair, so it does not trigger the births line, which
    // reads the active birth date.
    const std::vector<Case> cases = {
        {"ended", [](PairActivity& a) { a.active_pending_creation_total = 3; }, false,
         {"Histórico / fechado", "Casal terminado e movido para histórico.", "red"}},
        {"chicks to create",
         [](PairActivity& a) {
             a.clutches_total = 1;
             a.active_pending_creation_total = 2;
             a.active_last_birth_date = "2026-03-01";
         },
         true, {"Com 2 por criar", "Existem 2 filho(s) por criar/registar neste casal.", "warning"}},
        // Ringed chicks whose birds already exist leave nothing to create.
        {"ringed chicks already created",
         [](PairActivity& a) {
             a.clutches_total = 1;
             a.active_creatable_total = 2;
             a.creatable_total = 2;
             a.active_last_birth_date = "2026-03-01";
         },
         true, {"Com nascimentos", "Último nascimento registado em 2026-03-01.", "success"}},
        {"due to hatch",
         [](PairActivity& a) {
             a.clutches_total = 1;
             a.last_birth_date = "2025-01-01";  // of a closed clutch
             a.active_next_hatch_date = "2026-03-20";
         },
         true, {"À espera de eclosão", "Existe eclosão prevista para 2026-03-20.", "warning"}},
        {"clutches in progress",
         [](PairActivity& a) {
             a.clutches_total = 2;
             a.open_clutches = 2;
         },
         true, {"Postura em curso", "Há 2 postura(s) em curso neste casal.", "warning"}},
        {"no clutch", [](PairActivity&) {}, true,
         {"Sem posturas", "Casal ativo sem qualquer postura registada ainda.", "neutral"}},
        {"eggs without births",
         [](PairActivity& a) {
             a.clutches_total = 1;
             a.active_eggs_total = 3;
         },
         true, {"Sem nascimentos", "Existem ovos registados, mas ainda não há nascimentos.", "danger"}},
        {"last clutch",
         [](PairActivity& a) {
             a.clutches_total = 1;
             a.last_clutch_date = "2025-05-01";
         },
         true, {"Ativo sem postura", "Última postura registada em 2025-05-01.", "neutral"}},
        {"otherwise", some_clutch, true,
         {"Ativo sem postura", "Casal ativo, mas sem postura em curso neste momento.", "neutral"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new value for each case, so nothing filled in earlier carries over.
        PairActivity a;
        c.fill(a);
        const auto s = PairService::describe_reproductive_state(a, c.active);
        EXPECT_EQ(s.title, c.expected.title);
        EXPECT_EQ(s.note, c.expected.note);
        EXPECT_EQ(s.tone, c.expected.tone);
    }
}

TEST(DescribeReproductiveState, ReadsThePairsRealActivity) {
    using namespace clutch_analysis;
    Clutch open;
    open.id = 2;
    // Eggs are numbered from 1 but indexed from 0, so eggs[2] below is egg 3.
    for (std::int64_t n = 1; n <= 8; ++n) {
        ClutchEgg e;
        e.egg_no = n;
        open.eggs.push_back(e);
    }
    // The later date is given to the first egg on purpose: the note must show the earliest
    // expected date, 2026-03-20, and not the first one met.
    open.eggs[0].expected_hatch_date = "2026-03-22";
    open.eggs[1].expected_hatch_date = "2026-03-20";
    const auto waiting = PairService::describe_reproductive_state(get_pair_activity({open}, {}));
    EXPECT_EQ(waiting.title, "À espera de eclosão");
    EXPECT_EQ(waiting.note, "Existe eclosão prevista para 2026-03-20.");
    // The same activity read as an ended pair: the flag alone changes the line, and it counts as
    // active when left out.
    EXPECT_EQ(PairService::describe_reproductive_state(get_pair_activity({open}, {}), false).title,
              "Histórico / fechado");

    // A ringed chick: to create until a live bird holds its ring.
    open.eggs[2].hatch_date = "2026-03-10";
    open.eggs[2].ring_number = "PT-9";
    open.eggs[2].bird_status = "Nasceu";
    EXPECT_EQ(PairService::describe_reproductive_state(get_pair_activity({open}, {})).title, "Com 1 por criar");
    // Folding makes "pt-9" match the egg's "PT-9" despite the different case. With the ring taken,
    // the pending count drops to 0 and the birth decides the line, still ahead of the expected
    // hatch dates.
    RingSet rings{fold_ring("pt-9")};
    EXPECT_EQ(PairService::describe_reproductive_state(get_pair_activity({open}, rings)).title, "Com nascimentos");
}

}  // namespace
