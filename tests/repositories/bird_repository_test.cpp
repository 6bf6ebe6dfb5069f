/*
 * Exercises the bird repository against a test database: writes, ring look-ups, stock and archive
 * searches, and the reads of parents, partners, clutches and eggs. The fixture freezes the clock
 * and adds two species, and its helpers return bare ids; raw SQL shows or sets what the
 * repository's own calls hide. Two ideas run through the tests: a deleted bird stays in the table
 * with deleted_at set, and the status of a live bird decides whether it is active or archived.
 * Lists of ids are compared with their order. The last test repeats the main calls on an upgraded
 * database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "repositories/bird_repository.h"
#include "repositories/pair_repository.h"
#include "support/repo_birds_support.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

class BirdRepositoryTest : public ::testing::Test {
protected:
    // Members are built in this order: the clock is frozen before the database exists, and the
    // repositories and species need t. Moving a line up or down can break this.
    FrozenClock clock{"2026-03-15 10:30:00"};
    TestDb t;
    BirdRepository repo{t.db};
    PairRepository pairs{t.db};
    std::int64_t sp = add_species(t.db, "Canários");
    std::int64_t other = add_species(t.db, "Periquitos");

    std::int64_t add(const std::string& name, const std::string& ring = "", const std::string& sex = "U",
                     const std::string& status = "Ativa", std::optional<std::int64_t> species = std::nullopt) {
        // A default argument cannot name the member sp, so nullopt stands for it and is resolved
        // here.
        return *repo.create(make_bird(species.value_or(sp), name, ring, sex, status)).id;
    }
    std::int64_t pair(std::int64_t male, std::int64_t female, const std::string& start = "", int active = 1,
                      std::optional<std::int64_t> species = std::nullopt) {
        return *pairs.create(make_pair(species.value_or(sp), male, female, start, active)).id;
    }
    // Reads the table directly, so it also shows deleted birds, which get_by_id does not return.
    // The column name is pasted into the SQL and has to be a plain name from the test.
    std::string col(const std::string& column, std::int64_t id) {
        return scalar(t.db, "SELECT " + column + " FROM birds WHERE id = " + std::to_string(id));
    }
};

std::vector<std::int64_t> row_ids(const std::vector<BirdListRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

std::vector<std::int64_t> ids(const std::vector<Bird>& birds) {
    std::vector<std::int64_t> out;
    for (const auto& b : birds) out.push_back(*b.id);
    return out;
}

std::vector<std::int64_t> ids(const std::vector<Row>& rows, const std::string& key = "id") {
    std::vector<std::int64_t> out;
    // A missing value becomes -1, which matches no id the tests expect, so it shows as a mismatch
    // and not as a crash.
    for (const auto& r : rows) out.push_back(r.integer(key).value_or(-1));
    return out;
}

}  // namespace

// ---- writes -------------------------------------------------------------------

TEST_F(BirdRepositoryTest, CreateStoresEmptyOptionalTextsAsNullAndGivesFreshIdentities) {
    Bird b = make_bird(sp, "Canário", "");
    b.cage_no = std::nullopt;
    b.purchase_price = 12.5;
    b.mutation_visual = "Amarelo";
    const Bird first = repo.create(b);

    ASSERT_TRUE(first.id);
    // The table holds a single bird at this point, so a count of 1 means that this bird's column
    // is NULL and not an empty text.
    for (const char* c : {"ring_number", "birth_date", "purchase_date", "sale_date", "cage_no"})
        EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE " + std::string(c) + " IS NULL"), 1) << c;
    EXPECT_FALSE(first.ring_number);
    EXPECT_FALSE(first.birth_date);
    EXPECT_FALSE(first.cage_no);
    EXPECT_FALSE(first.sale_price);
    EXPECT_EQ(first.purchase_price, 12.5);
    EXPECT_EQ(first.mutation_visual, "Amarelo");
    // Notes read back as an empty text and not as a missing one, unlike the columns above.
    EXPECT_EQ(first.notes, "");
    EXPECT_EQ(first.updated_at, "2026-03-15T10:30:00");
    EXPECT_FALSE(first.created_at->empty());
    EXPECT_EQ(first.sync_status, "pending");
    EXPECT_FALSE(first.user_id);
    EXPECT_TRUE(is_uuid_v4(first.uuid));
    EXPECT_TRUE(is_uuid_v4(first.sync_id));
    EXPECT_NE(first.uuid, first.sync_id);

    // A uuid given by the caller is kept, while the sync_id still has to be new for this bird.
    b.uuid = "uuid-dado";
    const Bird second = repo.create(b);  // a second bird without a ring is accepted
    EXPECT_EQ(second.uuid, "uuid-dado");
    EXPECT_NE(second.sync_id, first.sync_id);
}

TEST_F(BirdRepositoryTest, RingIsUniqueAcrossSpeciesAndSexIsChecked) {
    add("A", "PT-123");
    try {
        // The other species makes no difference: a ring may occur once in the whole table, not
        // once per species.
        add("B", "PT-123", "U", "Ativa", other);
        FAIL() << "duplicate ring stored";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("birds.ring_number"), std::string::npos) << e.what();
    }
    // PT-9 is a free ring, so the sex X is what has to cause the refusal.
    EXPECT_THROW(add("C", "PT-9", "X"), std::runtime_error);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds"), 1);
}

TEST_F(BirdRepositoryTest, DeleteLeavesATombstoneBeforeAndAfterARestart) {
    // Both rounds share one database and one clock. The second therefore needs a ring of its own,
    // and the deletion times are 10:30 plus one step of 30 minutes, 11:00:00, and plus two,
    // 11:30:00.
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after restart" : "same session");
        const auto father = add("Pai", restart ? "PT-2" : "PT-1", "M");
        const auto mother = add("Mãe", "", "F");
        const auto child = add("Filho");
        repo.set_parents(child, father, mother);
        pair(father, mother);
        // Running initialize again on the filled database stands for a new start of the program.
        if (restart) t.db.initialize();
        const std::string sync_id = col("sync_id", father);
        clock.advance(std::chrono::minutes(30));

        // A row still referenced: an outright delete would fail on the foreign keys.
        EXPECT_NO_THROW(repo.delete_(father));

        EXPECT_FALSE(repo.get_by_id(father));
        EXPECT_EQ(col("deleted_at", father), "2026-03-15T" + std::string(restart ? "11:30:00" : "11:00:00"));
        EXPECT_EQ(col("updated_at", father), col("deleted_at", father));
        EXPECT_EQ(col("sync_id", father), sync_id);
        EXPECT_EQ(col("sync_status", father), "pending");
        // The ring has to be cleared in the row and not just hidden with it, as the unique rule
        // covers deleted rows too and would refuse the bird added next.
        EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE ring_number IS NULL AND id = " +
                                  std::to_string(father)),
                  1);
        EXPECT_NO_THROW(add("Novo", restart ? "PT-2" : "PT-1"));  // the ring is free again
    }
}

TEST_F(BirdRepositoryTest, UpdateRewritesTheLiveBirdAndMarksItPending) {
    Bird b = make_bird(sp, "Velho", "PT-1");
    b.cage_no = "A1";
    const Bird created = repo.create(b);
    // Makes the bird look synced and owned, so the checks below can tell that update sets it back
    // to pending and keeps the owner.
    exec(t.db, "UPDATE birds SET sync_status = 'synced', user_id = 'u1'");
    // Moves the clock to 10:31:00, so that an updated_at written by update differs from the one
    // written at creation.
    clock.advance(std::chrono::seconds(60));

    Bird changed = created;
    changed.name = "Novo";
    changed.ring_number = "";
    changed.cage_no = "";
    changed.status = "Vendida";
    changed.collection_id = other;
    // Tries to change the identity as well. The stored row has to keep its own uuid, whatever the
    // caller passes.
    changed.uuid = "outro";
    const auto stored = repo.update(changed);

    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Novo");
    EXPECT_FALSE(stored->ring_number);
    EXPECT_FALSE(stored->cage_no);
    EXPECT_EQ(stored->status, "Vendida");
    EXPECT_EQ(stored->collection_id, other);
    EXPECT_EQ(stored->updated_at, "2026-03-15T10:31:00");
    EXPECT_EQ(stored->sync_status, "pending");
    EXPECT_EQ(stored->uuid, created.uuid);
    EXPECT_EQ(stored->sync_id, created.sync_id);
    // changed was copied from the bird as it was before the raw UPDATE, so it does not carry u1;
    // the owner survives only if update leaves that column alone.
    EXPECT_EQ(stored->user_id, "u1");
    EXPECT_EQ(stored->created_at, created.created_at);
}

TEST_F(BirdRepositoryTest, UpdateOfATombstoneOrUnknownIdWritesNothing) {
    const Bird created = repo.create(make_bird(sp, "Antigo", "PT-7"));
    repo.delete_(*created.id);
    // The deletion wrote this time to both updated_at and deleted_at. With the clock an hour
    // further on, any write by the refused update would show as a different time.
    const std::string stamp = col("updated_at", *created.id);
    clock.advance(std::chrono::hours(1));

    // Still carries the old id and the ring PT-7, like a copy held by a caller while the bird was
    // deleted elsewhere.
    Bird stale = created;
    stale.name = "Fantasma";
    EXPECT_FALSE(repo.update(stale));
    EXPECT_EQ(col("name", *created.id), "Antigo");
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE ring_number IS NULL"), 1);
    EXPECT_EQ(col("updated_at", *created.id), stamp);
    EXPECT_EQ(col("deleted_at", *created.id), stamp);
    EXPECT_NO_THROW(add("Outro", "PT-7"));  // the tombstone did not take its ring back

    // An id that does not exist and no id at all give the same empty result as a tombstone,
    // without an exception.
    stale.id = 999;
    EXPECT_FALSE(repo.update(stale));
    stale.id = std::nullopt;
    EXPECT_FALSE(repo.update(stale));
}

TEST_F(BirdRepositoryTest, ConnectionFormsShareTheCallersTransaction) {
    const auto father = add("Pai", "", "M");
    // Every call inside gets conn, so the reads see the chick created a moment before, although
    // nothing is committed yet. The throw at the end then has to undo the creation, the parent
    // link, the update and the deletion together.
    EXPECT_THROW(t.db.transaction([&](sql::Connection& conn) {
        const Bird chick = repo.create(conn, make_bird(sp, "Cria", "PT-900"));
        repo.set_parents(conn, *chick.id, father, std::nullopt);
        EXPECT_EQ(repo.find_by_ring_exact(conn, sp, "pt-900")->id, chick.id);
        Bird sold = *repo.get_by_id(conn, *chick.id);
        sold.status = "Vendida";
        EXPECT_TRUE(repo.update(conn, sold));
        repo.delete_(conn, father);
        throw std::runtime_error("falhou depois");
    }),
                 std::runtime_error);
    // What remains is the father, added before the transaction: one row, no link, and live again.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds"), 1);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM bird_parents"), 0);
    EXPECT_TRUE(repo.get_by_id(father));

    // The same first steps without a throw are committed, and the value returned by the lambda
    // comes out of transaction. PT-900 is free again because the rolled back chick left nothing
    // behind.
    const auto chick = t.db.transaction([&](sql::Connection& conn) {
        const Bird c = repo.create(conn, make_bird(sp, "Cria", "PT-900"));
        repo.set_parents(conn, *c.id, father, std::nullopt);
        return *c.id;
    });
    EXPECT_EQ(repo.get_parents(chick)->integer("father_bird_id"), father);
}

// ---- lookups and lists ----------------------------------------------------------

TEST_F(BirdRepositoryTest, FindByRingExactFoldsAtoZOverLiveBirdsOfAnyStatusOfTheSpecies) {
    const auto active = add("A", "PT-123");
    const auto sold = add("S", "PT-200", "U", "Vendida");
    add("T", "PT-1000");
    add("O", "PT-300", "U", "Ativa", other);
    const auto accented = add("Á", "ÁB-1");
    const auto gone = add("G", "PT-400");
    tombstone(t.db, "birds", gone);  // still ringed, but not live

    // Blanks around the ring and the case of A to Z do not count, so " pt-123 " finds PT-123. The
    // whole ring has to match: pt-1 does not find PT-1000. Here % and _ are plain characters,
    // unlike in the searches. PT-300 belongs to the other species and PT-400 to a deleted bird,
    // and a ring of nothing but blanks finds no bird.
    const struct {
        const char* ring;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {" pt-123 ", active}, {"PT-200", sold},       {"pt-1", std::nullopt},  {"PT-1%", std::nullopt},
        {"PT_123", std::nullopt}, {"PT-300", std::nullopt}, {"PT-400", std::nullopt}, {"áb-1", std::nullopt},
        {"ÁB-1", accented},   {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = repo.find_by_ring_exact(sp, c.ring);
        // The id within a found bird is optional itself, so "no bird" can be turned into nullopt
        // and compared with the expected value directly.
        EXPECT_EQ(found ? found->id : std::nullopt, c.expected) << "'" << c.ring << "'";
    }
    // The last argument names a bird to leave out. Without the holder of PT-123 nothing is found,
    // while leaving out some other bird changes nothing.
    EXPECT_FALSE(repo.find_by_ring_exact(sp, "PT-123", active));
    EXPECT_EQ(repo.find_by_ring_exact(sp, "PT-123", sold)->id, active);
}

TEST_F(BirdRepositoryTest, ArchiveRuleSplitsActiveStockFromArchive) {
    const struct {
        std::optional<std::string> status;
        bool archived;
    } cases[] = {
        {"Vendida", true}, {"Falecida", true}, {"Transferida", true}, {"SOLD", true},   {"morreu", true},
        {"dead", true},    {"Ativa", false},   {"Retida", false},     {"Reservada", false}, {"active", false},
        {"", false},       {std::nullopt, false},
    };
    std::vector<std::int64_t> active, archived;
    for (const auto& c : cases) {
        Bird b = make_bird(sp, c.status.value_or("NULL"), "", "M");
        // Set apart from make_bird so that nullopt stays a missing status; the word NULL above is
        // only this bird's name. A missing or empty status counts as active.
        b.status = c.status;
        (c.archived ? archived : active).push_back(*repo.create(b).id);
    }
    std::reverse(active.begin(), active.end());  // newest first
    std::reverse(archived.begin(), archived.end());
    // Neither of these two may turn up below: one belongs to the other species, and the other is
    // deleted.
    add("Outra espécie", "", "M", "Ativa", other);
    tombstone(t.db, "birds", add("Apagada", "", "M"));

    EXPECT_EQ(ids(repo.search_active(sp)), active);
    EXPECT_EQ(ids(repo.search(sp)), active);
    EXPECT_EQ(ids(repo.search_archived(sp)), archived);
    // Only the sizes are compared, because list_by_sex orders by name and not by age. The birds
    // made from the cases are all male, so the numbers have to agree.
    EXPECT_EQ(repo.list_by_sex(sp, "M").size(), active.size());
    EXPECT_EQ(row_ids(repo.search_active_rows(sp)), active);
    EXPECT_EQ(row_ids(repo.search_archived_rows(sp)), archived);
}

TEST_F(BirdRepositoryTest, SearchMatchesTheTrimmedPatternAnywhereInFiveColumnsNewestFirst) {
    // Fills one searched field of an otherwise plain bird, so that a hit can be traced to a single
    // column.
    auto with = [&](const char* field, const std::string& value) {
        Bird b = make_bird(sp, "Sem nome");
        if (std::string(field) == "name") b.name = value;
        if (std::string(field) == "species") b.species = value;
        if (std::string(field) == "mutation_visual") b.mutation_visual = value;
        if (std::string(field) == "cites_name") b.cites_name = value;
        if (std::string(field) == "origin") b.origin = value;
        if (std::string(field) == "ring_number") {
            b.name = std::nullopt;  // a NULL column does not hide the others
            b.ring_number = value;
        }
        return *repo.create(b).id;
    };
    const auto by_name = with("name", "Canário");
    const auto by_species = with("species", "Serinus CAnaria");
    const auto by_mutation = with("mutation_visual", "Cacau");
    const auto by_cites = with("cites_name", "Carduelis");
    const auto by_ring = with("ring_number", "PCA-9");
    const auto none = with("name", "Pintassilgo");
    const auto accented = with("name", "Ávila");
    with("origin", "Casa");  // origin is not searched
    tombstone(t.db, "birds", with("name", "Cabeça"));

    // The pattern is trimmed to "ca" and found in Canário, CAnaria, Cacau, Carduelis and PCA-9,
    // whatever the case. The deleted Cabeça stays out. The ids come in the reverse order of
    // creation, so the ring added last of the five leads.
    EXPECT_EQ(ids(repo.search_active(sp, "  ca ")),
              (std::vector<std::int64_t>{by_ring, by_cites, by_mutation, by_species, by_name}));
    // A typed "_" is a wildcard; Á and á are different letters.
    EXPECT_EQ(ids(repo.search(sp, "C_n")), (std::vector<std::int64_t>{by_species, by_name}));
    // Found in the middle of Canário, while Ávila with its capital letter is left out.
    EXPECT_EQ(ids(repo.search_active(sp, "á")), (std::vector<std::int64_t>{by_name}));
    EXPECT_EQ(ids(repo.search_active(sp, "Á")), (std::vector<std::int64_t>{accented}));
    EXPECT_EQ(ids(repo.search_active(sp, "  ")), ids(repo.search_active(sp, "%")));
    // Nine birds were made and one was deleted. A blank pattern filters nothing, so the bird that
    // has only an origin is among the 8, and so is the one with a NULL name.
    EXPECT_EQ(repo.search_active(sp, "  ").size(), 8u);
    EXPECT_EQ(ids(repo.search_active(sp, "pintas")), (std::vector<std::int64_t>{none}));
    EXPECT_TRUE(repo.search_archived(sp, "ca").empty());
    // The light rows and the full records have to follow the same matching and the same order, for
    // trimmed and wildcard patterns alike.
    EXPECT_EQ(row_ids(repo.search_active_rows(sp, "  ca ")), ids(repo.search_active(sp, "  ca ")));
    EXPECT_EQ(row_ids(repo.search_active_rows(sp, "C_n")), ids(repo.search(sp, "C_n")));
}

TEST_F(BirdRepositoryTest, ListRowsCarryTheShownColumnsOfTheRecords) {
    Bird full = make_bird(sp, "Completa", "PT-7", "F", "Reservada");
    full.species = "Serinus canaria";
    full.mutation_visual = "Verde";
    full.birth_date = "2025-04-01";
    full.cage_no = "G3";
    full.origin = "Compra";
    full.purchase_price = 12.5;
    // Zero is a real price and must not be read as a missing one.
    full.sale_price = 0.0;
    repo.create(full);
    Bird bare = make_bird(sp, "Sem dados");
    bare.name = std::nullopt;
    bare.sex = std::nullopt;
    bare.status = std::nullopt;
    repo.create(bare);

    const auto records = repo.search_active(sp);
    const auto rows = repo.search_active_rows(sp);
    ASSERT_EQ(rows.size(), records.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Bird& b = records[i];
        const BirdListRow& r = rows[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.id, b.id);
        // A missing text is empty in a list row but nullopt in the record, hence value_or for the
        // texts. The prices are optional in both and are compared as they are.
        EXPECT_EQ(r.name, b.name.value_or(""));
        EXPECT_EQ(r.ring_number, b.ring_number.value_or(""));
        EXPECT_EQ(r.species, b.species.value_or(""));
        EXPECT_EQ(r.mutation_visual, b.mutation_visual.value_or(""));
        EXPECT_EQ(r.sex, b.sex.value_or(""));
        EXPECT_EQ(r.birth_date, b.birth_date.value_or(""));
        EXPECT_EQ(r.cage_no, b.cage_no.value_or(""));
        EXPECT_EQ(r.origin, b.origin.value_or(""));
        EXPECT_EQ(r.status, b.status.value_or(""));
        EXPECT_EQ(r.purchase_price, b.purchase_price);
        EXPECT_EQ(r.sale_price, b.sale_price);
    }
    // Newest first puts the bare bird at index 0 and the full one at index 1. These fixed values
    // catch the case where rows and records are wrong in the same way.
    EXPECT_EQ(rows[0].purchase_price, std::nullopt);
    EXPECT_EQ(rows[1].purchase_price, 12.5);
    EXPECT_EQ(rows[1].ring_number, "PT-7");
}

TEST_F(BirdRepositoryTest, ListsReadEveryFieldAsTheRecordReadById) {
    Bird full = make_bird(sp, "Completa", "PT-7", "F", "Ativa");
    full.uuid = "3f0e8d2c-5b1a-4c7e-9d3f-2a6b8c4e1f00";
    full.species = "Serinus canaria";
    full.mutation_visual = "Verde";
    full.mutation_genetic = "portador de canela";
    full.birth_date = "2025-04-01";
    full.origin = "Compra";
    full.purchase_price = 12.5;
    full.purchase_date = "2025-05-01";
    full.notes = "nota";
    full.cage_no = "G3";
    full.cites_name = "Serinus";
    full.averbamento_ano = "2025";
    full.photo_original = "/f/o.png";
    full.photo_thumb = "/f/t.png";
    repo.create(full);
    // A copy that becomes a bird of its own: the ring has to change because it is unique, and the
    // uuid is emptied so that the copy does not bring the other bird's along.
    Bird sold = full;
    sold.uuid.reset();
    sold.ring_number = "PT-8";
    sold.status = "Vendida";
    sold.sale_price = 30.0;
    sold.sale_date = "2025-06-01";
    repo.create(sold);
    Bird bare = make_bird(sp, "Sem dados");
    bare.name = std::nullopt;
    bare.status = std::nullopt;
    bare.notes = std::nullopt;
    repo.create(bare);

    // Puts the fields into one tuple so that a single comparison covers them. A field added to
    // Bird has to be added here too, or a list that fails to read it goes unnoticed.
    const auto fields = [](const Bird& b) {
        return std::tuple(b.id, b.uuid, b.collection_id, b.name, b.ring_number, b.species, b.mutation_visual,
                          b.mutation_genetic, b.sex, b.birth_date, b.status, b.origin, b.purchase_price,
                          b.purchase_date, b.sale_price, b.sale_date, b.notes, b.cage_no, b.cites_name,
                          b.averbamento_ano, b.photo_original, b.photo_thumb, b.created_at, b.updated_at, b.sync_id,
                          b.user_id, b.deleted_at, b.last_synced_at, b.sync_status);
    };
    // Three birds give four entries: bare and full from the active search, sold from the archive,
    // and full once more from list_by_sex, which leaves out sold although it is female too. The
    // indexes used at the end rely on this order.
    std::vector<Bird> listed = repo.search_active(sp);
    for (const Bird& b : repo.search_archived(sp)) listed.push_back(b);
    for (const Bird& b : repo.list_by_sex(sp, "F")) listed.push_back(b);
    ASSERT_EQ(listed.size(), 4u);
    for (const Bird& b : listed) EXPECT_TRUE(fields(b) == fields(*repo.get_by_id(*b.id))) << *b.id;
    EXPECT_EQ(listed[0].name, std::nullopt);
    EXPECT_EQ(listed[1].purchase_price, 12.5);
    EXPECT_EQ(listed[2].sale_price, 30.0);
}

TEST_F(BirdRepositoryTest, ListBySexOrdersByStoredNameBytesThenId) {
    const auto beta = add("beta", "", "M");
    const auto alfa1 = add("Alfa", "", "M");
    Bird unnamed = make_bird(sp, "", "", "M");
    unnamed.name = std::nullopt;
    const auto null_name = *repo.create(unnamed).id;
    const auto alfa2 = add("Alfa", "", "M");
    const auto avila = add("Ávila", "", "M");
    add("Fêmea", "", "F");
    add("Vendido", "", "M", "Vendido");
    add("Outra", "", "M", "Ativa", other);

    // Bytes decide, not the alphabet. The missing name comes first, then Alfa (A is 0x41) before
    // beta (b is 0x62), and Ávila last, because Á starts with 0xC3 in UTF-8. The two birds named
    // Alfa follow their ids.
    EXPECT_EQ(ids(repo.list_by_sex(sp, "M")), (std::vector<std::int64_t>{null_name, alfa1, alfa2, beta, avila}));
    EXPECT_EQ(repo.list_by_sex(sp, "F").size(), 1u);
    // The sex is compared as written: a small m finds nobody, although males exist.
    EXPECT_TRUE(repo.list_by_sex(sp, "m").empty());
}

// ---- relatives ----------------------------------------------------------------

TEST_F(BirdRepositoryTest, SetParentsKeepsOneLinkAndGetParentsNamesOnlyLiveParents) {
    const auto father = add("Pai", "PT-1", "M");
    const auto mother = add("Mãe", "", "F");
    const auto child = add("Filho");
    EXPECT_FALSE(repo.get_parents(child));

    repo.set_parents(child, father, mother);
    auto link = repo.get_parents(child);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->integer("bird_id"), child);
    EXPECT_EQ(link->text("father_name"), "Pai");
    EXPECT_EQ(link->text("father_ring"), "PT-1");
    EXPECT_EQ(link->text("mother_name"), "Mãe");
    EXPECT_TRUE(link->is_null("mother_ring"));
    EXPECT_TRUE(link->has("created_at"));

    // A second call replaces the link as a whole. The father left out here is cleared rather than
    // kept, and the child still has one row.
    repo.set_parents(child, std::nullopt, mother);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM bird_parents"), 1);
    EXPECT_TRUE(repo.get_parents(child)->is_null("father_bird_id"));

    repo.set_parents(child, father, mother);
    repo.delete_(father);
    link = repo.get_parents(child);
    // The link keeps the id of the deleted father. Only his name and ring are gone, so a caller
    // can meet an id without a name and has to cope with it.
    EXPECT_EQ(link->integer("father_bird_id"), father);
    EXPECT_TRUE(link->is_null("father_name"));
    EXPECT_TRUE(link->is_null("father_ring"));
    EXPECT_EQ(link->text("mother_name"), "Mãe");

    // No bird has the id 9999, so the call has to fail, and the link stored before must come
    // through untouched.
    EXPECT_THROW(repo.set_parents(child, 9999, std::nullopt), std::runtime_error);
    EXPECT_EQ(repo.get_parents(child)->integer("father_bird_id"), father);
}

TEST_F(BirdRepositoryTest, ChildrenAndSiblingsFollowTheParentLinksWithinTheSpecies) {
    const auto father = add("Pai", "", "M");
    const auto mother = add("Mãe", "", "F");
    const auto other_father = add("Outro pai", "", "M");
    // Creates a chick and links it in one go. An empty birth date ends up as NULL, which decides
    // its place in the lists below.
    auto child = [&](const std::string& name, const std::string& birth, Id f, Id m,
                     std::optional<std::int64_t> species = std::nullopt) {
        Bird b = make_bird(species.value_or(sp), name);
        b.birth_date = birth;
        const auto id = *repo.create(b).id;
        repo.set_parents(id, f, m);
        return id;
    };
    const auto c1 = child("C1", "2024-05-01", father, mother);
    const auto c2 = child("C2", "", father, mother);
    const auto c3 = child("C3", "2024-01-01", father, mother);
    const auto half = child("Meio", "2024-03-01", other_father, mother);
    child("Outra espécie", "2024-02-01", father, mother, other);
    tombstone(t.db, "birds", child("Apagado", "2024-02-02", father, mother));

    const auto children = repo.get_children(father, sp);
    // A missing birth date sorts before the known ones: C2, then 2024-01-01, then 2024-05-01. The
    // chick of the other species and the deleted one have dates between these two, so either would
    // show in the middle if it slipped in.
    EXPECT_EQ(ids(children), (std::vector<std::int64_t>{c2, c3, c1}));
    EXPECT_EQ(children[0].integer("father_bird_id"), father);
    EXPECT_EQ(children[0].integer("mother_bird_id"), mother);
    EXPECT_EQ(children[0].text("name"), "C2");
    EXPECT_TRUE(children[0].is_null("birth_date"));
    EXPECT_TRUE(children[0].has("sync_status"));
    // On the mother's side the half sibling joins: 2024-03-01 falls between C3 and C1.
    EXPECT_EQ(ids(repo.get_children(mother, sp)), (std::vector<std::int64_t>{c2, c3, half, c1}));

    // Siblings share both parents. C1 gets C2 and C3, but not the chick that has the same mother
    // and another father, and that chick has no siblings at all.
    EXPECT_EQ(ids(repo.get_siblings(c1, sp)), (std::vector<std::int64_t>{c2, c3}));
    EXPECT_TRUE(repo.get_siblings(half, sp).empty());
    EXPECT_TRUE(repo.get_siblings(father, sp).empty());  // no parent link

    // A missing parent matches only a missing parent on the same side.
    const auto o1 = child("O1", "", father, std::nullopt);
    const auto o2 = child("O2", "", father, std::nullopt);
    // O3 names the same bird as O1 does, but as its mother, so the two are not siblings.
    child("O3", "", std::nullopt, father);
    EXPECT_EQ(ids(repo.get_siblings(o1, sp)), (std::vector<std::int64_t>{o2}));
}

TEST_F(BirdRepositoryTest, PartnersSkipDeletedPairsAndDeletedPartnersAndSortActiveThenLatestStart) {
    const auto x = add("X", "PT-X", "M");
    std::vector<std::int64_t> f;
    // f[0] is never paired, for the look-up at the end that finds nothing, and f[1] is paired
    // twice.
    for (int i = 0; i < 8; ++i) f.push_back(add("F" + std::to_string(i), "PT-F" + std::to_string(i), "F"));
    const auto p_2023 = pair(x, f[1], "2023-01-01", 0);
    const auto p_2024 = pair(x, f[2], "2024-06-01", 0);
    const auto p_undated = pair(x, f[3], "", 0);
    const auto p_active = pair(x, f[4], "2022-01-01", 1);
    // From here to the pair with f[7] come three pairs that must stay out: one deleted, one whose
    // partner is deleted, and one of the other species. Their start of 2025-01-01 is later than
    // that of any listed pair, so they would stand near the front if they were let in.
    pairs.delete_(pair(x, f[5], "2025-01-01", 0));
    pair(x, f[6], "2025-01-01", 0);
    repo.delete_(f[6]);
    pair(x, f[7], "2025-01-01", 1, other);
    const auto p_2024_later = pair(x, f[1], "2024-06-01", 0);

    const auto partners = repo.get_partners(x, sp);
    // The active pair leads although it began in 2022. The others follow from the latest start to
    // the earliest; of the two that began on 2024-06-01 the one created later comes first, and the
    // pair without a start is last.
    EXPECT_EQ(ids(partners), (std::vector<std::int64_t>{p_active, p_2024_later, p_2024, p_2023, p_undated}));
    EXPECT_EQ(partners[0].integer("partner_id"), f[4]);
    EXPECT_EQ(partners[0].text("partner_name"), "F4");
    EXPECT_EQ(partners[0].text("partner_ring"), "PT-F4");
    EXPECT_EQ(partners[0].text("partner_sex"), "F");
    EXPECT_EQ(partners[0].text("start_date"), "2022-01-01");
    EXPECT_EQ(partners[0].integer("is_active"), 1);
    EXPECT_TRUE(partners.back().is_null("start_date"));

    // Asked for the female, the same pairs name the male as partner, so the look-up has to cover
    // both places in a pair.
    const auto from_female = repo.get_partners(f[1], sp);
    EXPECT_EQ(ids(from_female), (std::vector<std::int64_t>{p_2024_later, p_2023}));
    EXPECT_EQ(from_female[0].integer("partner_id"), x);
    EXPECT_EQ(from_female[0].text("partner_sex"), "M");

    EXPECT_EQ(repo.get_current_partner(x, sp)->integer("id"), p_active);
    EXPECT_EQ(repo.get_current_partner(f[1], sp)->integer("id"), p_2024_later);  // none active: the first
    EXPECT_FALSE(repo.get_current_partner(f[0], sp));
}

TEST_F(BirdRepositoryTest, ReproductionHistoryFoldsLiveClutchesAndEggsPerPair) {
    const auto x = add("X", "", "M");
    const auto f1 = add("F1", "PT-F1", "F");
    const auto f2 = add("F2", "", "F");
    const auto f3 = add("F3", "", "F");
    const auto f4 = add("F4", "", "F");

    const auto pa = pair(x, f1, "2024-01-10", 1);
    const auto ca = add_clutch(t.db, sp, pa, "2024-02-01");
    add_egg(t.db, ca, 1, {.lay_date = "2024-02-01", .hatch_date = "2024-02-20"});
    add_egg(t.db, ca, 2, {.hatch_date = "2024-02-21", .ring_number = "R1"});
    add_egg(t.db, ca, 3, {.egg_status = "Gorado"});
    add_egg(t.db, ca, 4, {.notes = "só nota", .sex = "F"});  // sex and notes are no data
    for (int n = 5; n <= 8; ++n) add_egg(t.db, ca, n);
    tombstone(t.db, "clutch_eggs", add_egg(t.db, ca, 9, {.hatch_date = "2024-12-31"}));
    const auto gone = add_clutch(t.db, sp, pa, "2025-01-01");
    // The egg itself stays live and only its clutch is deleted, yet neither the clutch nor the
    // hatch date in 2025 may count.
    add_egg(t.db, gone, 1, {.hatch_date = "2025-01-20"});
    tombstone(t.db, "clutches", gone);

    const auto pb = pair(x, f2, "2023-05-01", 0);
    const auto cb = add_clutch(t.db, sp, pb, "2023-06-01");
    // These three eggs have a bird status and nothing else, which is enough to count them as eggs.
    // Two births are expected from them, so one of the statuses does not stand for a birth.
    add_egg(t.db, cb, 1, {.bird_status = "Retido"});
    add_egg(t.db, cb, 2, {.bird_status = "VENDIDO"});
    add_egg(t.db, cb, 3, {.bird_status = "Morto"});
    add_clutch(t.db, sp, pb, "2023-09-01");  // no eggs: its lay date counts

    const auto pc = pair(x, f3, "2022-02-02", 0);
    const auto pd = pair(x, f4, "", 0);

    const auto history = repo.get_reproduction_history(x, sp);
    ASSERT_EQ(ids(history, "pair_id"), (std::vector<std::int64_t>{pa, pb, pc, pd}));
    // In the first row eggs 1 to 3 carry data, 4 to 8 do not and 9 is deleted, which gives 3; two
    // of them hatched, the later one on 2024-02-21. The last date comes from an egg in the first
    // row, from a clutch in the second and from the start of the pair in the third. It is empty
    // where a pair has none of these.
    const struct {
        std::int64_t clutches, eggs, born;
        const char* last;
    } expected[] = {{1, 3, 2, "2024-02-21"}, {2, 3, 2, "2023-09-01"}, {0, 0, 0, "2022-02-02"}, {0, 0, 0, ""}};
    for (std::size_t i = 0; i < history.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(history[i].integer("clutches_total"), expected[i].clutches);
        EXPECT_EQ(history[i].integer("eggs_total"), expected[i].eggs);
        EXPECT_EQ(history[i].integer("born_total"), expected[i].born);
        EXPECT_EQ(history[i].text("last_event_date"), expected[i].last);
    }
    EXPECT_EQ(history[0].text("partner_name"), "F1");
    EXPECT_EQ(history[0].text("partner_ring"), "PT-F1");
    EXPECT_EQ(history[0].integer("is_active"), 1);
    EXPECT_TRUE(history[0].has("end_date"));
}

TEST_F(BirdRepositoryTest, BirthRecordIsTheNewestLiveEggCarryingTheRing) {
    const auto father = add("Pai", "PT-P", "M");
    const auto mother = add("Mãe", "", "F");
    const auto chick = add("Cria", "PT-555");
    const auto p = pair(father, mother, "2024-01-01");
    const auto c1 = add_clutch(t.db, sp, p, "2024-03-01");
    exec(t.db, "UPDATE clutches SET reg_number = 'R-1', ninhada_no = '2' WHERE id = " + std::to_string(c1));
    // The egg has the ring in small letters and the bird in capitals, so the match has to fold the
    // case; the record gives back the egg's own spelling.
    add_egg(t.db, c1, 3, {.hatch_date = "2024-03-19", .ring_number = "pt-555"});
    // The eggs from here on are newer and carry the ring, but none may win: one is in a deleted
    // clutch, one belongs to a deleted pair, and one is deleted itself.
    const auto dead_clutch = add_clutch(t.db, sp, p);
    add_egg(t.db, dead_clutch, 1, {.ring_number = "PT-555"});
    tombstone(t.db, "clutches", dead_clutch);
    const auto dead_pair = pair(father, mother);
    add_egg(t.db, add_clutch(t.db, sp, dead_pair), 1, {.ring_number = "PT-555"});
    tombstone(t.db, "pairs", dead_pair);
    tombstone(t.db, "clutch_eggs", add_egg(t.db, c1, 4, {.ring_number = "PT-555"}));

    auto record = repo.get_birth_record(chick);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->integer("clutch_id"), c1);
    EXPECT_EQ(record->integer("egg_no"), 3);
    EXPECT_EQ(record->text("ring_number"), "pt-555");
    EXPECT_EQ(record->text("hatch_date"), "2024-03-19");
    // No lay date was given for the egg, so this is the one of its clutch.
    EXPECT_EQ(record->text("lay_date"), "2024-03-01");
    EXPECT_EQ(record->text("ninhada_no"), "2");
    EXPECT_EQ(record->text("reg_number"), "R-1");
    EXPECT_EQ(record->integer("pair_id"), p);
    EXPECT_EQ(record->integer("father_id"), father);
    EXPECT_EQ(record->text("father_name"), "Pai");
    EXPECT_EQ(record->text("father_ring"), "PT-P");
    EXPECT_EQ(record->integer("mother_id"), mother);
    EXPECT_EQ(record->text("mother_name"), "Mãe");
    EXPECT_TRUE(record->is_null("mother_ring"));

    // A newer live egg of another species wins.
    const auto om = add("OM", "", "M", "Ativa", other);
    const auto of = add("OF", "", "F", "Ativa", other);
    const auto oc = add_clutch(t.db, other, pair(om, of, "", 1, other));
    add_egg(t.db, oc, 1, {.ring_number = "PT-555"});
    EXPECT_EQ(repo.get_birth_record(chick)->integer("clutch_id"), oc);

    EXPECT_FALSE(repo.get_birth_record(mother));               // no ring
    EXPECT_FALSE(repo.get_birth_record(add("Sem ovo", "PT-6")));  // no egg carries it
    // The eggs with this ring are still there; deleting the bird is enough to end the look-up.
    repo.delete_(chick);
    EXPECT_FALSE(repo.get_birth_record(chick));
}

TEST_F(BirdRepositoryTest, ListLinksMarksWhatTheTwoPerBirdReadsWouldFind) {
    const auto father = add("Pai", "PT-P", "M");
    const auto mother = add("Mãe", "", "F");
    const auto p = pair(father, mother, "2024-01-01");
    const auto clutch = add_clutch(t.db, sp, p, "2024-03-01");
    const auto both = add("Ambos", " pt-1 ");  // ring trimmed, A to Z folded
    add_egg(t.db, clutch, 1, {.ring_number = "PT-1"});
    repo.set_parents(both, father, mother);
    const auto only_mother = add("Só mãe", "PT-2");
    repo.set_parents(only_mother, std::nullopt, mother);
    const auto empty_link = add("Ligação vazia", "PT-3");
    // Stores a link that names neither parent. The row may exist, but it must not count as having
    // parents, which is why the checks below look at the two ids and not just at the row.
    repo.set_parents(empty_link, std::nullopt, std::nullopt);
    const auto dead_egg = add("Ovo apagado", "PT-4");
    tombstone(t.db, "clutch_eggs", add_egg(t.db, clutch, 2, {.ring_number = "PT-4"}));
    const auto dead_clutch = add("Postura apagada", "PT-5");
    const auto gone = add_clutch(t.db, sp, p);
    add_egg(t.db, gone, 1, {.ring_number = "PT-5"});
    tombstone(t.db, "clutches", gone);
    const auto other_species_egg = add("Ovo noutra espécie", "PT-6");
    const auto oc = add_clutch(t.db, other, pair(add("OM", "", "M", "Ativa", other), add("OF", "", "F", "Ativa", other),
                                                   "", 1, other));
    add_egg(t.db, oc, 1, {.ring_number = "pt-6"});
    const auto no_ring = add("Sem anilha");
    // An empty ring on an egg must not be matched with the birds that have no ring.
    add_egg(t.db, clutch, 3, {.ring_number = ""});
    add("Noutra espécie", "PT-1", "U", "Ativa", other);
    const std::string long_ring(70, 'R');  // longer than the look-up's own buffer
    // The tab and the line break have to be trimmed like blanks, and the egg has the 70 letters in
    // lower case, so folding has to work at this length too.
    const auto long_ringed = add("Anilha longa", "\t" + long_ring + "\n");
    add_egg(t.db, clutch, 4, {.ring_number = std::string(70, 'r')});
    const auto sold = add("Vendida", "PT-7", "M", "Vendida");
    add_egg(t.db, clutch, 5, {.ring_number = "PT-7"});
    repo.set_parents(sold, father, std::nullopt);

    // Taken once and then asked about each bird, with the two reads per bird as the measure of
    // what is right.
    const auto links = repo.list_links();
    std::vector<std::int64_t> flagged;
    for (const Bird& b : repo.search(sp)) {
        const auto parents = repo.get_parents(*b.id);
        EXPECT_EQ(links.has_parents(b),
                  parents && (!parents->is_null("father_bird_id") || !parents->is_null("mother_bird_id")))
            << *b.id;
        EXPECT_EQ(links.has_birth_record(b), repo.get_birth_record(*b.id).has_value()) << *b.id;
        if (links.has_parents(b) || links.has_birth_record(b)) flagged.push_back(*b.id);
    }
    // The comparisons above would also pass if both sides found nothing, so the birds with a hit
    // are named here, newest first. only_mother has a parent, other_species_egg and long_ringed
    // have an egg, and both has the two. The sold bird is missing because this search lists active
    // stock.
    EXPECT_EQ(flagged, (std::vector<std::int64_t>{long_ringed, other_species_egg, only_mother, both}));
    // The list rows get the same links, the archive's too, also out of the newest-first order.
    auto rows = repo.search_stock_rows_both(sp);
    ASSERT_EQ(rows.archived.size(), 1u);
    // After these three lines the list ends with the sold bird and then the first row twice. That
    // breaks the newest-first order and repeats an id, and it is why the sold bird is looked up
    // third from the end below.
    rows.active.push_back(rows.archived.front());
    rows.active.push_back(rows.active.front());
    rows.active.push_back(rows.active.back());
    links.mark(rows.active);
    for (const BirdListRow& r : rows.active) {
        const auto parents = repo.get_parents(r.id);
        EXPECT_EQ(r.has_parents, parents && (!parents->is_null("father_bird_id") || !parents->is_null("mother_bird_id")))
            << r.id;
        EXPECT_EQ(r.has_birth_record, repo.get_birth_record(r.id).has_value()) << r.id;
    }
    const BirdListRow& sold_row = rows.active[rows.active.size() - 3];
    EXPECT_EQ(sold_row.id, sold);
    EXPECT_TRUE(sold_row.has_parents && sold_row.has_birth_record);

    // The read per bird served as the measure above, so it is checked on its own here: these birds
    // have no ring, a ring that no egg carries, or an egg that is deleted or lies in a deleted
    // clutch.
    for (auto id : {father, mother, empty_link, dead_egg, dead_clutch, no_ring}) {
        EXPECT_FALSE(repo.get_birth_record(id)) << id;
    }
}

// ---- upgraded database ------------------------------------------------------------

TEST(BirdRepositoryUpgraded, ReadsAndWritesADatabaseUpgradedFromAnOldSchema) {
    FrozenClock clock;
    TempDir dir;
    const DatabaseManager db = upgraded_database(dir, "repo_birds_old_schema.sql");
    BirdRepository repo(db);

    // Nothing has been created yet, so the birds 1, 2 and 3 read below come from the old database.
    // They have to work in every look-up like birds stored by the current code.
    const auto father = repo.get_by_id(1);
    ASSERT_TRUE(father);
    EXPECT_EQ(father->collection_id, 1);
    // A row from the old database has to end up with a version 4 UUID of its own here, just like a
    // new bird.
    EXPECT_TRUE(is_uuid_v4(father->sync_id));
    EXPECT_FALSE(father->purchase_price);
    EXPECT_EQ(ids(repo.search_active(1, "pt-10")), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(ids(repo.search_archived(1)), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(repo.find_by_ring_exact(1, "pt-200")->id, 3);
    EXPECT_EQ(ids(repo.get_children(1, 1)), (std::vector<std::int64_t>{3}));

    const auto history = repo.get_reproduction_history(1, 1);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text("partner_name"), "Mãe");
    EXPECT_EQ(history[0].integer("eggs_total"), 2);
    EXPECT_EQ(history[0].integer("born_total"), 1);
    EXPECT_EQ(history[0].text("last_event_date"), "2020-04-20");
    EXPECT_EQ(repo.get_birth_record(3)->integer("father_id"), 1);

    // Writes the purchase price, the cage and averbamento_ano and reads them back, which works
    // only if the upgraded table has these columns.
    Bird b = make_bird(1, "Nova", "PT-300");
    b.purchase_price = 20.0;
    b.cage_no = "G1";
    const Bird created = repo.create(b);
    EXPECT_EQ(created.purchase_price, 20.0);
    EXPECT_EQ(created.cage_no, "G1");
    Bird moved = created;
    moved.averbamento_ano = "2026";
    EXPECT_EQ(repo.update(moved)->averbamento_ano, "2026");

    repo.delete_(1);  // a father in a pair: a tombstone, not a foreign-key failure
    EXPECT_FALSE(repo.get_by_id(1));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM birds WHERE id = 1 AND deleted_at IS NOT NULL"), 1);
}
