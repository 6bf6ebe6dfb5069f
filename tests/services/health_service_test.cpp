/*
 * Checks the writes of the health service: saving and archiving products, and creating, editing,
 * restarting, completing, cancelling and deleting treatments. Results are mostly read back with
 * SQL, so the stored rows are checked apart from the code that lists them. The count of change
 * events is compared around a call to show that refused calls and calls on missing treatments
 * announce nothing. A general treatment takes its species from the payload or, failing that, from
 * the current species set in the fixture. Naming a product in a treatment can create that product
 * in a commit of its own, so several tests also check that a refusal leaves no product behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/domain_error.h"
#include "support/health_fixture.h"

namespace tavrelin::testing {
namespace {

// Passes only if the statement throws a DomainError with exactly this sentence. If nothing is
// thrown, the failure is recorded and the test goes on; an exception of another type leaves the
// macro and fails the test. The do/while makes it one statement, so it takes a semicolon like a
// call.
#define EXPECT_REFUSED(statement, sentence)                   \
    do {                                                      \
        try {                                                 \
            statement;                                        \
            ADD_FAILURE() << "not refused: " #statement;      \
        } catch (const DomainError& e) {                      \
            EXPECT_STREQ(e.what(), sentence);                 \
        }                                                     \
    } while (0)

// Each test starts with one species and one live bird and without products or treatments, so the
// row counts below start from zero.
class HealthServiceTest : public HealthTest {
protected:
    HealthServiceTest() {
        species = health_add_species(t.db, "Canários");
        bird = health_add_bird(t.db, {.collection_id = species, .ring = "PT-1", .name = "Piu"});
    }

    // Counts soft-deleted rows as well, so a zero means that nothing was ever stored, not just
    // that nothing is visible.
    long long rows(const std::string& table) { return count(t.db, "SELECT COUNT(*) FROM " + table); }

    std::int64_t species = 0;
    std::int64_t bird = 0;
};

// ---- products ---------------------------------------------------------------

TEST_F(HealthServiceTest, SaveProductCreatesThenUpdatesByNameIgnoringCase) {
    HealthProductData d;
    d.name = "  Vitamina A ";
    d.type = " Vitamina ";
    d.dose = "2 gotas";  // the alternative key counts when the first is empty
    // A decimal comma is read and the fraction cut off, not rounded: "2,7" becomes 2.
    d.duration_days = "2,7";
    const auto id = service.save_product(d);
    EXPECT_EQ(field("health_products", id, "name"), "Vitamina A");
    EXPECT_EQ(field("health_products", id, "type"), "Vitamina");
    EXPECT_EQ(field("health_products", id, "default_dose"), "2 gotas");
    EXPECT_EQ(field("health_products", id, "default_duration_days"), "2");
    EXPECT_EQ(events_seen, 1);

    // There is no id here, so the product is found by its name. The stored spelling stays, but the
    // other fields are replaced, and a field left out is emptied: the type set above is gone
    // afterwards.
    HealthProductData again;
    again.name = "VITAMINA a";
    again.default_dose = "3 gotas";
    again.dose = "ignorada";
    // Zero is raised to 1, the shortest duration a product can have.
    again.default_duration_days = "0";
    EXPECT_EQ(service.save_product(again), id);
    EXPECT_EQ(rows("health_products"), 1);
    EXPECT_EQ(field("health_products", id, "name"), "Vitamina A");  // stored name kept
    EXPECT_EQ(field("health_products", id, "default_dose"), "3 gotas");
    EXPECT_EQ(field("health_products", id, "default_duration_days"), "1");
    EXPECT_EQ(field("health_products", id, "type"), "");

    HealthProductData no_duration;
    no_duration.name = "Outro";
    const auto other = service.save_product(no_duration);
    // Asked in SQL, so that a missing duration is told apart from an empty text or a zero.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM health_products WHERE default_duration_days IS NULL AND id = " +
                              std::to_string(other)),
              1);
}

TEST_F(HealthServiceTest, SaveProductRefusals) {
    HealthProductData a;
    a.name = "Antibiótico";
    const auto a_id = service.save_product(a);
    HealthProductData b;
    b.name = "Banho";
    const auto b_id = service.save_product(b);
    // Taken after both products are saved, so that only the calls below count.
    const int before = events_seen;

    HealthProductData blank;
    blank.name = "  ";
    EXPECT_REFUSED(service.save_product(blank), "Indica o nome do produto.");

    // The id is what makes this a clash. Without it the name would be matched to the first
    // product, and the call would simply update that one.
    HealthProductData rename = b;
    rename.product_id = b_id;  // the alternative id key
    rename.name = "antibiótico";
    EXPECT_REFUSED(service.save_product(rename), "Já existe outro produto com esse nome.");

    HealthProductData bad_duration = a;
    bad_duration.default_duration_days = "uma semana";
    EXPECT_REFUSED(service.save_product(bad_duration), "A duração tem de ser um número de dias.");

    service.archive_product(a_id);
    // An id that points to an archived product is refused instead of bringing it back, with the
    // same sentence as an id that does not exist.
    HealthProductData archived = a;
    archived.id = a_id;
    EXPECT_REFUSED(service.save_product(archived), "Produto não encontrado ou já arquivado.");
    archived.id = 999;
    EXPECT_REFUSED(service.save_product(archived), "Produto não encontrado ou já arquivado.");

    EXPECT_EQ(events_seen, before + 1);  // the archive only
    EXPECT_EQ(field("health_products", b_id, "name"), "Banho");

    // With its own id a product may change the case of its own name.
    rename.name = "BANHO";
    EXPECT_EQ(service.save_product(rename), b_id);
    EXPECT_EQ(field("health_products", b_id, "name"), "BANHO");
}

TEST_F(HealthServiceTest, ArchivedProductLeavesTheListButNotItsTreatments) {
    // Naming an unknown product creates it, and the treatment stores both its id and its name.
    const auto tid = individual(bird, "Desparasitação", "", "", "Ivermectina");
    const auto pid = std::stoll(field("health_treatments", tid, "product_id"));
    EXPECT_EQ(field("health_products", pid, "name"), "Ivermectina");
    service.archive_product(pid);
    EXPECT_TRUE(service.list_products().empty());
    // The treatment keeps its link and its own copy of the name, so archiving a product does not
    // alter what was recorded.
    EXPECT_EQ(field("health_treatments", tid, "product_id"), std::to_string(pid));
    EXPECT_EQ(field("health_treatments", tid, "product_name"), "Ivermectina");

    // Editing the treatment brings a live product of that name back, without a duration.
    TreatmentPayload p;
    p.name = "Desparasitação";
    p.product_name = "Ivermectina";
    p.treatment_type = "Desparasitante";
    p.dose = "1 gota";
    service.update_treatment(tid, p);
    const auto products = service.list_products();
    ASSERT_EQ(products.size(), 1u);
    // The archived row is not revived: a new product with a new id takes the name, and its type
    // and dose come from the edited treatment.
    EXPECT_NE(products[0].integer("id"), pid);
    EXPECT_EQ(products[0].text("type"), "Desparasitante");
    EXPECT_EQ(products[0].text("default_dose"), "1 gota");
    EXPECT_TRUE(products[0].is_null("default_duration_days"));
}

TEST_F(HealthServiceTest, EnsureProductReturnsTheLiveOneOrCreatesIt) {
    const int before = events_seen;
    // A blank name gives no id and creates nothing, so callers must check the result before using
    // it.
    EXPECT_EQ(service.ensure_product("   "), std::nullopt);
    const auto id = service.ensure_product(" Sal ", "Suplemento", "1 g", "diária", "", 4);
    ASSERT_TRUE(id);
    EXPECT_EQ(field("health_products", *id, "default_duration_days"), "4");
    // A live product of that name is returned as it is. Unlike saving a product, this does not
    // overwrite its fields with the new values.
    EXPECT_EQ(service.ensure_product("SAL", "Outro", "9 g"), id);
    EXPECT_EQ(field("health_products", *id, "type"), "Suplemento");  // unchanged
    // Creating a product this way announces nothing, whereas saving one emits an event.
    EXPECT_EQ(events_seen, before);
}

// ---- creating ---------------------------------------------------------------

TEST_F(HealthServiceTest, IndividualTreatmentStatusFollowsStartAndSchedule) {
    // No dates are given, so the start becomes today and the end takes the start, which makes a
    // treatment of one day.
    const auto today = individual(bird, "Hoje");
    EXPECT_EQ(field("health_treatments", today, "status"), "Em curso");
    EXPECT_EQ(field("health_treatments", today, "start_date"), "2026-03-15");
    EXPECT_EQ(field("health_treatments", today, "end_date"), "2026-03-15");
    EXPECT_EQ(field("health_treatments", today, "treatment_type"), "Tratamento");
    EXPECT_EQ(field("health_treatments", today, "collection_id"), "");  // no species chosen
    EXPECT_EQ(field("health_treatments", today, "is_general"), "0");

    const auto tomorrow = individual(bird, "Amanhã", "2026-03-16");
    EXPECT_EQ(field("health_treatments", tomorrow, "status"), "Agendado");

    TreatmentPayload p;
    p.name = "Marcado";
    p.bird_id = bird;
    // The schedule choice alone makes it "Agendado": no start is given, so it begins today and the
    // date would not schedule it.
    p.schedule_enabled = true;
    p.collection_id = species;
    const auto scheduled = service.create_treatment(p);
    EXPECT_EQ(field("health_treatments", scheduled, "status"), "Agendado");
    EXPECT_EQ(field("health_treatments", scheduled, "collection_id"), std::to_string(species));

    // The bird row takes its scheduled date from the treatment's start and its status from the
    // treatment.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM health_treatment_birds WHERE treatment_id = " +
                              std::to_string(tomorrow) + " AND bird_id = " + std::to_string(bird) +
                              " AND scheduled_date = '2026-03-16' AND status = 'Agendado'"),
              1);
    // One event for each of the three treatments created, none for their bird rows.
    EXPECT_EQ(events_seen, 3);
}

TEST_F(HealthServiceTest, TreatmentDatesAreStoredYearMonthDay) {
    // Both are day first, so the end is 5 April and not 4 May. Text stored as year, month and day
    // also sorts in date order, which "5/4/2026" would not.
    const auto id = individual(bird, "Vitaminas", " 14/03/2026 ", "5/4/2026");
    EXPECT_EQ(field("health_treatments", id, "start_date"), "2026-03-14");
    EXPECT_EQ(field("health_treatments", id, "end_date"), "2026-04-05");
    EXPECT_EQ(scalar(t.db, "SELECT scheduled_date FROM health_treatment_birds WHERE treatment_id = " +
                               std::to_string(id)),
              "2026-03-14");
    // Ending in April, it is still in progress and due today.
    const auto listed = service.list_treatments(std::nullopt);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].text("status"), "Em curso");
    EXPECT_EQ(listed[0].integer("due_today"), 1);

    // A future start typed day/month/year is scheduled and not overdue.
    const auto later = individual(bird, "Mais tarde", "05/03/2027");
    EXPECT_EQ(field("health_treatments", later, "start_date"), "2027-03-05");
    EXPECT_EQ(service.get_summary(std::nullopt).overdue, 0);
    EXPECT_EQ(service.get_summary(std::nullopt).scheduled, 1);

    // Editing converts too.
    TreatmentPayload p;
    p.name = "Vitaminas";
    p.status = "Em curso";
    p.start_date = "01/03/2026";
    // An empty end takes the new start; it does not keep the stored end of 5 April.
    p.end_date = "";
    service.update_treatment(id, p);
    EXPECT_EQ(field("health_treatments", id, "start_date"), "2026-03-01");
    EXPECT_EQ(field("health_treatments", id, "end_date"), "2026-03-01");
}

TEST_F(HealthServiceTest, TextThatIsNoDateIsRefusedAndNothingIsStored) {
    const int before = events_seen;
    // The product does not exist yet. That none is stored afterwards shows that the dates are
    // checked before the product is created.
    EXPECT_REFUSED(individual(bird, "X", "amanhã", "", "Novo produto"), "Data inválida. Usa o formato AAAA-MM-DD.");
    EXPECT_REFUSED(individual(bird, "X", "2026-03-15", "31/02/2026", "Novo produto"),
                   "Data inválida. Usa o formato AAAA-MM-DD.");
    // Each date is valid by itself; the pair is refused because it ends on the 14th and starts on
    // the 15th.
    EXPECT_REFUSED(individual(bird, "X", "2026-03-15", "14/03/2026", "Novo produto"),
                   "data de fim não pode ser anterior a data de início.");
    EXPECT_EQ(rows("health_treatments"), 0);
    EXPECT_EQ(rows("health_products"), 0);

    const auto id = individual(bird, "Y");
    TreatmentPayload p;
    p.name = "Y";
    // Day first is read only with slashes, so the hyphens make this no date.
    p.start_date = "15-03-2026";
    EXPECT_REFUSED(service.update_treatment(id, p), "Data inválida. Usa o formato AAAA-MM-DD.");
    p.start_date = "2026-03-20";
    p.end_date = "2026-03-19";
    EXPECT_REFUSED(service.update_treatment(id, p), "data de fim não pode ser anterior a data de início.");
    // The refused edits left the start as it was, and the only new event is from creating "Y".
    EXPECT_EQ(field("health_treatments", id, "start_date"), "2026-03-15");
    EXPECT_EQ(events_seen, before + 1);
}

TEST_F(HealthServiceTest, IndividualTreatmentNeedsALiveBird) {
    const int before = events_seen;
    TreatmentPayload p;
    p.name = "Sem ave";
    // A product not seen before, so that one created ahead of the bird check would show in the row
    // count below.
    p.product_name = "Produto novo";
    EXPECT_REFUSED(service.create_treatment(p), "Seleciona a ave para o tratamento individual.");
    // Zero counts as no bird chosen and gets the same sentence as a missing id, while an id
    // without a live bird gets another one.
    p.bird_id = 0;
    EXPECT_REFUSED(service.create_treatment(p), "Seleciona a ave para o tratamento individual.");
    p.bird_id = 9999;
    EXPECT_REFUSED(service.create_treatment(p), "Ave não encontrada.");
    health_mark_deleted(t.db, "birds", bird);
    p.bird_id = bird;
    EXPECT_REFUSED(service.create_treatment(p), "Ave não encontrada.");
    // The payload still points to the deleted bird, so this sentence shows that the name is
    // checked before the bird.
    p.name = " ";
    EXPECT_REFUSED(service.create_treatment(p), "Indica um nome para o tratamento.");
    EXPECT_EQ(rows("health_treatments"), 0);
    EXPECT_EQ(rows("health_products"), 0);
    EXPECT_EQ(events_seen, before);
}

TEST_F(HealthServiceTest, GeneralTreatmentCoversTheIncludedBirds) {
    const auto other = health_add_species(t.db, "Exóticos");
    const auto b2 = health_add_bird(t.db, {.collection_id = species, .ring = "PT-2", .cage = "G9"});
    health_add_bird(t.db, {.collection_id = species, .ring = "PT-3", .status = "Vendido"});
    const auto foreign = health_add_bird(t.db, {.collection_id = other, .ring = "EX-1"});
    // The payload below names no species, so the treatment takes this one and stores it.
    current_species = species;

    TreatmentPayload p;
    p.mode = "general";
    p.name = "Vacina";
    // Matches the cage "G9" in spite of the case, but is stored as typed.
    p.exclude_cages = "g9";
    p.start_date = "2026-03-20";
    const auto id = service.create_treatment(p);
    EXPECT_EQ(field("health_treatments", id, "is_general"), "1");
    EXPECT_EQ(field("health_treatments", id, "collection_id"), std::to_string(species));
    EXPECT_EQ(field("health_treatments", id, "exclude_cages"), "g9");
    EXPECT_EQ(field("health_treatments", id, "exclude_inactive"), "1");
    // One bird of four is left: PT-2 is out by its cage, PT-3 because it is sold and EX-1 by its
    // species. Inactive birds are left out by default, as the stored flag shows.
    EXPECT_EQ(scalar(t.db, "SELECT group_concat(bird_id || ':' || status || ':' || scheduled_date) FROM "
                           "health_treatment_birds WHERE treatment_id = " +
                               std::to_string(id)),
              std::to_string(bird) + ":Agendado:2026-03-20");

    // Overrides the current species, which is still set. With the cage filter cleared too, only
    // the sold bird stays out.
    p.all_collections = true;
    p.exclude_cages.clear();
    const auto all = service.create_treatment(p);
    EXPECT_EQ(field("health_treatments", all, "collection_id"), "");
    // The inner query sorts first because group_concat joins the rows in the order it receives
    // them.
    EXPECT_EQ(scalar(t.db, "SELECT group_concat(bird_id) FROM (SELECT bird_id FROM health_treatment_birds WHERE "
                           "treatment_id = " +
                               std::to_string(all) + " ORDER BY id)"),
              std::to_string(bird) + "," + std::to_string(b2) + "," + std::to_string(foreign));

    const int before = events_seen;
    p.all_collections = false;
    p.collection_id = species;
    // No bird is in a cage of this name, so the filters leave nobody. The new product name then
    // shows that the eligible birds are looked up before the product is created.
    p.include_cages = "nenhuma";
    p.product_name = "Vacina X";
    EXPECT_REFUSED(service.create_treatment(p), "Não há aves elegíveis após os filtros/exclusões escolhidos.");
    EXPECT_EQ(rows("health_treatments"), 2);
    EXPECT_EQ(rows("health_products"), 0);
    EXPECT_EQ(events_seen, before);
}

TEST_F(HealthServiceTest, WritesStampTheDatabaseUtcClockAndStayPending) {
    // Leaves exactly one row in each of the three tables, which is why every count below is 1. The
    // tolerance of 0.01 is in days, about 14 minutes. The sync id is checked by its length of 36
    // and by the "4" in place 15, where a version 4 UUID carries its version.
    const auto id = individual(bird, "Carimbo", "", "", "Produto");
    service.set_treatment_status(id, "Cancelado");
    for (const char* table : {"health_treatments", "health_treatment_birds", "health_products"}) {
        // The frozen local clock says 2026; the stamps come from the database itself.
        EXPECT_EQ(count(t.db, std::string("SELECT COUNT(*) FROM ") + table +
                                  " WHERE updated_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                                  "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]' AND abs(julianday(updated_at) - "
                                  "julianday('now')) < 0.01 AND sync_status = 'pending'"),
                  1)
            << table;
    }
    // Each new row carries its sync id at once, as the start-up backfill would give it.
    for (const char* table : {"health_treatments", "health_treatment_birds", "health_products"})
        EXPECT_EQ(count(t.db, std::string("SELECT COUNT(*) FROM ") + table +
                                  " WHERE length(sync_id) = 36 AND substr(sync_id, 15, 1) = '4'"),
                  1)
            << table;
}

TEST_F(HealthServiceTest, AFailedWriteRollsBackAndEmitsNothing) {
    // The trigger lets the treatment row in and fails on its bird row, in the middle of the write.
    // The treatment must disappear with it, or it would be left without any bird.
    exec(t.db, "CREATE TRIGGER refuse_rows BEFORE INSERT ON health_treatment_birds "
               "BEGIN SELECT RAISE(ABORT, 'no'); END");
    const int before = events_seen;
    EXPECT_THROW(individual(bird, "Falha", "", "", "Fica"), std::exception);
    EXPECT_EQ(rows("health_treatments"), 0);
    EXPECT_EQ(rows("health_products"), 1);  // committed on its own before the treatment
    EXPECT_EQ(events_seen, before);
}

// ---- updating ---------------------------------------------------------------

TEST_F(HealthServiceTest, UpdateKeepsSpeciesKindAndBirdsAndMovesOpenRows) {
    const auto b2 = health_add_bird(t.db, {.collection_id = species, .ring = "PT-2"});
    current_species = species;
    TreatmentPayload g;
    g.mode = "general";
    g.name = "Geral";
    const auto id = service.create_treatment(g);
    // A closed bird row with its own date, which the edit below must leave as it is.
    exec(t.db, "UPDATE health_treatment_birds SET status = 'Cancelado', scheduled_date = '2026-03-15' WHERE bird_id = " +
                   std::to_string(b2));

    TreatmentPayload p;
    // Kind and species are fixed when a treatment is created, so this mode and the choice of all
    // species below are ignored. The ring filter is stored, but it does not change the bird rows.
    p.mode = "individual";
    p.name = "Geral (revisto)";
    p.status = "Em curso";
    p.start_date = "2026-03-18";
    p.end_date = "2026-03-19";
    p.all_collections = true;
    p.exclude_rings = "PT-9";
    service.update_treatment(id, p);
    // "Em curso" was sent, but the start of 18 March is after today, and a future start schedules
    // an open treatment.
    EXPECT_EQ(field("health_treatments", id, "status"), "Agendado");
    EXPECT_EQ(field("health_treatments", id, "name"), "Geral (revisto)");
    EXPECT_EQ(field("health_treatments", id, "is_general"), "1");
    EXPECT_EQ(field("health_treatments", id, "collection_id"), std::to_string(species));
    EXPECT_EQ(field("health_treatments", id, "exclude_rings"), "PT-9");
    // The open row follows the treatment to its new status and start; the cancelled row keeps both
    // of its values.
    EXPECT_EQ(scalar(t.db, "SELECT group_concat(status || ':' || scheduled_date, ' ') FROM (SELECT * FROM "
                           "health_treatment_birds ORDER BY id)"),
              "Agendado:2026-03-18 Cancelado:2026-03-15");

    // A closed treatment stays closed whatever its new dates.
    service.set_treatment_status(id, "Concluído");
    p.status = "Concluído";
    p.start_date = "2026-04-01";
    p.end_date = "2026-04-02";
    service.update_treatment(id, p);
    EXPECT_EQ(field("health_treatments", id, "status"), "Concluído");

    p.name = "";
    // An edit without a name gets another sentence than a new treatment without one.
    EXPECT_REFUSED(service.update_treatment(id, p), "Indica o nome do tratamento.");
}

// An edit sends the stored status; the schedule choice decides an open treatment's status as it
// does for a new one with the same dates, and a closed one stays closed.
TEST_F(HealthServiceTest, UpdateTakesTheScheduleChoiceOfAnOpenTreatment) {
    struct Case {
        const char* stored;
        bool schedule;
        const char* start;
        const char* expected;
    };
    // The status rule by itself keeps an open status that is sent, so the row "Em curso", ticked
    // and starting today, shows that an edit does not pass it on: the dates and the box decide
    // again. Only a closed status outweighs them.
    const Case cases[] = {
        {"Agendado", false, "2026-03-15", "Em curso"},  // unticked on a scheduled treatment
        {"Agendado", false, "2026-03-10", "Em curso"},
        {"Agendado", true, "2026-03-15", "Agendado"},
        {"Em curso", true, "2026-03-15", "Agendado"},
        {"Em curso", false, "2026-03-20", "Agendado"},  // a future start is scheduled whatever the box
        {"Concluído", false, "2026-03-15", "Concluído"},
        {"Cancelado", true, "2026-03-20", "Cancelado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.schedule ? " ticked " : " unticked ") + c.start);
        const auto id = individual(bird, "Banho");
        // Set by SQL because changing the status through the service can also move the dates and
        // the bird rows, and the case should differ in the status alone.
        exec(t.db, "UPDATE health_treatments SET status = '" + std::string(c.stored) + "' WHERE id = " +
                       std::to_string(id));
        TreatmentPayload p;
        p.name = "Banho";
        p.status = c.stored;
        p.schedule_enabled = c.schedule;
        p.start_date = c.start;
        service.update_treatment(id, p);
        EXPECT_EQ(field("health_treatments", id, "status"), c.expected);
    }
    // The open bird rows follow the treatment.
    const auto id = individual(bird, "Gotas");
    TreatmentPayload p;
    p.name = "Gotas";
    p.status = "Em curso";
    p.schedule_enabled = true;
    service.update_treatment(id, p);
    EXPECT_EQ(scalar(t.db, "SELECT status FROM health_treatment_birds WHERE treatment_id = " + std::to_string(id)),
              "Agendado");
}

TEST_F(HealthServiceTest, UpdatingAMissingTreatmentChangesNothing) {
    TreatmentPayload p;
    p.name = "Fantasma";
    p.product_name = "Produto fantasma";
    const int before = events_seen;
    // An unknown id is passed over without an error, unlike in a restart, which refuses it. A
    // deleted treatment is handled the same way below.
    service.update_treatment(4242, p);
    const auto id = individual(bird, "Apagado");
    service.delete_treatment(id);
    service.update_treatment(id, p);
    EXPECT_EQ(field("health_treatments", id, "name"), "Apagado");
    // No product either, so the treatment is looked up before its product is created.
    EXPECT_EQ(rows("health_products"), 0);
    // The two events are from creating and deleting the treatment; neither update emitted one.
    EXPECT_EQ(events_seen, before + 2);
}

// ---- status changes ---------------------------------------------------------

TEST_F(HealthServiceTest, RestartRecomputesTheDates) {
    HealthProductData five;
    five.name = "Cinco dias";
    five.default_duration_days = "5";
    service.save_product(five);

    struct Case {
        const char* product;
        const char* start;
        const char* end;
        const char* expected_end;
    };
    // Today counts as the first day, so the end is today plus the duration less one. The product's
    // 5 days give 19 March, although the old dates span only 2. Without a product, 1 to 10
    // February is 10 days and gives 24 March. Reversed dates count as 1 day and end today.
    const Case cases[] = {
        {"Cinco dias", "2026-01-01", "2026-01-02", "2026-03-19"},
        {"", "2026-02-01", "2026-02-10", "2026-03-24"},
        {"", "2026-02-10", "2026-02-01", "2026-03-15"},
    };
    for (const auto& c : cases) {
        // An end before the start is refused now, but older files and the cloud still hold some.
        const auto id = individual(bird, "Reinício", c.start, c.start, c.product);
        exec(t.db, std::string("UPDATE health_treatments SET end_date = '") + c.end + "' WHERE id = " +
                       std::to_string(id));
        // Gives the open bird row a done date, which the restart has to clear; the "-" expected
        // below stands for the cleared date.
        exec(t.db, "UPDATE health_treatment_birds SET done_date = '2026-01-05' WHERE treatment_id = " +
                       std::to_string(id));
        service.set_treatment_status(id, "Em curso");
        EXPECT_EQ(field("health_treatments", id, "status"), "Em curso");
        EXPECT_EQ(field("health_treatments", id, "start_date"), "2026-03-15");
        EXPECT_EQ(field("health_treatments", id, "end_date"), c.expected_end) << c.product << c.start;
        EXPECT_EQ(scalar(t.db, "SELECT status || ':' || scheduled_date || ':' || COALESCE(done_date, '-') FROM "
                               "health_treatment_birds WHERE treatment_id = " +
                                   std::to_string(id)),
                  "Em curso:2026-03-15:-");
    }

    // An archived product still gives its duration.
    const auto id = individual(bird, "Arquivado", "2026-01-01", "2026-01-01", "Cinco dias");
    // The product exists and is live, so ensure_product only looks up its id here.
    service.archive_product(*service.ensure_product("Cinco dias"));
    service.set_treatment_status(id, "em curso");
    EXPECT_EQ(field("health_treatments", id, "end_date"), "2026-03-19");

    // A restart has to read the old dates and product, and it refuses a treatment that is missing
    // or deleted. Completing or cancelling a missing one does nothing instead.
    EXPECT_REFUSED(service.set_treatment_status(777, "Em curso"), "Tratamento não encontrado.");
    service.delete_treatment(id);
    EXPECT_REFUSED(service.set_treatment_status(id, "Em curso"), "Tratamento não encontrado.");
}

TEST_F(HealthServiceTest, RestartingAGeneralTreatmentAddsNewlyEligibleBirds) {
    const auto leaves = health_add_bird(t.db, {.collection_id = species, .ring = "PT-2"});
    // Kept out twice at first, by its status and by its ring. Both reasons are removed before the
    // restart.
    const auto later = health_add_bird(t.db, {.collection_id = species, .ring = "PT-3", .status = "Vendido"});
    current_species = species;
    TreatmentPayload g;
    g.mode = "general";
    g.name = "Geral";
    g.exclude_rings = "pt-3";
    g.start_date = "2026-03-01";
    const auto id = service.create_treatment(g);
    // This bird is already done, and the restart must not reopen its row or clear its date.
    exec(t.db, "UPDATE health_treatment_birds SET status = 'Concluído', done_date = '2026-03-02' WHERE bird_id = " +
                   std::to_string(bird));

    // Since then: PT-3 is back on sale, no longer excluded by ring, PT-2 is sold.
    exec(t.db, "UPDATE health_treatments SET exclude_rings = '' WHERE id = " + std::to_string(id));
    exec(t.db, "UPDATE birds SET status = 'Ativo' WHERE id = " + std::to_string(later));
    exec(t.db, "UPDATE birds SET status = 'Vendido' WHERE id = " + std::to_string(leaves));
    const auto newcomer = health_add_bird(t.db, {.collection_id = species, .ring = "PT-4"});
    current_species = std::nullopt;  // the stored species counts, not the current one

    service.set_treatment_status(id, "Em curso");
    // Rows are added but none removed: PT-2 keeps its row although it is sold by now. PT-3 and
    // PT-4 are eligible and get new rows, in progress like the restarted treatment, while the
    // finished row of PT-1 stays closed.
    EXPECT_EQ(scalar(t.db, "SELECT group_concat(bird_id || ':' || status || ':' || COALESCE(done_date, '-'), ' ') "
                           "FROM (SELECT * FROM health_treatment_birds WHERE treatment_id = " +
                               std::to_string(id) + " ORDER BY id)"),
              std::to_string(bird) + ":Concluído:2026-03-02 " + std::to_string(leaves) + ":Em curso:- " +
                  std::to_string(later) + ":Em curso:- " + std::to_string(newcomer) + ":Em curso:-");
}

TEST_F(HealthServiceTest, CompletingAndCancellingTouchEveryLiveBirdRow) {
    const auto b2 = health_add_bird(t.db, {.collection_id = species, .ring = "PT-2"});
    const auto b3 = health_add_bird(t.db, {.collection_id = species, .ring = "PT-3"});
    current_species = species;
    TreatmentPayload g;
    g.mode = "general";
    g.name = "Geral";
    const auto id = service.create_treatment(g);
    // A row that is already cancelled and has a done date, to show what each status change does
    // with a date that exists.
    exec(t.db, "UPDATE health_treatment_birds SET status = 'Cancelado', done_date = '2026-03-10' WHERE bird_id = " +
                   std::to_string(b2));
    // This row is soft-deleted, so neither change may reach it. The query below reads deleted rows
    // too, and the third entry must stay "Em curso:-".
    health_mark_deleted(t.db, "health_treatment_birds",
                        std::stoll(scalar(t.db, "SELECT id FROM health_treatment_birds WHERE bird_id = " +
                                                    std::to_string(b3))));
    const std::string rows_sql = "SELECT group_concat(status || ':' || COALESCE(done_date, '-'), ' ') FROM (SELECT * "
                                 "FROM health_treatment_birds ORDER BY id)";

    // Cancelling sets the status only: the first row gets no done date and the second keeps the
    // one it has.
    service.set_treatment_status(id, "Cancelado");
    EXPECT_EQ(field("health_treatments", id, "status"), "Cancelado");
    EXPECT_EQ(scalar(t.db, rows_sql), "Cancelado:- Cancelado:2026-03-10 Em curso:-");

    // A cancelled treatment can still be completed. Completing fills in today only where a done
    // date is missing, so the second row keeps 10 March.
    service.set_treatment_status(id, "Concluído");
    EXPECT_EQ(field("health_treatments", id, "status"), "Concluído");
    EXPECT_EQ(field("health_treatments", id, "start_date"), "2026-03-15");
    EXPECT_EQ(scalar(t.db, rows_sql), "Concluído:2026-03-15 Concluído:2026-03-10 Em curso:-");

    const int before = events_seen;
    // Completing or cancelling a treatment that does not exist is passed over without an error or
    // an event; only an unknown status is refused.
    service.set_treatment_status(555, "Concluído");
    service.set_treatment_status(555, "Cancelado");
    EXPECT_REFUSED(service.set_treatment_status(id, "Pausado"), "Estado de tratamento inválido.");
    EXPECT_EQ(events_seen, before);
}

TEST_F(HealthServiceTest, FinishedTreatmentsCompleteThemselvesWithoutAnEvent) {
    const auto b2 = health_add_bird(t.db, {.collection_id = species, .ring = "PT-2"});
    const auto ended = individual(bird, "Terminou ontem", "2026-03-10", "2026-03-14");
    const auto ends_today = individual(bird, "Termina hoje", "2026-03-10", "2026-03-15");
    // Created with a future start so that it is stored as "Agendado"; its dates are then moved
    // into the past. A treatment that was never started does not complete itself, however old its
    // end.
    const auto scheduled = individual(bird, "Agendado antigo", "2026-03-16", "2026-03-16");
    exec(t.db, "UPDATE health_treatments SET start_date = '2026-03-01', end_date = '2026-03-02' WHERE id = " +
                   std::to_string(scheduled));
    const auto upper = individual(b2, "Maiúsculas", "2026-03-01", "2026-03-01");
    exec(t.db, "UPDATE health_treatments SET status = 'EM CURSO' WHERE id = " + std::to_string(upper));
    // A cancelled bird row without a done date, which must stay so when its treatment completes.
    exec(t.db, "UPDATE health_treatment_birds SET status = 'Cancelado', done_date = NULL WHERE treatment_id = " +
                   std::to_string(upper));
    const int before = events_seen;

    // The two are the one that ended on the 14th and the one in capitals. An end of today does not
    // count as finished yet. The second call finds nothing left, so it can be repeated without
    // harm.
    EXPECT_EQ(service.auto_complete_finished_treatments(), 2);
    EXPECT_EQ(service.auto_complete_finished_treatments(), 0);
    EXPECT_EQ(events_seen, before);
    EXPECT_EQ(field("health_treatments", ended, "status"), "Concluído");
    EXPECT_EQ(field("health_treatments", upper, "status"), "Concluído");
    EXPECT_EQ(field("health_treatments", ends_today, "status"), "Em curso");
    EXPECT_EQ(field("health_treatments", scheduled, "status"), "Agendado");
    // The done date is the treatment's end, not the day on which the completion ran.
    EXPECT_EQ(scalar(t.db, "SELECT status || ':' || done_date FROM health_treatment_birds WHERE treatment_id = " +
                               std::to_string(ended)),
              "Concluído:2026-03-14");
    EXPECT_EQ(scalar(t.db, "SELECT status || ':' || COALESCE(done_date, '-') FROM health_treatment_birds WHERE "
                           "treatment_id = " +
                               std::to_string(upper)),
              "Cancelado:-");

    // The listing runs it first.
    clock.set("2026-03-16 08:00:00");
    service.list_treatments(std::nullopt);
    // Its end was the 15th, so the 16th is the first day on which it counts as finished.
    EXPECT_EQ(field("health_treatments", ends_today, "status"), "Concluído");
}

TEST_F(HealthServiceTest, CountsBesideTheCompletionAreTheCompletedCounts) {
    const auto ended = individual(bird, "Terminou ontem", "2026-03-10", "2026-03-14");
    individual(bird, "Termina hoje", "2026-03-10", "2026-03-15");
    const int before = events_seen;

    // Read before any write: the finished treatment already counts as completed.
    const HealthListings plain_reads(t.db);
    // Only "Termina hoje" counts, both as due today and as in progress. The one that ended
    // yesterday is in none of the four numbers.
    const HealthSummary completed{.due_today = 1, .overdue = 0, .in_progress = 1, .scheduled = 0};
    EXPECT_EQ(plain_reads.get_summary(species), completed);
    // The read left the stored status alone: it only counts as if the completion had run.
    EXPECT_EQ(field("health_treatments", ended, "status"), "Em curso");

    // The counts are the same before and after the completion is written, so this result does not
    // depend on how far the worker has got.
    EXPECT_EQ(service.get_summary_completing_aside(species), completed);
    // A bird's history waits for the completion on the worker.
    std::string history_status;
    for (const Row& row : service.get_bird_history(bird))
        if (row.integer("treatment_id") == ended) history_status = row.text("status").value_or("");
    EXPECT_EQ(history_status, "Concluído");
    // The completion ran on the worker; the next one waits for it and finds nothing left.
    EXPECT_EQ(service.auto_complete_finished_treatments(), 0);
    EXPECT_EQ(field("health_treatments", ended, "status"), "Concluído");
    EXPECT_EQ(scalar(t.db, "SELECT status || ':' || done_date FROM health_treatment_birds WHERE treatment_id = " +
                               std::to_string(ended)),
              "Concluído:2026-03-14");
    EXPECT_EQ(service.get_summary(species), completed);
    EXPECT_EQ(events_seen, before);
}

TEST_F(HealthServiceTest, DeletedTreatmentIsGoneFromEveryRead) {
    const auto id = individual(bird, "Apagar");
    service.delete_treatment(id);
    // One event for the creation and one for the deletion.
    EXPECT_EQ(events_seen, 2);
    EXPECT_TRUE(service.list_treatments(std::nullopt).empty());
    EXPECT_TRUE(service.list_treatments(species).empty());
    EXPECT_EQ(service.get_summary(std::nullopt), HealthSummary{});
    EXPECT_EQ(service.get_treatment(id), std::nullopt);
    EXPECT_TRUE(service.get_bird_history(bird).empty());
    EXPECT_TRUE(service.list_treatment_birds(id, std::nullopt).empty());
    // The bird row is soft-deleted along with its treatment and marked as pending, like any other
    // write.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM health_treatment_birds WHERE deleted_at IS NOT NULL AND "
                          "sync_status = 'pending'"),
              1);
    EXPECT_EQ(rows("health_treatments"), 1);  // soft delete only
}

// ---- events -----------------------------------------------------------------

TEST_F(HealthServiceTest, SubscriberFailuresNeverReachTheCaller) {
    // Throws on every event. The fixture's own counter must still see all three, so one failing
    // subscriber stops neither the others nor the write.
    bus.subscribe(events::HEALTH_CHANGED, [](const EventArg&) { throw std::runtime_error("page failed"); });
    const auto id = individual(bird, "Resiste");
    EXPECT_NO_THROW(service.set_treatment_status(id, "Concluído"));
    EXPECT_NO_THROW(service.delete_treatment(id));
    EXPECT_EQ(events_seen, 3);
    // The status was stored although a subscriber failed on its event, and it is still there after
    // the soft delete.
    EXPECT_EQ(field("health_treatments", id, "status"), "Concluído");

    // A service without a bus must still be able to write. The count staying at 3 shows that its
    // event went nowhere.
    HealthService quiet(t.db, nullptr, nullptr);
    TreatmentPayload p;
    p.name = "Sem barramento";
    p.bird_id = bird;
    EXPECT_NO_THROW(quiet.create_treatment(p));
    EXPECT_EQ(events_seen, 3);
}

}  // namespace
}  // namespace tavrelin::testing
