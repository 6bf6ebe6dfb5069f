/*
 * These tests pin down which birds a general health treatment covers and which reason is given for
 * a bird left out. A test fills the database through the health_add helpers, then asks the service
 * for a listing, a preview or one of the pair-based id sets, and compares ids in order. The
 * preview is the centre: it settles the species first, then applies the cage, ring, status and
 * clutch filters of the payload, splitting the birds into included and excluded. The last test
 * covers the way back, from a stored treatment row to a payload.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/health_fixture.h"

namespace tavrelin::testing {
namespace {

// Keeps the order of the rows, so comparisons made with it test sorting as well as membership. The
// optional is dereferenced unchecked, so a row must have an id.
std::vector<std::int64_t> ids(const std::vector<Row>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(*r.integer("id"));
    return out;
}

// An empty result means the bird was not excluded or its row has no reason. Comparing with a
// non-empty reason therefore also proves the exclusion.
std::string reason_of(const GeneralSelectionResult& r, std::int64_t bird_id) {
    for (const auto& row : r.excluded)
        if (row.integer("id") == bird_id) return row.text("reason").value_or("");
    return "";
}

class HealthBirdSelectionTest : public HealthTest {
protected:
    // The base class is built first, so t.db is ready for use here.
    HealthBirdSelectionTest() {
        canaries = health_add_species(t.db, "Canários");
        finches = health_add_species(t.db, "Exóticos");
    }

    // Leaves the other payload fields at their defaults, so a test sets only the filter it is
    // about. Passing nullopt leaves the species open for the service to settle.
    TreatmentPayload general_for(std::optional<std::int64_t> species) {
        TreatmentPayload p;
        p.mode = "general";
        p.collection_id = species;
        return p;
    }

    // The zeros are set before the constructor body runs, so the ids assigned there are not
    // overwritten.
    std::int64_t canaries = 0;
    std::int64_t finches = 0;
};

TEST_F(HealthBirdSelectionTest, ListingKeepsLiveBirdsInSpeciesRingNameOrder) {
    // Birds are added out of order so that insertion order cannot pass for sorting. Ring A-1 is
    // the lowest but belongs to Exóticos, so it comes after the Canários rings A-9, B-2 and C-3.
    const auto b3 = health_add_bird(t.db, {.collection_id = finches, .ring = "A-1", .name = "Zé"});
    const auto b2 = health_add_bird(t.db, {.collection_id = canaries, .ring = "B-2", .name = "Piu"});
    const auto b1 = health_add_bird(t.db, {.collection_id = canaries, .ring = "A-9"});
    const auto sold = health_add_bird(t.db, {.collection_id = canaries, .ring = "C-3", .status = "Vendido"});
    const auto gone = health_add_bird(t.db, {.collection_id = canaries, .ring = "D-4"});
    health_mark_deleted(t.db, "birds", gone);
    health_mark_deleted(t.db, "collections", finches);

    EXPECT_EQ(ids(service.list_birds_for_collection(std::nullopt)), (std::vector<std::int64_t>{b1, b2, sold, b3}));
    // Zero is treated like no species at all and gives the full list.
    EXPECT_EQ(ids(service.list_birds_for_collection(0)), (std::vector<std::int64_t>{b1, b2, sold, b3}));
    // With false as second argument the sold bird drops out, though the default call lists it.
    EXPECT_EQ(ids(service.list_birds_for_collection(canaries, false)), (std::vector<std::int64_t>{b1, b2}));

    const auto rows = service.list_birds_for_collection(finches);
    ASSERT_EQ(rows.size(), 1u);
    const Row& r = rows[0];
    // The species name shows even though the species row is deleted.
    EXPECT_EQ(r.text("collection_name"), "Exóticos");
    EXPECT_EQ(r.text("display_name"), "Zé");
    EXPECT_EQ(r.text("species"), "Canário");
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.columns()) keys.push_back(k);
    // The comparison covers order as well as names, so adding, renaming or moving a column in the
    // query breaks it.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "ring_number", "display_name", "name", "cage_no", "status",
                                              "collection_id", "collection_name", "species"}));
    // The first canary is b1, which has no name, so the ring number stands in as display name.
    EXPECT_EQ(service.list_birds_for_collection(canaries)[0].text("display_name"), "A-9");
}

TEST_F(HealthBirdSelectionTest, ListsOfCagesAndRingsWithTheirReasons) {
    // The cages are stored with stray spaces and mixed case on purpose: " G1 " has to match g1 in
    // the filter, and "g2" has to match G2.
    const auto g1 = health_add_bird(t.db, {.collection_id = canaries, .ring = "R1", .cage = " G1 "});
    const auto g2 = health_add_bird(t.db, {.collection_id = canaries, .ring = "R2", .cage = "g2"});
    const auto g3 = health_add_bird(t.db, {.collection_id = canaries, .ring = "R3", .cage = "G3"});
    const auto g4 = health_add_bird(t.db, {.collection_id = canaries, .ring = "R4", .cage = "G4"});
    const auto no_cage = health_add_bird(t.db, {.collection_id = canaries, .ring = "R5"});
    const auto no_ring = health_add_bird(t.db, {.collection_id = canaries, .cage = "G1"});

    auto p = general_for(canaries);
    // Semicolon and newline both separate entries here, and the comma is tried further down. The
    // bird without a ring sits in G1, so it is included, and its missing ring sorts before R1.
    p.include_cages = "g1; G2\nG3";
    auto r = service.preview_general_selection(p);
    EXPECT_EQ(ids(r.included), (std::vector<std::int64_t>{no_ring, g1, g2, g3}));
    EXPECT_EQ(reason_of(r, g4), "fora da gaiola selecionada");
    // A bird with no cage cannot be in a listed one, so an include list leaves it out with the
    // same reason as a wrong cage.
    EXPECT_EQ(reason_of(r, no_cage), "fora da gaiola selecionada");

    p = general_for(canaries);
    p.exclude_cages = " G2 ,g3";
    // The trailing semicolon must not produce an empty entry that matches blank values; the bird
    // without a ring stays included below.
    p.exclude_rings = "r4;";
    r = service.preview_general_selection(p);
    EXPECT_EQ(ids(r.included), (std::vector<std::int64_t>{no_ring, g1, no_cage}));
    EXPECT_EQ(reason_of(r, g2), "gaiola excluída");
    EXPECT_EQ(reason_of(r, g4), "anilha excluída");
    EXPECT_EQ(r.collection_id, canaries);
}

TEST_F(HealthBirdSelectionTest, InactiveBirdsAreLeftOutUnlessTheFlagIsOff) {
    const auto active = health_add_bird(t.db, {.collection_id = canaries, .ring = "R1"});
    const auto sold = health_add_bird(t.db, {.collection_id = canaries, .ring = "R2", .cage = "X", .status = "Vendido"});
    const auto dead = health_add_bird(t.db, {.collection_id = canaries, .ring = "R3", .status = "Falecida"});
    const auto moved = health_add_bird(t.db, {.collection_id = canaries, .ring = "R4", .status = "Transferido"});

    auto p = general_for(canaries);  // exclude_inactive is on unless turned off
    p.exclude_cages = "x";
    auto r = service.preview_general_selection(p);
    EXPECT_EQ(ids(r.included), (std::vector<std::int64_t>{active}));
    // A bird that fails several tests appears with its reasons joined in a fixed order, status
    // before cage. The cage filter x matches X here.
    EXPECT_EQ(reason_of(r, sold), "estado inativo • gaiola excluída");
    EXPECT_EQ(reason_of(r, dead), "estado inativo");

    p.exclude_inactive = false;
    // Without this the sold bird would still be left out for its cage, and the result would say
    // nothing about the status flag.
    p.exclude_cages.clear();
    r = service.preview_general_selection(p);
    EXPECT_EQ(ids(r.included), (std::vector<std::int64_t>{active, sold, dead, moved}));
    EXPECT_TRUE(r.excluded.empty());
}

TEST_F(HealthBirdSelectionTest, PairBasedExclusionsFollowClutchesAndEggs) {
    auto bird = [&](const char* ring) { return health_add_bird(t.db, {.collection_id = canaries, .ring = ring}); };
    // Open clutch.
    const auto m1 = bird("M1"), f1 = bird("F1");
    // With no last argument the clutch is open; the pairs below pass true to close theirs.
    health_add_clutch(t.db, canaries, health_add_pair(t.db, canaries, m1, f1));
    // Closed clutch, long ago, with a ringed chick.
    const auto m2 = bird("M2"), f2 = bird("F2");
    const auto c2 = health_add_clutch(t.db, canaries, health_add_pair(t.db, canaries, m2, f2), true);
    // The ring marks this chick as done, so the pair counts as having chicks but not as having
    // chicks to ring. The old hatch date does not matter, since no age limit applies.
    health_add_egg(t.db, c2, 1, "2020-05-01", "PT-99");
    // Closed clutch with a hatched chick not yet ringed (hatch told by its status only).
    const auto m3 = bird("M3"), f3 = bird("F3");
    const auto c3 = health_add_clutch(t.db, canaries, health_add_pair(t.db, canaries, m3, f3), true);
    // A ring made only of spaces counts as no ring, and the status is recognized in capitals even
    // without a hatch date.
    health_add_egg(t.db, c3, 1, "", "  ", "NASCIDO");
    // Closed clutch with an egg that did not hatch.
    const auto m4 = bird("M4"), f4 = bird("F4");
    const auto c4 = health_add_clutch(t.db, canaries, health_add_pair(t.db, canaries, m4, f4), true);
    health_add_egg(t.db, c4, 1, "", "", "Gorado");
    // Deleted pair, clutch and egg are ignored.
    const auto m5 = bird("M5"), f5 = bird("F5"), m6 = bird("M6"), f6 = bird("F6"), m7 = bird("M7"), f7 = bird("F7");
    // Pairs 5 and 6 have open clutches, and would count as active if the deletion mark on the pair
    // or on the clutch were overlooked.
    const auto p5 = health_add_pair(t.db, canaries, m5, f5);
    health_add_clutch(t.db, canaries, p5);
    health_mark_deleted(t.db, "pairs", p5);
    health_mark_deleted(t.db, "clutches", health_add_clutch(t.db, canaries, health_add_pair(t.db, canaries, m6, f6)));
    const auto c7 = health_add_clutch(t.db, canaries, health_add_pair(t.db, canaries, m7, f7), true);
    // This egg has a hatch date and no ring, so if its deletion mark were ignored the pair would
    // show up in both chick sets.
    health_mark_deleted(t.db, "clutch_eggs", health_add_egg(t.db, c7, 1, "2026-01-01"));

    using Set = std::unordered_set<std::int64_t>;
    // The sets hold both birds of a pair. They are checked directly first, so a failure in the
    // preview below can be told apart from a failure in the queries.
    EXPECT_EQ(service._birds_with_active_clutch(canaries), (Set{m1, f1}));
    EXPECT_EQ(service._birds_with_chicks(canaries), (Set{m2, f2, m3, f3}));
    EXPECT_EQ(service._birds_with_unringed_chicks(canaries), (Set{m3, f3}));
    EXPECT_EQ(service._birds_with_chicks(std::nullopt), (Set{m2, f2, m3, f3}));

    auto p = general_for(canaries);
    p.exclude_active_clutches = true;
    p.exclude_with_chicks = true;
    p.exclude_to_ring = true;
    const auto r = service.preview_general_selection(p);
    EXPECT_EQ(reason_of(r, m1), "postura ativa");
    EXPECT_EQ(reason_of(r, f2), "casal com crias");
    EXPECT_EQ(reason_of(r, m3), "casal com crias • aves por anilhar");
    // Of the 14 birds, pairs 1 to 3 are excluded, which gives 6, and pairs 4 to 7 stay in, which
    // gives 8. Birds m3 and f3 break two rules but are counted once.
    EXPECT_EQ(r.excluded.size(), 6u);
    EXPECT_EQ(r.included.size(), 8u);
}

TEST_F(HealthBirdSelectionTest, PairTestsForASpeciesSeeOnlyItsClutches) {
    const auto m = health_add_bird(t.db, {.collection_id = canaries, .ring = "M"});
    const auto f = health_add_bird(t.db, {.collection_id = canaries, .ring = "F"});
    // The clutch is filed under the other species.
    health_add_clutch(t.db, finches, health_add_pair(t.db, canaries, m, f));
    // The clutch's own species decides, not that of the birds, so asking for canaries finds
    // nothing although both parents are canaries.
    EXPECT_TRUE(service._birds_with_active_clutch(canaries).empty());
    EXPECT_EQ(service._birds_with_active_clutch(finches).size(), 2u);
    EXPECT_EQ(service._birds_with_active_clutch(std::nullopt).size(), 2u);
}

TEST_F(HealthBirdSelectionTest, SpeciesComesFromThePayloadElseTheCurrentSpeciesElseAll) {
    const auto c = health_add_bird(t.db, {.collection_id = canaries, .ring = "C"});
    const auto e = health_add_bird(t.db, {.collection_id = finches, .ring = "E"});

    auto p = general_for(std::nullopt);
    auto r = service.preview_general_selection(p);
    EXPECT_EQ(r.collection_id, std::nullopt);
    EXPECT_EQ(ids(r.included), (std::vector<std::int64_t>{c, e}));

    // The service was built earlier, so the current species must be looked up at the time of the
    // call for this change to take effect.
    current_species = finches;
    r = service.preview_general_selection(p);
    EXPECT_EQ(r.collection_id, finches);
    EXPECT_EQ(ids(r.included), (std::vector<std::int64_t>{e}));

    p.collection_id = canaries;
    EXPECT_EQ(ids(service.preview_general_selection(p).included), (std::vector<std::int64_t>{c}));
    // A zero in the payload counts as unset, so the choice falls back to the current species
    // instead of matching nothing.
    p.collection_id = 0;
    EXPECT_EQ(service.preview_general_selection(p).collection_id, finches);
    // This flag wins over the current species, which is still set to finches.
    p.all_collections = true;
    EXPECT_EQ(service.preview_general_selection(p).collection_id, std::nullopt);

    // A callback that throws must not break the preview; it is treated as no current species, so
    // both birds are included. A null callback gives the same fallback.
    HealthService failing(t.db, nullptr, [] () -> std::optional<std::int64_t> { throw std::runtime_error("x"); });
    EXPECT_EQ(failing.preview_general_selection(general_for(std::nullopt)).included.size(), 2u);
    HealthService without(t.db, nullptr, nullptr);
    EXPECT_EQ(without.preview_general_selection(general_for(std::nullopt)).collection_id, std::nullopt);
}

TEST_F(HealthBirdSelectionTest, StoredTreatmentGivesBackItsSettings) {
    Row row;
    row.set("is_general", std::int64_t{1});
    // A null species in the stored row is how a treatment for all species is recognized, and it
    // comes back as all_collections.
    row.set("collection_id", std::monostate{});
    row.set("include_cages", std::string("G1"));
    row.set("exclude_cages", std::monostate{});
    row.set("exclude_rings", std::string("R1"));
    row.set("exclude_inactive", std::int64_t{0});
    row.set("exclude_active_clutches", std::int64_t{1});
    row.set("exclude_with_chicks", std::int64_t{0});
    row.set("exclude_to_ring", std::int64_t{1});
    const auto p = HealthService::_payload_from_treatment_row(row);
    EXPECT_EQ(p.mode, "general");
    EXPECT_TRUE(p.all_collections);
    EXPECT_EQ(p.include_cages, "G1");
    // A database null becomes an empty string, so the filter code has no missing value to deal
    // with.
    EXPECT_EQ(p.exclude_cages, "");
    EXPECT_FALSE(p.exclude_inactive);
    EXPECT_TRUE(p.exclude_active_clutches);
    EXPECT_TRUE(p.exclude_to_ring);

    // Only the two changed columns differ from the first row, so the new mode and species come
    // from them alone.
    row.set("is_general", std::int64_t{0});
    row.set("collection_id", std::int64_t{canaries});
    const auto q = HealthService::_payload_from_treatment_row(row);
    EXPECT_EQ(q.mode, "individual");
    EXPECT_FALSE(q.all_collections);
    EXPECT_EQ(q.collection_id, canaries);
    // A missing column falls back to true, unlike the stored 0 above, which turned the flag off.
    EXPECT_TRUE(HealthService::_payload_from_treatment_row(Row{}).exclude_inactive);
}

}  // namespace
}  // namespace tavrelin::testing
