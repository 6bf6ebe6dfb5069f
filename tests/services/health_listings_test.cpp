/*
 * Checks what the health service hands back from its reads: treatment listings, summary counts, a
 * treatment's record and bird rows, a bird's history, and the species and product lists.
 * Treatments are created through the service, and SQL then rewrites rows into states that creation
 * would not leave behind, before the read under test. Expected name lists are compared in order,
 * except in the search test, so they pin the sort as well as the filter. Dates are chosen around a
 * clock that starts at 2026-03-15 and that a test can move.
 */
#include <gtest/gtest.h>

#include "support/health_fixture.h"

namespace tavrelin::testing {
namespace {

// Keeps the row order, so callers can check sorting. A null column comes out as "<null>", which
// keeps it apart from an empty text and from a row that is not there.
std::vector<std::string> names(const std::vector<Row>& rows, const char* key = "name") {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text(key).value_or("<null>"));
    return out;
}

// Two species with one bird each, so that a read limited to one species always has something of
// the other to leave out.
class HealthListingsTest : public HealthTest {
protected:
    // The birds differ on purpose: the canary has a name and a cage, the finch only its ring.
    HealthListingsTest() {
        canaries = health_add_species(t.db, "Canários");
        finches = health_add_species(t.db, "Exóticos");
        canary = health_add_bird(t.db, {.collection_id = canaries, .ring = "C-1", .name = "Piu", .cage = "G1"});
        finch = health_add_bird(t.db, {.collection_id = finches, .ring = "E-1"});
    }

    // A missing species means all species. The flag is derived from the same argument, so the two
    // fields cannot contradict each other. No dates are given, so the treatment starts today and
    // is in progress.
    std::int64_t general(std::optional<std::int64_t> species, const std::string& name) {
        TreatmentPayload p;
        p.mode = "general";
        p.name = name;
        p.collection_id = species;
        p.all_collections = !species;
        return service.create_treatment(p);
    }

    // Writes past the service, whose date and status rules would change or refuse some of these
    // values, such as an unknown status. Only the treatment row changes; its bird rows keep their
    // status and dates. The values go into the SQL as they are, so none may contain a quote.
    void set_status(std::int64_t id, const std::string& status, const std::string& start, const std::string& end) {
        exec(t.db, "UPDATE health_treatments SET status = '" + status + "', start_date = '" + start +
                       "', end_date = '" + end + "' WHERE id = " + std::to_string(id));
    }

    std::int64_t canaries = 0, finches = 0, canary = 0, finch = 0;
};

TEST_F(HealthListingsTest, FlagsAndBadges) {
    const auto running = individual(canary, "A decorrer", "2026-03-14", "2026-03-16");
    // Must be created before the clock moves: on the 15th a start on the 16th is in the future, so
    // it is stored as "Agendado". The move then makes it overdue without a write to it.
    const auto late = individual(canary, "Atrasado", "2026-03-16");
    clock.set("2026-03-16 09:00:00");  // its start has come: still "Agendado"
    const auto plain = individual(canary, "Futuro", "2026-04-01");

    const auto rows = service.list_treatments(std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    std::map<std::int64_t, const Row*> by_id;
    // The map points into rows, so rows has to stay alive and unchanged while it is used.
    for (const auto& r : rows) by_id[*r.integer("id")] = &r;
    EXPECT_EQ(by_id[running]->integer("due_today"), 1);
    EXPECT_EQ(by_id[running]->text("alert_badges"), "Hoje");
    EXPECT_EQ(by_id[late]->text("status"), "Agendado");
    EXPECT_EQ(by_id[late]->integer("overdue"), 1);
    EXPECT_EQ(by_id[late]->text("alert_badges"), "Por iniciar");
    EXPECT_EQ(by_id[plain]->integer("due_today"), 0);
    EXPECT_EQ(by_id[plain]->integer("overdue"), 0);
    EXPECT_EQ(by_id[plain]->text("alert_badges"), "—");
    EXPECT_EQ(by_id[plain]->text("mode_label"), "Individual");
    EXPECT_EQ(by_id[plain]->integer("birds_total"), 1);

    // Three treatments give four counts. The running one is both due today and in progress, while
    // the late one counts as overdue and no longer as scheduled, which leaves only the future one
    // there.
    EXPECT_EQ(service.get_summary(std::nullopt), (HealthSummary{.due_today = 1, .overdue = 1, .in_progress = 1,
                                                                .scheduled = 1}));

    // Pins the names and the order of the columns, so adding, dropping or moving one in the
    // listing fails here.
    std::vector<std::string> keys;
    for (const auto& [k, v] : rows[0].columns()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id", "collection_id", "collection_name", "name", "treatment_type", "product_name", "dose",
                        "start_date", "end_date", "frequency", "status", "is_general", "include_cages",
                        "exclude_cages", "exclude_rings", "exclude_inactive", "exclude_active_clutches",
                        "exclude_with_chicks", "exclude_to_ring", "notes", "birds_total", "birds_done", "due_today",
                        "overdue", "alert_badges", "mode_label"}));
}

TEST_F(HealthListingsTest, EmptyDatesInFlagsCountsAndOrder) {
    const auto a = individual(canary, "Sem início");
    const auto b = individual(canary, "Com fim");
    const auto c = individual(canary, "Agendado sem data");
    set_status(a, "Em curso", "", "2026-03-20");  // no start: not yet due
    set_status(b, "em curso", "2026-03-01", "");  // no end: never past
    set_status(c, "AGENDADO", "", "");
    // Both running treatments count as in progress whatever the letter case, but neither is due
    // today, since each lacks one of its two dates. The scheduled one has no start that could have
    // passed, so it is not overdue.
    EXPECT_EQ(service.get_summary(std::nullopt), (HealthSummary{.due_today = 0, .overdue = 0, .in_progress = 2,
                                                                .scheduled = 1}));
    // "Com fim" leads because it has a start. An empty start goes last, but only within its own
    // status, so "Sem início" still comes before the scheduled one.
    EXPECT_EQ(names(service.list_treatments(std::nullopt)), (std::vector<std::string>{"Com fim", "Sem início",
                                                                                      "Agendado sem data"}));
}

TEST_F(HealthListingsTest, OrderByStatusThenStartWithEmptyLastThenNewestFirst) {
    const auto other = individual(canary, "Outro");
    const auto done = individual(canary, "Feito");
    const auto sched = individual(canary, "Agendado");
    const auto run_late = individual(canary, "Curso tarde");
    const auto run_empty = individual(canary, "Curso sem data");
    const auto run_early1 = individual(canary, "Curso cedo 1");
    const auto run_early2 = individual(canary, "Curso cedo 2");
    // A status outside the known ones, with the earliest start of all: it would come first if the
    // date were compared before the status.
    set_status(other, "Pausa", "2026-01-01", "2026-12-31");
    set_status(done, "CONCLUÍDO", "2026-01-01", "2026-01-02");
    set_status(sched, "Agendado", "2026-05-01", "2026-05-01");
    // The running ones end late in the year, because listing first completes treatments whose end
    // has passed and would move them to another group.
    set_status(run_late, "Em curso", "2026-03-10", "2026-12-31");
    set_status(run_empty, "Em curso", "", "2026-12-31");
    set_status(run_early1, "Em curso", "2026-03-01", "2026-12-31");
    set_status(run_early2, "EM CURSO", "2026-03-01", "2026-12-31");
    // The status ranks first: in progress, scheduled, completed, then the rest. Among the running
    // ones the two from 2026-03-01 lead, the one created later first, then 2026-03-10, then the
    // empty start.
    EXPECT_EQ(names(service.list_treatments(std::nullopt)),
              (std::vector<std::string>{"Curso cedo 2", "Curso cedo 1", "Curso tarde", "Curso sem data", "Agendado",
                                        "Feito", "Outro"}));

    // The status filter ignores case, the accented capital included.
    EXPECT_EQ(names(service.list_treatments(std::nullopt, "", "em curso")).size(), 4u);
    EXPECT_EQ(names(service.list_treatments(std::nullopt, "", "Concluído")), (std::vector<std::string>{"Feito"}));
}

TEST_F(HealthListingsTest, SearchIsLiteralAndFoldsOnlyAToZ) {
    TreatmentPayload p;
    p.bird_id = canary;
    p.name = "Vitamina 100%";
    service.create_treatment(p);
    p.name = "Banho";
    p.product_name = "Sal_grosso";
    service.create_treatment(p);
    p.name = "Ácaros";
    // The payload is reused, so the product has to be cleared; otherwise "Sal_grosso" would make
    // this third treatment match "_" and "sal_G" too.
    p.product_name = "";
    p.notes = "repetir ÀS 8h";
    service.create_treatment(p);

    struct Case {
        const char* search;
        std::vector<std::string> expected;
    };
    // "%" and "_" are wildcards in SQL LIKE, and unescaped each would match all three treatments.
    // "VITA" is found in a name, "sal_G" in a product and "ÀS" in the notes, so all three fields
    // are searched. A search of blanks only filters nothing.
    const Case cases[] = {
        {"%", {"Vitamina 100%"}},
        {"_", {"Banho"}},
        {"VITA", {"Vitamina 100%"}},
        {"sal_G", {"Banho"}},
        {" às ", {}},  // accented capitals are not folded
        {"ÀS", {"Ácaros"}},
        {"ácaros", {}},
        {"' OR '1'='1", {}},
        {"  ", {"Vitamina 100%", "Banho", "Ácaros"}},
    };
    // Both sides are sorted because only the set of matches matters here. The brackets in the
    // message make a blank search visible.
    for (const auto& c : cases) {
        auto got = names(service.list_treatments(std::nullopt, c.search));
        std::sort(got.begin(), got.end());
        auto want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "[" << c.search << "]";
    }
}

TEST_F(HealthListingsTest, SpeciesScopeOfListingAndCounts) {
    const auto all = general(std::nullopt, "Todas");
    const auto only_finches = general(finches, "Exóticos");
    // The stored species and the species of the bird disagree here, which separates reads that go
    // by the treatment's species from those that go by the birds covered.
    const auto canary_individual_of_finches = [&] {
        TreatmentPayload p;
        p.name = "Ave de canários com espécie trocada";
        p.bird_id = canary;
        p.collection_id = finches;
        return service.create_treatment(p);
    }();
    // Added after the treatments, so it has no row in them and must not raise birds_total.
    health_add_bird(t.db, {.collection_id = canaries, .ring = "C-2"});

    // The listing goes by the treatment's own species, so the one stored under finches is left out
    // although its bird is a canary.
    const auto listed = service.list_treatments(canaries);
    ASSERT_EQ(names(listed), (std::vector<std::string>{"Todas"}));
    EXPECT_EQ(listed[0].integer("birds_total"), 1);  // only the canary's row
    EXPECT_EQ(listed[0].text("collection_name"), "Todas as espécies");
    EXPECT_EQ(listed[0].text("mode_label"), "Geral");
    const auto everything = service.list_treatments(std::nullopt);
    // All three share status and start, so the newest comes first and the one for all species,
    // created first, comes last.
    EXPECT_EQ(names(everything, "collection_name"),
              (std::vector<std::string>{"Exóticos", "Exóticos", "Todas as espécies"}));

    // The counts also see the treatment of another species that covers a canary.
    EXPECT_EQ(service.get_summary(canaries).in_progress, 2);
    // Finches count all three: the general one for all species, their own, and the individual one
    // stored under their species. The total is also three, so a treatment that covers two species
    // is counted once.
    EXPECT_EQ(service.get_summary(finches).in_progress, 3);
    EXPECT_EQ(service.get_summary(std::nullopt).in_progress, 3);

    // A general treatment for all species whose canary row is gone is no longer listed for canaries.
    exec(t.db, "UPDATE health_treatment_birds SET deleted_at = '2026-01-01' WHERE treatment_id = " +
                   std::to_string(all) + " AND bird_id = " + std::to_string(canary));
    EXPECT_TRUE(service.list_treatments(canaries).empty());
    (void)only_finches;
    (void)canary_individual_of_finches;
}

TEST_F(HealthListingsTest, BirdsTotalAndDoneCountLiveRowsOfLiveBirds) {
    const auto c2 = health_add_bird(t.db, {.collection_id = canaries, .ring = "C-2"});
    const auto c3 = health_add_bird(t.db, {.collection_id = canaries, .ring = "C-3"});
    // Covers three canaries, so three bird rows exist before C-3 is deleted below.
    const auto id = general(canaries, "Geral");
    exec(t.db, "UPDATE health_treatment_birds SET status = 'CONCLUÍDO' WHERE bird_id = " + std::to_string(canary));
    exec(t.db, "UPDATE health_treatment_birds SET status = 'concluído' WHERE bird_id = " + std::to_string(c2));
    // Only the bird is deleted and its treatment row stays live, yet the row drops out of the
    // total: three rows, two counted.
    health_mark_deleted(t.db, "birds", c3);
    const auto row = service.list_treatments(canaries)[0];
    EXPECT_EQ(row.integer("id"), id);
    EXPECT_EQ(row.integer("birds_total"), 2);
    EXPECT_EQ(row.integer("birds_done"), 2);
}

TEST_F(HealthListingsTest, TreatmentBirdsAndRecord) {
    const auto nameless = health_add_bird(t.db, {.collection_id = canaries, .ring = "C-0", .status = "Vendido"});
    const auto gone = health_add_bird(t.db, {.collection_id = canaries, .ring = "C-9"});
    TreatmentPayload p;
    p.mode = "general";
    p.name = "Todas";
    p.all_collections = true;
    // Without this the sold bird C-0 would be left out, since inactive birds are excluded by
    // default.
    p.exclude_inactive = false;
    p.include_cages = "";
    const auto id = service.create_treatment(p);
    health_mark_deleted(t.db, "birds", gone);

    const auto birds = service.list_treatment_birds(id, std::nullopt);
    // Sorted by ring: C-0 comes first although it was added after the canary and the finch. C-9 is
    // missing because its bird was deleted after the treatment was made.
    EXPECT_EQ(names(birds, "ring_number"), (std::vector<std::string>{"C-0", "C-1", "E-1"}));
    EXPECT_EQ(birds[0].text("display_name"), "C-0");
    EXPECT_EQ(birds[0].text("bird_status"), "Vendido");
    EXPECT_EQ(birds[1].text("display_name"), "Piu");
    EXPECT_EQ(birds[1].text("cage_no"), "G1");
    EXPECT_EQ(birds[1].text("collection_name"), "Canários");
    EXPECT_EQ(birds[1].text("status"), "Em curso");
    std::vector<std::string> keys;
    for (const auto& [k, v] : birds[0].columns()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "bird_id", "scheduled_date", "status", "done_date", "notes",
                                              "ring_number", "display_name", "cage_no", "bird_status",
                                              "collection_id", "collection_name"}));
    EXPECT_EQ(names(service.list_treatment_birds(id, finches), "ring_number"), (std::vector<std::string>{"E-1"}));

    auto record = service.get_treatment(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text("name"), "Todas");
    // A treatment for all species is stored without a species, so null here means "all".
    EXPECT_TRUE(record->is_null("collection_id"));
    EXPECT_EQ(record->integer("exclude_inactive"), 0);
    EXPECT_EQ(record->integer("bird_id"), nameless);
    // The first live bird row by row id.
    health_mark_deleted(t.db, "health_treatment_birds", *birds[0].integer("id"));
    // The "id" of a listed bird row is that of the row, not of the bird, which is why it could be
    // used to delete the C-0 row. The canary's row is then the next live one.
    EXPECT_EQ(service.get_treatment(id)->integer("bird_id"), canary);
    EXPECT_EQ(service.get_treatment(9999), std::nullopt);
}

TEST_F(HealthListingsTest, BirdHistoryNewestFirstUndatedOnTop) {
    const auto a = individual(canary, "Antigo", "2026-01-01");
    const auto b = individual(canary, "Recente", "2026-03-01");
    const auto c = individual(canary, "Sem datas");
    // The row's date and the treatment's start are both emptied, so that neither can supply a
    // date.
    exec(t.db, "UPDATE health_treatment_birds SET scheduled_date = NULL WHERE treatment_id = " + std::to_string(c));
    exec(t.db, "UPDATE health_treatments SET start_date = '' WHERE id = " + std::to_string(c));
    const auto d = individual(canary, "Data da linha", "2026-01-01");
    // The row's own date beats the treatment's start: with 2026-01-01 this one would fall among
    // the oldest, with 2026-02-01 it comes right after "Recente".
    exec(t.db, "UPDATE health_treatment_birds SET scheduled_date = '2026-02-01' WHERE treatment_id = " +
                   std::to_string(d));
    const auto e = individual(canary, "Também antigo", "2026-01-01");
    individual(finch, "De outra ave");
    service.delete_treatment(individual(canary, "Apagado", "2026-03-10"));

    const auto history = service.get_bird_history(canary);
    // "Também antigo" and "Antigo" share their date, so the one created later comes first.
    EXPECT_EQ(names(history), (std::vector<std::string>{"Sem datas", "Recente", "Data da linha", "Também antigo",
                                                        "Antigo"}));
    EXPECT_EQ(history[1].integer("treatment_id"), b);
    EXPECT_EQ(history[1].text("scheduled_date"), "2026-03-01");
    // The limit applies after the sort, so the undated treatment takes one of the two places.
    EXPECT_EQ(names(service.get_bird_history(canary, 2)), (std::vector<std::string>{"Sem datas", "Recente"}));
    (void)a;
    (void)e;
}

TEST_F(HealthListingsTest, SpeciesAndProductsForTheDialogs) {
    health_mark_deleted(t.db, "collections", health_add_species(t.db, "Apagada"));
    EXPECT_EQ(names(service.list_collections()), (std::vector<std::string>{"Canários", "Exóticos"}));

    HealthProductData p;
    p.name = "Vitamina";
    p.default_duration_days = "7";
    service.save_product(p);
    p.name = "Antibiótico";
    p.default_duration_days = "";
    service.save_product(p);
    p.name = "Arquivado";
    // The payload has no id and a new name, so this creates a third product and archives it at
    // once; the list must not show it.
    service.archive_product(service.save_product(p));
    // A duration that arrived as text from elsewhere.
    exec(t.db, "INSERT INTO health_products (name, default_duration_days) VALUES ('Banho', 'três')");

    const auto products = service.list_products();
    EXPECT_EQ(names(products), (std::vector<std::string>{"Antibiótico", "Banho", "Vitamina"}));
    // An empty duration and one that is no number both read as null, so callers need a single
    // check for "no duration".
    EXPECT_TRUE(products[0].is_null("default_duration_days"));
    EXPECT_TRUE(products[1].is_null("default_duration_days"));
    EXPECT_EQ(products[2].integer("default_duration_days"), 7);
    // Checks the stored type of the value, so that the duration given as the text "7" is known to
    // come back as an integer.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(*products[2].find("default_duration_days")));
}

}  // namespace
}  // namespace tavrelin::testing
