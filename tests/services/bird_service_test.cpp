/*
 * Exercises the bird rules and BirdService on a SQLite test database, with a log of the events
 * that the service sends. The first tests feed words, prices and broken records to the validation;
 * the later ones save, update and delete birds and then read the tables directly to see what
 * happened to parents, pairs, expenses and revenues. The world's current species decides where a
 * save lands, so tests switch it between calls. The log is emptied with take() before a step whose
 * events are compared, and triggers are planted to make a save fail halfway.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/domain_error.h"
#include "services/bird_rules.h"
#include "services/bird_service.h"
#include "support/birdsvc_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;
using Events = std::vector<std::string>;

namespace {

// Each test gets its own world, so rows, events and the chosen species do not pass from one test
// to the next.
class BirdServiceTest : public ::testing::Test {
protected:
    birdsvc::World w;

    // Counts the rows not marked as deleted. Deleted rows can stay in their table, so a plain
    // COUNT(*) answers another question: whether a row was ever added.
    long long live(const std::string& table) {
        return count(w.t.db, "SELECT COUNT(*) FROM " + table + " WHERE deleted_at IS NULL");
    }

    // Gives the sentence of a DomainError, or "(accepted)" when the call returns. Only that type
    // is caught, so a raw database error that slipped through the service would fail the test
    // instead of passing for a refusal.
    std::string refusal(const std::function<void()>& call) {
        try {
            call();
        } catch (const DomainError& e) {
            return e.what();
        }
        return "(accepted)";
    }
};

// Repeats whole strings, not bytes: "ã" is two bytes in UTF-8, so 80 copies are 80 letters and 160
// bytes. The length tests depend on that difference.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// ---- status words and prices ----------------------------------------------------

TEST(BirdRules, StatusNormalisationFirstMatchingRuleWins) {
    // Case and outer blanks do not matter, and a known word is found inside a longer text:
    // "vendida a prazo" gives "Vendida", and "inativa" gives "Ativa" because it contains "ativa".
    // A word that no rule knows is kept as typed, only trimmed, and a blank one becomes "Ativa".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"vendido", "Vendida"},         {"SOLD", "Vendida"},           {"  Ativo ", "Ativa"},
        {"active", "Ativa"},            {"kept", "Retida"},            {"retido", "Retida"},
        {"Reservado", "Reservada"},     {"reserved", "Reservada"},     {"morto", "Falecida"},
        {"dead", "Falecida"},           {"morreu ontem", "Falecida"},  {"transferred", "Transferida"},
        {"transferência", "Transferida"}, {"vendida a prazo", "Vendida"}, {"não vendida", "Vendida"},
        {"inativa", "Ativa"},           {"VENDIDÃ", "Vendida"},        {"  Emprestada ", "Emprestada"},
        {"", "Ativa"},                  {"   ", "Ativa"},
    };
    for (const auto& [typed, stored] : cases) EXPECT_EQ(bird_rules::normalize_status(typed), stored) << typed;
}

TEST(BirdRules, PriceReading) {
    struct Case {
        MoneyInput typed;
        std::optional<double> value;
        bool empty;
    };
    // The comma is the decimal mark, and blanks and the euro sign are dropped, so "1 234,56" reads
    // as 1234.56. Results have two decimals: 19.999 gives 20.0, but 2.675 gives 2.67, since the
    // nearest double lies just under 2.675. Text such as "1e999" is too large for a double and
    // reads as no value, like "nan" and "inf".
    const std::vector<Case> cases = {
        {"12,5 €", 12.5, false},   {"1 234,56", 1234.56, false}, {"€7", 7.0, false},
        {"+3", 3.0, false},        {"2.675", 2.67, false},       {"10.004", 10.0, false},
        {"-4,5", -4.5, false},     {25, 25.0, false},            {19.999, 20.0, false},
        {"abc", std::nullopt, false}, {"nan", std::nullopt, false}, {"inf", std::nullopt, false},
        {"-Infinity", std::nullopt, false}, {"1e999", std::nullopt, false}, {"1,2,3", std::nullopt, false},
        {"+-1", std::nullopt, false}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt, false},
        {std::numeric_limits<double>::infinity(), std::nullopt, false},
        {"", std::nullopt, true},  {" € ", std::nullopt, true},  {MoneyInput(), std::nullopt, true},
        {std::optional<double>(), std::nullopt, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // read() gives no value both for a blank price and for one it cannot understand. Only
        // empty() tells them apart, and the service needs that to refuse "abc" while storing a
        // blank as NULL.
        EXPECT_EQ(cases[i].typed.empty(), cases[i].empty) << "case " << i;
        EXPECT_EQ(cases[i].typed.read(), cases[i].value) << "case " << i;
    }
}

// ---- validation -------------------------------------------------------------------

// Each case breaks its rule and, where it can, a later one too, so the sentence
// shows which rule is checked first.
TEST_F(BirdServiceTest, ValidationOrderAndEveryRefusal) {
    // PT-1 is the ring that a later case collides with. GONE-1 is deleted, so its id was once
    // valid but must no longer be accepted as a mother.
    w.add_bird("PT-1");
    const Bird gone = w.add_bird("GONE-1", "F");
    w.birds.delete_bird(*gone.id);
    // The delete has already logged its event; without this the check for an empty log at the end
    // would fail.
    w.log.take();

    // A case changes only the fields it needs on a default record, which is valid by itself once a
    // species is chosen.
    struct Case {
        std::string expected;
        std::function<void(BirdData&)> set;
        bool no_species = false;
    };
    // In the first case both the sex and the 81-letter ring are wrong, and the answer names the
    // sex, so sex is checked before length. Lengths 81 and 121 are one over the limits of 80 and
    // 120. The two cases without a species place that check after the date format and before the
    // duplicate ring.
    const std::vector<Case> cases = {
        {"Sexo inválido.", [](BirdData& d) { d.sex = "X"; d.ring_number = repeat("a", 81); }},
        {"Sexo inválido.", [](BirdData& d) { d.sex = "m"; }},
        {"A anilha é demasiado longa.", [](BirdData& d) { d.ring_number = repeat("a", 81); d.species = repeat("b", 121); }},
        {"A espécie é demasiado longa.", [](BirdData& d) { d.species = repeat("b", 121); d.birth_date = "2020-02-30"; }},
        {"Data inválida. Usa o formato AAAA-MM-DD.", [](BirdData& d) { d.birth_date = "15/03/2020"; }, true},
        {"Data inválida. Usa o formato AAAA-MM-DD.", [](BirdData& d) { d.sale_date = "2020-13-01"; }},
        {"Nenhuma espécie ativa selecionada.", [](BirdData& d) { d.ring_number = "PT-1"; }, true},
        {"Já existe uma ave com a anilha pt-1.",
         [](BirdData& d) { d.ring_number = " pt-1 "; d.birth_date = "2020-05-01"; d.sale_date = "2020-01-01"; }},
        {"data de compra não pode ser anterior a data de nascimento.",
         [](BirdData& d) { d.birth_date = "2020-05-01"; d.purchase_date = "2020-04-30"; d.sale_date = "2020-01-01"; }},
        {"data de venda não pode ser anterior a data de nascimento.",
         [](BirdData& d) { d.birth_date = "2020-05-01"; d.sale_date = "2020-04-01"; }},
        {"data de venda não pode ser anterior a data de compra.",
         [](BirdData& d) { d.purchase_date = "2021-05-01"; d.sale_date = "2021-04-01"; }},
        {"A data de nascimento parece inválida.",
         [](BirdData& d) { d.birth_date = "1899-05-01"; d.purchase_date = "1899-06-01"; }},
        {"A data de compra parece inválida.", [](BirdData& d) { d.purchase_date = "1899-12-31"; d.sale_date = "1899-12-31"; }},
        {"A data de venda parece inválida.", [](BirdData& d) { d.sale_date = "1800-01-01"; d.purchase_price = "x"; }},
        {"Preço de compra inválido.", [](BirdData& d) { d.purchase_price = "abc"; d.sale_price = "xyz"; }},
        {"Preço de compra inválido.", [](BirdData& d) { d.purchase_price = "nan"; }},
        {"Preço de venda inválido.", [](BirdData& d) { d.purchase_price = "-5"; d.sale_price = "xyz"; }},
        {"Preço de venda inválido.", [](BirdData& d) { d.sale_price = "inf"; }},
        {"Preço de venda inválido.", [](BirdData& d) { d.sale_price = "1e999"; }},
        {"O preço de compra não pode ser negativo.", [](BirdData& d) { d.purchase_price = "-5"; d.sale_price = "-1"; }},
        {"O preço de venda não pode ser negativo.", [](BirdData& d) { d.sale_price = "-1"; d.sale_date = "2024-01-01"; }},
        {"Se a origem for compra, indica um valor de compra.", [](BirdData& d) { d.origin = "Comprada"; d.purchase_price = "0"; }},
        {"Se a origem for compra, indica um valor de compra.", [](BirdData& d) { d.origin = "PURCHASE"; }},
        {"Se existe preço de compra, indica também a data de compra.",
         [](BirdData& d) { d.purchase_price = "10"; d.status = "vendida"; }},
        {"Se a ave estiver vendida, indica um valor de venda.",
         [](BirdData& d) { d.status = "vendido"; d.sale_price = "0"; d.sale_date = "2024-01-01"; }},
        {"Se a ave estiver vendida, indica também a data de venda.", [](BirdData& d) { d.status = "sold"; d.sale_price = "10"; }},
        {"Se existe preço de venda, indica também a data de venda.", [](BirdData& d) { d.sale_price = "10"; }},
        {"O pai indicado não existe.", [](BirdData& d) { d.father_bird_id = 9999; d.mother_bird_id = 9998; }},
        {"A mãe indicada não existe.", [&](BirdData& d) { d.mother_bird_id = *gone.id; }},
    };
    const long long birds_before = live("birds");
    for (const Case& c : cases) {
        // A new record for each case, so that a fault set by one does not decide the answer of the
        // next.
        BirdData d;
        c.set(d);
        // Set on each pass, because the service asks for the species at the time of the call and
        // an empty choice would otherwise last into the following cases.
        w.current = c.no_species ? std::optional<std::int64_t>() : w.species_a;
        EXPECT_EQ(refusal([&] { w.birds.create_bird(d); }), c.expected);
    }
    EXPECT_EQ(live("birds"), birds_before);
    // This count includes deleted rows, so it shows that no parent link was written at all, not
    // even one taken back later.
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM bird_parents"), 0);
    EXPECT_TRUE(w.log.take().empty());
}

TEST_F(BirdServiceTest, NoSpeciesMeansNoGetterNoValueOrZero) {
    // Built without the function that tells the current species; saving and listing must both
    // answer with the sentence instead of calling an empty function.
    BirdService no_getter(BirdRepository(w.t.db), w.bus);
    EXPECT_EQ(refusal([&] { no_getter.create_bird({}); }), "Nenhuma espécie ativa selecionada.");
    EXPECT_EQ(refusal([&] { no_getter.list_birds(); }), "Nenhuma espécie ativa selecionada.");
    // Zero is not a species id and counts as no choice, for reads such as get_partners as well as
    // for saves.
    w.current = 0;
    EXPECT_EQ(refusal([&] { w.birds.create_bird({}); }), "Nenhuma espécie ativa selecionada.");
    EXPECT_EQ(refusal([&] { w.birds.get_partners(1); }), "Nenhuma espécie ativa selecionada.");
}

TEST_F(BirdServiceTest, LimitsCountLettersAndStoredValuesAreClean) {
    BirdData d;
    // The limit applies after trimming and counts letters: the text has 83 characters with its
    // three blanks, and its 80 letters take 160 bytes. Counting bytes or blanks would refuse it.
    d.ring_number = "  " + repeat("ã", 80) + " ";
    d.species = repeat("é", 120);
    d.sex = " F ";
    d.status = " kept ";
    // One-digit months and days are accepted and stored padded, which keeps dates comparable as
    // text.
    d.birth_date = "2020-3-5";
    d.origin = " Adquirida numa feira ";  // no price asked for
    d.purchase_price = "";
    // A zero price is stored as 0.0, while the blank purchase price above becomes NULL. Zero does
    // not count as a sale, so no sale date is asked for.
    d.sale_price = "0";
    d.notes = "  nota  ";
    const Bird b = w.birds.create_bird(d);
    EXPECT_EQ(b.ring_number, repeat("ã", 80));
    EXPECT_EQ(b.collection_id, w.species_a);
    EXPECT_EQ(b.sex, "F");
    EXPECT_EQ(b.status, "Retida");
    EXPECT_EQ(b.birth_date, "2020-03-05");
    EXPECT_EQ(b.origin, "Adquirida numa feira");
    EXPECT_EQ(b.purchase_price, std::nullopt);
    EXPECT_EQ(b.sale_price, 0.0);
    EXPECT_EQ(b.notes, "nota");
    EXPECT_EQ(b.purchase_date, std::nullopt);  // an empty date is stored NULL
    // No price above zero was given, so no expense or revenue is written and bird_changed comes
    // alone.
    EXPECT_EQ(w.log.take(), (Events{"bird_changed"}));
}

TEST_F(BirdServiceTest, RingIsUniqueInTheSpeciesAndInTheTable) {
    const Bird pt1 = w.add_bird("PT-1");
    // Another species: the service lets it through and the table refuses it, with nothing left behind.
    w.current = w.species_b;
    BirdData d;
    d.ring_number = "PT-1";
    // This sentence does not name the ring, unlike the one from the service's own check. It shows
    // that the refusal came from the table, whose uniqueness covers all species, and was turned
    // into a DomainError.
    EXPECT_EQ(refusal([&] { w.birds.create_bird(d); }), "Já existe uma ave com essa anilha.");
    EXPECT_EQ(live("birds"), 1);
    d.ring_number = "pt-1";  // the table compares case
    // The service looks for clashes ignoring case, but only in species B, where there is none; the
    // table takes "pt-1" and "PT-1" as two different rings.
    EXPECT_NO_THROW(w.birds.create_bird(d));
    // A deleted bird gives its ring up; a bird keeps its own ring on update.
    w.current = w.species_a;
    w.birds.delete_bird(*pt1.id);
    d.ring_number = "PT-1";
    const Bird again = w.birds.create_bird(d);
    // The record still carries PT-1, so the duplicate check has to leave out the bird being
    // updated or no bird could be saved twice.
    EXPECT_NO_THROW(w.birds.update_bird(*again.id, d));
}

// ---- update -------------------------------------------------------------------------

TEST_F(BirdServiceTest, UpdateRewritesTheWholeRecordAndMovesTheBirdToTheCurrentSpecies) {
    BirdData d;
    d.ring_number = "PT-9";
    d.averbamento_ano = "2024";
    d.cage_no = "G3";
    d.cites_name = "Serinus canaria";
    const Bird b = w.birds.create_bird(d);

    w.current = w.species_b;
    // Only the ring is filled in. An update takes the record as the full new state, so the fields
    // left at their defaults erase what was stored instead of keeping it.
    BirdData next;
    next.ring_number = "PT-9";
    const Bird u = w.birds.update_bird(*b.id, next);
    EXPECT_EQ(u.collection_id, w.species_b);
    EXPECT_EQ(u.averbamento_ano, "");
    EXPECT_EQ(u.cites_name, "");
    // An erased cage number is NULL, while the two text fields above become empty strings.
    EXPECT_EQ(u.cage_no, std::nullopt);
    EXPECT_EQ(u.status, "Ativa");
    // The uuid is the bird's lasting identity and survives both the rewrite and the change of
    // species.
    EXPECT_EQ(u.uuid, b.uuid);

    // from_bird carries every field, so a change of one keeps the others.
    BirdData full = BirdData::from_bird(u);
    full.notes = "outra";
    EXPECT_EQ(w.birds.update_bird(*b.id, full).ring_number, "PT-9");
}

TEST_F(BirdServiceTest, UpdateRefusalsComeInOrder) {
    const Bird b = w.add_bird("PT-1");
    BirdData bad;
    bad.sex = "?";
    // The id does not exist either, yet the sex is reported: the record is validated before the
    // bird is looked up.
    EXPECT_EQ(refusal([&] { w.birds.update_bird(9999, bad); }), "Sexo inválido.");
    EXPECT_EQ(refusal([&] { w.birds.update_bird(9999, {}); }), "Ave não encontrada.");
    BirdData orphan;
    orphan.father_bird_id = 9999;
    // The bird is looked up before its parents, so an unknown bird with an unknown father is
    // reported as an unknown bird.
    EXPECT_EQ(refusal([&] { w.birds.update_bird(9999, orphan); }), "Ave não encontrada.");
    EXPECT_EQ(refusal([&] { w.birds.update_bird(*b.id, orphan); }), "O pai indicado não existe.");
    // The father is refused before anything is written, so the ring, which the orphan record
    // leaves blank, is still there.
    EXPECT_EQ(w.birds.get_bird(*b.id)->ring_number, "PT-1");
    EXPECT_TRUE(w.log.take().empty());
}

TEST_F(BirdServiceTest, ParentLinkIsRewrittenWhenGivenAndKeptWhenNot) {
    const Bird father = w.add_bird("F-1", "M");
    const Bird mother = w.add_bird("M-1", "F");
    BirdData d;
    d.ring_number = "CH-1";
    d.father_bird_id = *father.id;
    const Bird chick = w.birds.create_bird(d);
    // A side that was not given is stored as NULL, not as zero, so it cannot be mistaken for a
    // bird id.
    auto parents = w.birds.get_parents(*chick.id);
    ASSERT_TRUE(parents);
    EXPECT_EQ(parents->integer("father_bird_id"), father.id);
    EXPECT_EQ(parents->integer("mother_bird_id"), std::nullopt);

    d.father_bird_id = std::nullopt;
    w.birds.update_bird(*chick.id, d);  // neither given: the link stays
    EXPECT_EQ(w.birds.get_parents(*chick.id)->integer("father_bird_id"), father.id);

    // The father is still unset in the record, so giving a mother replaces the link as a pair and
    // drops the stored father. To change one parent, a caller has to pass the other one too.
    d.mother_bird_id = *mother.id;  // one given: both as given
    w.birds.update_bird(*chick.id, d);
    parents = w.birds.get_parents(*chick.id);
    EXPECT_EQ(parents->integer("father_bird_id"), std::nullopt);
    EXPECT_EQ(parents->integer("mother_bird_id"), mother.id);
    EXPECT_EQ(w.birds.get_children(*mother.id).size(), 1u);
}

// ---- events and pairs -----------------------------------------------------------------

TEST_F(BirdServiceTest, SaleEndsThePairAndEventsFollowTheCommitInOrder) {
    BirdData male;
    male.ring_number = "M-1";
    male.sex = "M";
    // An origin of purchase requires a price and a date, and together they make the service write
    // an expense along with the bird. That is why expense_changed is logged before bird_changed.
    male.origin = "Compra";
    male.purchase_price = "20";
    male.purchase_date = "2025-01-10";
    const Bird m = w.birds.create_bird(male);
    EXPECT_EQ(w.log.take(), (Events{"expense_changed", "bird_changed"}));
    const Bird f = w.add_bird("F-1", "F");
    const std::int64_t pair = w.add_pair(*m.id, *f.id, "2025-02-01");

    // Each subscriber sees the whole save already stored.
    std::vector<std::string> seen;
    // pair_changed is the first event of the save, so whatever this handler finds was written
    // before any event went out. It reads the ended pair, the new status and the revenue, which is
    // the last of these to be announced.
    w.bus.subscribe(events::PAIR_CHANGED, [&](const EventArg&) {
        seen.push_back(scalar(w.t.db, "SELECT is_active || ' ' || status FROM pairs, birds WHERE pairs.id = " +
                                          std::to_string(pair) + " AND birds.id = " + std::to_string(*m.id)));
        seen.push_back(scalar(w.t.db, "SELECT COUNT(*) FROM revenues WHERE source_type = 'bird_sale'"));
    });

    // The copy keeps the purchase fields. The expense is therefore written again and
    // expense_changed is sent, although the purchase did not change.
    BirdData sold = male;
    sold.status = "vendido";
    sold.sale_price = "35,50";
    sold.sale_date = "2026-02-20";
    w.birds.update_bird(*m.id, sold);
    EXPECT_EQ(w.log.take(), (Events{"pair_changed", "expense_changed", "revenue_changed", "bird_changed"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"0 Vendida", "1"}));
    EXPECT_EQ(scalar(w.t.db, "SELECT end_date FROM pairs WHERE id = " + std::to_string(pair)), "2026-02-20");

    // Saved again: no active pair is left, so no pair_changed.
    w.birds.update_bird(*m.id, sold);
    EXPECT_EQ(w.log.take(), (Events{"expense_changed", "revenue_changed", "bird_changed"}));
}

TEST_F(BirdServiceTest, PairEndDateIsTheSaleDateOrTodayNeverBeforeTheStart) {
    // An empty string means that the date is not set. A pair_end that is given is put on a pair
    // that is still active.
    struct Case {
        std::string status, sale_date, pair_start, pair_end, expected_end;
    };
    // Today is 2026-03-15; every pair was last changed on 2024-01-01, which is never used.
    const std::vector<Case> cases = {
        {"Vendida", "2026-02-01", "2025-05-01", "", "2026-02-01"},
        {"Falecida", "", "2025-05-01", "", "2026-03-15"},
        {"morreu", "", "", "", "2026-03-15"},
        {"Vendida", "2025-01-10", "2025-06-01", "", "2025-06-01"},
        {"Falecida", "", "2026-04-01", "", "2026-04-01"},
        {"dead", "", "2025-05-01", "2025-12-31", "2025-12-31"},  // an end already set stays
    };
    int n = 0;
    for (const Case& c : cases) {
        const Bird m = w.add_bird("M-" + std::to_string(n), "M");
        // The counter moves on after its second use, so both birds of a case share a number (M-0
        // with F-0) and no ring repeats in the table.
        const Bird f = w.add_bird("F-" + std::to_string(n++), "F");
        const std::int64_t pair = w.add_pair(*m.id, *f.id, c.pair_start);
        if (!c.pair_end.empty())
            exec(w.t.db, "UPDATE pairs SET end_date = '" + c.pair_end + "' WHERE id = " + std::to_string(pair));
        BirdData d = BirdData::from_bird(m);
        d.status = c.status;
        // A sold bird needs a price and a date to pass validation; the dead ones have neither,
        // which is what makes the end fall back on today.
        if (!c.sale_date.empty()) {
            d.sale_price = "10";
            d.sale_date = c.sale_date;
        }
        w.birds.update_bird(*m.id, d);
        EXPECT_EQ(scalar(w.t.db, "SELECT is_active || ' ' || end_date FROM pairs WHERE id = " + std::to_string(pair)),
                  "0 " + c.expected_end)
            << c.status << " " << c.pair_start;
    }
}

TEST_F(BirdServiceTest, TransferArchivesTheBirdButKeepsItsPairs) {
    const Bird m = w.add_bird("M-1", "M");
    const Bird f = w.add_bird("F-1", "F");
    const std::int64_t pair = w.add_pair(*m.id, *f.id, "2025-05-01");
    BirdData d = BirdData::from_bird(m);
    d.status = "transferido";
    w.birds.update_bird(*m.id, d);
    // No pair_changed is sent: a transfer archives the bird as a sale or a death does, but does
    // not end its pairs.
    EXPECT_EQ(w.log.take(), (Events{"bird_changed"}));
    EXPECT_EQ(scalar(w.t.db, "SELECT is_active FROM pairs WHERE id = " + std::to_string(pair)), "1");
    // The one bird left in the main list is the mate, F-1.
    EXPECT_EQ(w.birds.list_birds().size(), 1u);
    // The search text "m-" finds M-1, so case is ignored.
    ASSERT_EQ(w.birds.list_archived_birds("m-").size(), 1u);
    EXPECT_EQ(w.birds.list_archived_birds()[0].status, "Transferida");
}

// ---- one save, one transaction ------------------------------------------------------------

TEST_F(BirdServiceTest, ACreateThatFailsAfterTheBirdInsertLeavesNothingAndCanBeRetried) {
    const Bird father = w.add_bird("F-1", "M");
    // ABORT undoes only the failing INSERT and leaves the transaction open. The bird row written
    // before it disappears only if the service rolls the whole save back, and that is what this
    // test checks.
    exec(w.t.db, "CREATE TRIGGER birdsvc_fail BEFORE INSERT ON expenses BEGIN SELECT RAISE(ABORT, 'injected'); END");
    BirdData d;
    d.ring_number = "PT-7";
    d.origin = "Compra";
    d.purchase_price = "15";
    d.purchase_date = "2026-03-01";
    d.father_bird_id = *father.id;
    EXPECT_EQ(refusal([&] { w.birds.create_bird(d); }), "Não foi possível gravar a ave.");
    // The one live bird is the father, added before the failed save.
    EXPECT_EQ(live("birds"), 1);
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM bird_parents"), 0);
    EXPECT_TRUE(w.log.take().empty());

    exec(w.t.db, "DROP TRIGGER birdsvc_fail");
    // The same record goes in again. This works only if the failed attempt neither kept PT-7 in
    // the table nor left a transaction open on the connection.
    const Bird b = w.birds.create_bird(d);
    EXPECT_EQ(b.ring_number, "PT-7");
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM expenses WHERE source_id = " + std::to_string(*b.id)), 1);
    EXPECT_EQ(w.birds.get_parents(*b.id)->integer("father_bird_id"), father.id);
}

TEST_F(BirdServiceTest, AnUpdateThatFailsWhileEndingPairsChangesNothing) {
    const Bird m = w.add_bird("M-1", "M");
    const Bird f = w.add_bird("F-1", "F");
    const std::int64_t pair = w.add_pair(*m.id, *f.id, "2025-05-01");
    // Here the failure comes while the pair is being ended, so the new status and the revenue have
    // to be given up with it.
    exec(w.t.db, "CREATE TRIGGER birdsvc_fail BEFORE UPDATE ON pairs BEGIN SELECT RAISE(ABORT, 'injected'); END");
    BirdData d = BirdData::from_bird(m);
    d.status = "Vendida";
    d.sale_price = "30";
    d.sale_date = "2026-03-01";
    EXPECT_EQ(refusal([&] { w.birds.update_bird(*m.id, d); }), "Não foi possível atualizar a ave.");
    EXPECT_EQ(w.birds.get_bird(*m.id)->status, "Ativa");
    EXPECT_EQ(scalar(w.t.db, "SELECT is_active FROM pairs WHERE id = " + std::to_string(pair)), "1");
    EXPECT_EQ(live("revenues"), 0);
    EXPECT_TRUE(w.log.take().empty());

    exec(w.t.db, "DROP TRIGGER birdsvc_fail");
    // With the trigger gone the same record is accepted, and exactly one revenue exists
    // afterwards, so nothing of the failed attempt was left to double it.
    EXPECT_EQ(w.birds.update_bird(*m.id, d).status, "Vendida");
    EXPECT_EQ(live("revenues"), 1);
}

// ---- automatic entries through the bird -----------------------------------------------------

TEST_F(BirdServiceTest, AutomaticEntriesFollowTheBirdWithOneRowPerSource) {
    BirdData d;
    d.name = "Piu";
    d.ring_number = "PT-1";
    d.origin = "Comprado";
    d.purchase_price = "25";
    d.purchase_date = "2026-01-05";
    const Bird b = w.birds.create_bird(d);
    // An automatic entry is recognised by its source type and the bird's id together; this tail
    // selects it in the queries below.
    const std::string source = " WHERE source_type = 'bird_purchase' AND source_id = " + std::to_string(*b.id);
    EXPECT_EQ(scalar(w.t.db, "SELECT description || ' | ' || amount || ' | ' || expense_date || ' | ' || category ||"
                             " ' | ' || notes FROM expenses" + source),
              "Compra da ave: Piu [PT-1] | 25.0 | 2026-01-05 | Compra de ave | "
              "Gerada automaticamente a partir da ficha da ave.");
    // The id is kept to show that later saves change this row instead of replacing it.
    const std::string id = scalar(w.t.db, "SELECT id FROM expenses" + source);

    d.purchase_price = "30";  // rewritten
    // Without a ring the description loses its brackets: "Piu [PT-1]" becomes "Piu".
    d.ring_number = "";
    w.birds.update_bird(*b.id, d);
    EXPECT_EQ(scalar(w.t.db, "SELECT id || ' ' || amount || ' ' || description FROM expenses" + source),
              id + " 30.0 Compra da ave: Piu");

    d.purchase_price = "";  // removed
    d.origin = "Criação própria";
    w.log.take();
    w.birds.update_bird(*b.id, d);
    EXPECT_EQ(w.log.take(), (Events{"expense_changed", "bird_changed"}));
    // The row is marked as deleted, not erased, which is what lets the next purchase bring it back
    // under the same id.
    EXPECT_EQ(live("expenses"), 0);
    w.birds.update_bird(*b.id, d);  // nothing left to remove: no expense event
    EXPECT_EQ(w.log.take(), (Events{"bird_changed"}));

    d.origin = "Compra";  // revived, same row
    d.purchase_price = "40";
    w.birds.update_bird(*b.id, d);
    // A revived entry has deleted_at cleared, shown here as "-", and is marked pending again so
    // that the change is sent to the cloud.
    EXPECT_EQ(scalar(w.t.db, "SELECT id || ' ' || amount || ' ' || COALESCE(deleted_at, '-') || ' ' || sync_status"
                             " FROM expenses" + source),
              id + " 40.0 - pending");
    // Deleted rows are counted too, so a second row for the same source would show up even if it
    // were marked as deleted.
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM expenses"), 1);

    // Sold: one revenue on the sale date; back to active removes it.
    d.status = "Vendida";
    d.sale_price = "60";
    d.sale_date = "2026-03-10";
    w.birds.update_bird(*b.id, d);
    EXPECT_EQ(scalar(w.t.db, "SELECT revenue_date || ' ' || amount || ' ' || category FROM revenues"),
              "2026-03-10 60.0 Venda de ave");
    d.status = "Ativa";
    d.sale_price = "";
    d.sale_date = "";
    w.birds.update_bird(*b.id, d);
    EXPECT_EQ(live("revenues"), 0);
}

TEST_F(BirdServiceTest, WithoutMoneyServicesNoEntriesAreKept) {
    // The money services are left out of the constructor. The purchase is still validated and the
    // bird saved, but no entry is written and no expense event is sent.
    BirdService chicks(BirdRepository(w.t.db), w.bus, w.getter());
    BirdData d;
    d.origin = "Compra";
    d.purchase_price = "25";
    d.purchase_date = "2026-01-05";
    chicks.create_bird(d);
    EXPECT_EQ(count(w.t.db, "SELECT COUNT(*) FROM expenses"), 0);
    EXPECT_EQ(w.log.take(), (Events{"bird_changed"}));
}

TEST_F(BirdServiceTest, DeleteFreesTheRingAndLeavesTheEntries) {
    BirdData d;
    d.ring_number = "PT-1";
    d.origin = "Compra";
    d.purchase_price = "25";
    d.purchase_date = "2026-01-05";
    const Bird b = w.birds.create_bird(d);
    w.log.take();
    w.birds.delete_bird(*b.id);
    EXPECT_EQ(w.log.take(), (Events{"bird_changed"}));
    EXPECT_FALSE(w.birds.get_bird(*b.id));
    // The money was spent whether or not the bird is still listed, so its expense outlives it.
    EXPECT_EQ(live("expenses"), 1);
    // The record still holds PT-1, so this passes only if the deleted bird no longer occupies the
    // ring.
    EXPECT_NO_THROW(w.birds.create_bird(d));
}

TEST_F(BirdServiceTest, DeletingABirdEndsItsActivePairsTodayInTheSameSave) {
    const Bird m = w.add_bird("M-1", "M");
    const Bird f = w.add_bird("F-1", "F");
    const Bird old_f = w.add_bird("F-0", "F");
    w.add_pair(*m.id, *f.id, "2025-05-01");
    w.add_pair(*m.id, *old_f.id, "2026-04-01");  // starts after today
    // This pair had already ended before the delete, so its end date of 2024-12-31 must not be
    // replaced with today's.
    const std::int64_t ended = w.add_pair(*m.id, *old_f.id, "2024-01-01");
    exec(w.t.db, "UPDATE pairs SET is_active = 0, end_date = '2024-12-31' WHERE id = " + std::to_string(ended));
    w.add_pair(*w.add_bird("M-2", "M").id, *old_f.id, "2025-01-01");  // not the deleted bird's
    w.log.take();

    // What a page reads while the events arrive: the bird gone and its pairs ended.
    std::vector<std::string> seen;
    // The event name is captured by value because the handlers run after this loop, when its
    // variable no longer exists.
    for (const char* event : {events::PAIR_CHANGED, events::BIRD_CHANGED})
        w.bus.subscribe(event, [&, event](const EventArg&) {
            // The first number is 1 while the bird can still be found and 0 once it is gone. The
            // pairs are sorted by id before being joined, so they come in the order they were
            // added.
            seen.push_back(std::string(event) + " " + std::to_string(w.birds.get_bird(*m.id).has_value()) + " " +
                           scalar(w.t.db, "SELECT GROUP_CONCAT(is_active || ' ' || COALESCE(end_date, ''), ', ')"
                                          " FROM (SELECT * FROM pairs ORDER BY id)"));
        });
    w.birds.delete_bird(*m.id);
    // Today is 2026-03-15, which ends the first pair; the second starts later and ends on its own
    // start. The third keeps its old end, and the last belongs to another male, so it stays active
    // with no end date.
    const std::string pairs_after = "0 2026-03-15, 0 2026-04-01, 0 2024-12-31, 1 ";
    EXPECT_EQ(seen, (std::vector<std::string>{"pair_changed 0 " + pairs_after, "bird_changed 0 " + pairs_after}));

    // A bird without active pairs sends bird_changed alone.
    w.log.take();
    w.birds.delete_bird(*w.add_bird("X-1").id);
    EXPECT_EQ(w.log.take(), (Events{"bird_changed"}));
}

TEST_F(BirdServiceTest, AnUpdateInItsOwnSpeciesKeepsTheBirdThere) {
    const Bird b = w.add_bird("PT-1", "M");
    w.current = w.species_b;
    BirdData d = BirdData::from_bird(b);
    d.notes = "editada";
    // update_bird would move the bird to species B, as an earlier test shows; this call keeps the
    // species stored with the bird, whatever is chosen on screen.
    const Bird u = w.birds.update_bird_in_own_species(*b.id, d);
    EXPECT_EQ(u.collection_id, w.species_a);
    EXPECT_EQ(u.notes, "editada");

    // The ring is checked in the bird's own species (the table alone tells "pt-3" from "PT-3").
    w.current = w.species_a;
    w.add_bird("PT-3");
    w.current = w.species_b;
    d.ring_number = "pt-3";
    EXPECT_EQ(refusal([&] { w.birds.update_bird_in_own_species(*b.id, d); }), "Já existe uma ave com a anilha pt-3.");
    EXPECT_EQ(refusal([&] { w.birds.update_bird_in_own_species(9999, d); }), "Ave não encontrada.");
    w.current = std::nullopt;  // no species on screen is no reason to refuse
    // Its own ring again, because "pt-3" would still be refused for the clash and hide what the
    // empty choice does.
    d.ring_number = "PT-1";
    EXPECT_EQ(w.birds.update_bird_in_own_species(*b.id, d).collection_id, w.species_a);
}

TEST_F(BirdServiceTest, ABirdThatCannotBeRemovedOutrightIsRefusedWithASentence) {
    const Bird parent = w.add_bird("P-1", "M");
    BirdData chick;
    chick.father_bird_id = *parent.id;
    w.birds.create_bird(chick);
    // A bird the cloud never knew is removed outright, which its child's link refuses.
    exec(w.t.db, "UPDATE birds SET sync_id = NULL, user_id = NULL WHERE id = " + std::to_string(*parent.id));
    w.log.take();
    EXPECT_EQ(refusal([&] { w.birds.delete_bird(*parent.id); }), "Não foi possível apagar a ave.");
    // The refused delete leaves the bird readable and sends no event, so pages have no reason to
    // reload.
    EXPECT_TRUE(w.birds.get_bird(*parent.id));
    EXPECT_TRUE(w.log.take().empty());
}

}  // namespace
