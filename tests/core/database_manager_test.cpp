/*
 * Exercises the database manager on real SQLite files: the schema a new file gets, transactions,
 * connection settings, the checks made by initialize, and the one-row breeder table. TestDb
 * supplies a database that is already initialised, and most tests then change it through SQL and
 * read the result back as text or a count. The failure tests alter the file behind the manager's
 * back and call initialize again, expecting an exception and a matching log line. Where a
 * LogCapture is declared relative to TestDb decides whether the messages of the first
 * initialisation are captured.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "core/domain_error.h"
#include "core/schema.h"
#include "support/log_capture.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {

TEST(DatabaseManager, FreshDatabaseHasEveryTableIndexAndOneRowTable) {
    TestDb t;
    // The name filter leaves out SQLite's own tables, such as sqlite_sequence, which would
    // otherwise change the count.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 14);
    // The 66 are the 36 indexes written out in expected_indexes plus three for each of the ten
    // synchronised tables.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"), 66);
    EXPECT_EQ(scalar(t.db, "SELECT db_schema_version || '|' || app_version FROM app_meta"), "6|1.8.14");
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM breeder_info WHERE id = 1 AND updated_at IS NOT NULL AND name IS NULL"),
              1);
    // WAL mode is stored in the file itself, so it also holds for connections opened later.
    EXPECT_EQ(scalar(t.db, "PRAGMA journal_mode"), "wal");
}

// Starts with a space because the compiler joins it directly to the string literal before it.
#define SYNC " sync_id user_id deleted_at last_synced_at sync_status"
// The date argument must be a string literal, since it is joined to its neighbours at compile
// time; expenses and revenues differ only in that column's name.
#define MONEY(date) \
    "id collection_id " date " category description amount related_bird_id source_type source_id notes created_at " \
    "updated_at" SYNC

// Column order counts: the names are compared as one joined string, so a column that moves fails
// as surely as one that is missing. The health_ tables spell out their synchronisation columns
// because deleted_at comes first there, unlike in SYNC.
const std::map<std::string, std::string> FRESH_COLUMNS = {
    {"collections", "id name species created_at updated_at" SYNC},
    {"birds",
     "id uuid collection_id name ring_number species mutation_visual mutation_genetic sex birth_date status origin "
     "purchase_price purchase_date sale_price sale_date notes cage_no cites_name averbamento_ano photo_original "
     "photo_thumb created_at updated_at" SYNC},
    {"bird_parents", "id bird_id father_bird_id mother_bird_id created_at"},
    {"pairs",
     "id collection_id male_bird_id female_bird_id start_date end_date is_active cage_no notes created_at "
     "updated_at" SYNC},
    {"clutches",
     "id collection_id pair_id reg_number viveiro_no ninhada_no lay_date incubation_days is_closed notes created_at "
     "updated_at" SYNC},
    {"clutch_eggs",
     "id clutch_id egg_no lay_date incubation_start expected_hatch_date hatch_date ring_number sex egg_status "
     "bird_status notes created_at updated_at" SYNC},
    {"app_meta", "id db_schema_version app_version created_at updated_at"},
    {"expenses", MONEY("expense_date")},
    {"revenues", MONEY("revenue_date")},
    {"breeder_info",
     "id name nif bi_cc phone address postal_code locality email district cites_number buyer_name buyer_nif "
     "buyer_bi_cc buyer_phone buyer_address buyer_postal_code buyer_locality buyer_email buyer_district "
     "buyer_cites_number excel_template_path updated_at"},
    {"app_settings", "key value updated_at"},
    {"health_products",
     "id name type default_dose default_duration_days default_frequency notes created_at updated_at deleted_at "
     "sync_id user_id last_synced_at sync_status"},
    {"health_treatments",
     "id collection_id name treatment_type product_id product_name dose start_date end_date frequency status "
     "is_general include_cages exclude_cages exclude_rings exclude_inactive exclude_active_clutches "
     "exclude_with_chicks exclude_to_ring notes created_at updated_at deleted_at sync_id user_id last_synced_at "
     "sync_status"},
    {"health_treatment_birds",
     "id treatment_id bird_id scheduled_date status excluded exclusion_reason done_date notes created_at updated_at "
     "deleted_at sync_id user_id last_synced_at sync_status"},
};

// Each index as "name table(columns)", with "UNIQUE " first for the unique ones.
std::set<std::string> expected_indexes() {
    // The word expr stands for an indexed expression, which has no column name. Only its position
    // is compared, not the text of the expression.
    std::set<std::string> out = {
        "UNIQUE idx_expenses_source expenses(source_type,source_id)",
        "idx_expenses_collection expenses(collection_id)",
        "idx_expenses_date expenses(expense_date)",
        "UNIQUE idx_revenues_source revenues(source_type,source_id)",
        "idx_revenues_collection revenues(collection_id)",
        "idx_revenues_date revenues(revenue_date)",
        "idx_birds_collection birds(collection_id)",
        "idx_birds_ring birds(ring_number)",
        "idx_birds_name birds(name)",
        "idx_pairs_collection pairs(collection_id)",
        "idx_pairs_male pairs(male_bird_id)",
        "idx_pairs_female pairs(female_bird_id)",
        "idx_clutches_collection clutches(collection_id)",
        "idx_clutches_pair clutches(pair_id)",
        "idx_clutch_eggs_clutch clutch_eggs(clutch_id)",
        "idx_bird_parents_bird bird_parents(bird_id)",
        "idx_health_products_name health_products(name)",
        "idx_health_treatments_collection health_treatments(collection_id)",
        "idx_health_treatments_status health_treatments(status)",
        "idx_health_treatments_start health_treatments(start_date)",
        "idx_health_treatment_birds_treatment health_treatment_birds(treatment_id)",
        "idx_health_treatment_birds_bird health_treatment_birds(bird_id)",
        "idx_health_treatment_birds_status health_treatment_birds(status)",
        "idx_birds_collection_ring birds(collection_id,ring_number)",
        "idx_pairs_collection_active pairs(collection_id,is_active)",
        "idx_clutches_pair_closed clutches(pair_id,is_closed)",
        "idx_bird_parents_father bird_parents(father_bird_id)",
        "idx_bird_parents_mother bird_parents(mother_bird_id)",
        "idx_expenses_related_bird expenses(related_bird_id)",
        "idx_revenues_related_bird revenues(related_bird_id)",
        "idx_clutch_eggs_ring_lower clutch_eggs(expr)",
        "idx_birds_ring_lower birds(expr)",
        "idx_expenses_collection_date expenses(collection_id,expense_date)",
        "idx_revenues_collection_date revenues(collection_id,revenue_date)",
        "idx_birds_collection_ring_folded birds(collection_id,expr)",
        "idx_birds_status birds(status,deleted_at)",
    };
    // Adds the three indexes that each synchronised table must have; for birds these are
    // idx_birds_sync_id, idx_birds_sync_status and idx_birds_updated_at. A table added to that
    // list is expected to have them too.
    for (const auto& t : schema::synchronised_tables()) {
        out.insert("idx_" + t + "_sync_id " + t + "(sync_id)");
        out.insert("idx_" + t + "_sync_status " + t + "(sync_status)");
        out.insert("idx_" + t + "_updated_at " + t + "(updated_at)");
    }
    return out;
}
#undef MONEY
#undef SYNC

TEST(DatabaseManager, FreshTablesHaveTheirColumnsInPositionAndEveryIndex) {
    TestDb t;
    auto conn = t.db.connect();
    std::vector<std::string> tables;
    {
        SQLite::Statement st(conn, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
        while (st.executeStep()) tables.push_back(st.getColumn(0).getString());
    }
    // The loop below visits only the listed tables, so this count is what catches an extra one.
    EXPECT_EQ(tables.size(), FRESH_COLUMNS.size());
    for (const auto& [table, cols] : FRESH_COLUMNS) {
        std::string got;
        for (const auto& c : sql::table_columns(conn, table)) got += (got.empty() ? "" : " ") + c;
        EXPECT_EQ(got, cols) << table;
    }
    std::set<std::string> indexes;
    // Builds one line per index in the format of expected_indexes. Origin 'c' keeps those made by
    // CREATE INDEX and drops the automatic ones behind primary keys and UNIQUE constraints. The
    // inner query sorts by seqno so that the columns are joined in index order, and COALESCE names
    // expression columns, whose name is NULL.
    SQLite::Statement st(conn,
                         "SELECT CASE WHEN il.\"unique\" THEN 'UNIQUE ' ELSE '' END || il.name || ' ' || m.name || '(' || "
                         "(SELECT group_concat(COALESCE(name, 'expr'), ',') FROM (SELECT name FROM pragma_index_info(il.name) "
                         "ORDER BY seqno)) || ')' FROM sqlite_master m, pragma_index_list(m.name) il "
                         "WHERE m.type = 'table' AND il.origin = 'c'");
    while (st.executeStep()) indexes.insert(st.getColumn(0).getString());
    EXPECT_EQ(indexes, expected_indexes());
}

TEST(DatabaseManager, FreshDefaultsAndConstraints) {
    TestDb t;
    // Several of these rows test what must be accepted: 'PT-123' beside 'pt-123' (ring numbers are
    // unique by exact case), two birds with no ring, and two expenses with no source, as NULLs do
    // not collide in a unique index. The rest give the refusals below something to run into.
    exec(t.db,
         "INSERT INTO collections (name) VALUES ('Canários');"
         "INSERT INTO birds (name, ring_number) VALUES ('a', 'PT-123'), ('b', NULL), ('c', NULL), ('d', 'pt-123');"
         "INSERT INTO birds (name, sex) VALUES ('e', NULL);"
         "INSERT INTO pairs (male_bird_id, female_bird_id) VALUES (1, 2);"
         "INSERT INTO clutches (pair_id) VALUES (1);"
         "INSERT INTO clutch_eggs (clutch_id, egg_no) VALUES (1, 1);"
         "INSERT INTO expenses (collection_id, expense_date, category) VALUES (1, '2026-01-01', 'Ração'), "
         "(1, '2026-01-02', 'Ração');"
         "INSERT INTO expenses (collection_id, expense_date, category, source_type, source_id, deleted_at) VALUES "
         "(1, '2026-01-03', 'Compra de ave', 'bird_purchase', 7, '2026-01-04T00:00:00');"
         "INSERT INTO health_treatments (name) VALUES ('Banho');"
         "INSERT INTO health_treatment_birds (treatment_id, bird_id) VALUES (1, 1);");
    // The parts are sex U, status active, sync_status pending and 1 for a filled created_at. A
    // NULL in any of them would make the whole concatenation NULL.
    EXPECT_EQ(scalar(t.db, "SELECT sex || status || sync_status || (created_at IS NOT NULL) FROM birds WHERE id = 1"),
              "Uactivepending1");
    EXPECT_EQ(scalar(t.db, "SELECT is_active FROM pairs"), "1");
    EXPECT_EQ(scalar(t.db, "SELECT incubation_days || '|' || is_closed FROM clutches"), "18|0");
    EXPECT_EQ(scalar(t.db, "SELECT sex FROM clutch_eggs"), "U");
    // The decimal point shows that the default is held as a real number, not an integer.
    EXPECT_EQ(scalar(t.db, "SELECT amount FROM expenses WHERE id = 1"), "0.0");
    EXPECT_EQ(scalar(t.db, "SELECT status || is_general || exclude_inactive || exclude_to_ring FROM health_treatments"),
              "Agendado000");
    EXPECT_EQ(scalar(t.db, "SELECT status || excluded FROM health_treatment_birds"), "Agendado0");
    // An explicit NULL is kept: the default applies only when the column is left out, and a CHECK
    // whose result is NULL passes.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM birds WHERE sex IS NULL"), 1);

    // Passes only if the statement throws and the message contains the given words, so a refusal
    // for another reason fails as well. The return in the handler keeps the final failure for
    // statements that were accepted.
    const auto refused = [&](const std::string& sql_text, const std::string& words) {
        try {
            exec(t.db, sql_text);
        } catch (const SQLite::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
            return;
        }
        ADD_FAILURE() << "not refused: " << sql_text;
    };
    refused("INSERT INTO birds (name, ring_number) VALUES ('x', 'PT-123')", "birds.ring_number");
    refused("INSERT INTO birds (name, sex) VALUES ('x', 'X')", "CHECK constraint failed");
    // The earlier expense with source bird_purchase 7 is marked deleted, yet its row still
    // occupies the pair in the unique index.
    refused("INSERT INTO expenses (collection_id, expense_date, category, source_type, source_id) VALUES "
            "(1, '2026-02-01', 'Compra de ave', 'bird_purchase', 7)",
            "UNIQUE constraint failed");
    refused("INSERT INTO clutch_eggs (clutch_id, egg_no) VALUES (1, 1)", "UNIQUE constraint failed");
    refused("INSERT INTO breeder_info (id) VALUES (2)", "CHECK constraint failed");
    // Clutch 1 still refers to this pair; in the next case the expenses still refer to the
    // collection.
    refused("DELETE FROM pairs WHERE id = 1", "FOREIGN KEY constraint failed");
    refused("DELETE FROM collections WHERE id = 1", "FOREIGN KEY constraint failed");
}

TEST(DatabaseManager, FreshReferencesCascadeOrClearAsDeclared) {
    TestDb t;
    // Ids follow insertion order in the new tables: pai is 1, filho 2, m 3 and f 4. Both of the
    // first two birds are in treatment 1, so one entry is left to cascade when the treatment
    // itself is deleted.
    exec(t.db,
         "INSERT INTO collections (name) VALUES ('Canários');"
         "INSERT INTO birds (name) VALUES ('pai'), ('filho');"
         "INSERT INTO bird_parents (bird_id, father_bird_id) VALUES (2, 1);"
         "INSERT INTO health_treatments (name) VALUES ('Banho');"
         "INSERT INTO health_treatment_birds (treatment_id, bird_id) VALUES (1, 2), (1, 1);"
         "INSERT INTO expenses (collection_id, expense_date, category, related_bird_id) VALUES "
         "(1, '2026-01-01', 'Ração', 2);"
         "INSERT INTO birds (name) VALUES ('m'), ('f');"
         "INSERT INTO pairs (male_bird_id, female_bird_id) VALUES (3, 4);"
         "INSERT INTO clutches (pair_id) VALUES (1);"
         "INSERT INTO clutch_eggs (clutch_id, egg_no) VALUES (1, 1), (1, 2);");
    // Must run before bird 2 is deleted, because that removes the parent row which protects bird
    // 1.
    EXPECT_THROW(exec(t.db, "DELETE FROM birds WHERE id = 1"), SQLite::Exception);  // a father
    EXPECT_THROW(exec(t.db, "DELETE FROM birds WHERE id = 3"), SQLite::Exception);  // in a pair
    // One delete shows two rules: the bird's parent and treatment rows go with it, while the
    // expense stays and merely loses its link.
    exec(t.db, "DELETE FROM birds WHERE id = 2");
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM bird_parents"), 0);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM health_treatment_birds WHERE bird_id = 2"), 0);
    EXPECT_EQ(scalar(t.db, "SELECT IFNULL(related_bird_id, 'NULL') FROM expenses"), "NULL");
    exec(t.db, "DELETE FROM clutches WHERE id = 1");
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM clutch_eggs"), 0);
    exec(t.db, "DELETE FROM health_treatments WHERE id = 1");
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM health_treatment_birds"), 0);
}

TEST(DatabaseManager, TransactionFailureUndoesEveryStatementOfTheBlock) {
    TestDb t;
    // Two inserts come before the throw, so the count of 0 proves that the whole block is undone
    // and not just the last statement. The exception reaches the caller with its own type.
    EXPECT_THROW(t.db.transaction([](sql::Connection& c) {
        c.exec("INSERT INTO collections (name) VALUES ('A')");
        c.exec("INSERT INTO collections (name) VALUES ('B')");
        throw std::runtime_error("falhou");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM collections"), 0);
    // The callback's return value is passed through after the commit, and the same manager still
    // works after the failed block.
    const int n = t.db.transaction([](sql::Connection& c) {
        c.exec("INSERT INTO collections (name) VALUES ('A')");
        return 7;
    });
    EXPECT_EQ(n, 7);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM collections"), 1);
}

// --- Connections -----------------------------------------------------------------------------------

TEST(DatabaseManager, ConnectionsAreConfiguredAndAutocommit) {
    TestDb t;
    // Foreign keys, the busy timeout, synchronous and temp_store are settings of a connection, not
    // of the file, so they have to be read on a connection that the manager itself opened.
    auto conn = t.db.connect();
    auto pragma = [&](const char* name) {
        SQLite::Statement st(conn, std::string("PRAGMA ") + name);
        EXPECT_TRUE(st.executeStep());
        return st.getColumn(0).getString();
    };
    EXPECT_EQ(pragma("foreign_keys"), "1");
    EXPECT_EQ(pragma("busy_timeout"), "30000");
    EXPECT_EQ(pragma("journal_mode"), "wal");
    EXPECT_EQ(pragma("synchronous"), "1");  // NORMAL
    EXPECT_EQ(pragma("temp_store"), "2");   // MEMORY
    // Non-zero means that no transaction is open on the new connection.
    EXPECT_NE(sqlite3_get_autocommit(conn.getHandle()), 0);
}

// --- Integrity check and optimisation --------------------------------------------------------------

TEST(DatabaseManager, BrokenReferencesStopInitializeAfterTheUpgradeWasCommitted) {
    TestDb t;
    // Declared after TestDb so that the success message of the first initialisation is not
    // captured; the last check of this test depends on that.
    LogCapture log("core.database");
    {
        // Written the way an older program or a crash could leave it: foreign keys not enforced.
        SQLite::Database raw(t.db.db_path().string(), SQLite::OPEN_READWRITE);
        // Without this, a library built with foreign keys on by default would refuse the rows
        // below.
        raw.exec("PRAGMA foreign_keys = OFF");
        // Inserts 12 clutches pointing to pairs 901 to 912, none of which exist. Twelve is chosen
        // to exceed the limit of ten logged rows.
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) "
                 "INSERT INTO clutches (pair_id) SELECT 900 + i FROM n");
        // Setting the version back to 5 gives initialize an upgrade to do before its checks.
        raw.exec("UPDATE app_meta SET db_schema_version = 5");
    }
    try {
        t.db.initialize();
        FAIL() << "initialize must fail";
    } catch (const DomainError&) {
        FAIL() << "an integrity failure is a plain error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Foram detetadas inconsistências de relações na base de dados.");
    }
    // The version is 6 again although initialize threw, so the upgrade was committed before the
    // reference check and is not undone by its failure.
    EXPECT_EQ(scalar(t.db, "SELECT db_schema_version FROM app_meta"), "6");
    const auto lines = log.lines();
    const auto it = std::find_if(lines.begin(), lines.end(), [](const LogCapture::Line& l) {
        return l.level == "error" && l.text.rfind("Falha no PRAGMA foreign_key_check: ", 0) == 0;
    });
    // Stops the test here when the line is missing, because the iterator is dereferenced below.
    ASSERT_NE(it, lines.end());
    // At most ten offending rows are logged, each naming the table and the parent.
    std::size_t rows = 0;
    // Counts the rows by searching for the table's name again from one character past the previous
    // match.
    for (std::size_t p = it->text.find("table=clutches"); p != std::string::npos;
         p = it->text.find("table=clutches", p + 1))
        ++rows;
    EXPECT_EQ(rows, 10u);
    EXPECT_NE(it->text.find("parent=pairs"), std::string::npos);
    EXPECT_FALSE(log.has("info", "Integridade da base de dados verificada com sucesso."));
}

TEST(DatabaseManager, DamagedFileStopsInitializeWithTheQuickCheckAnswer) {
    LogCapture log("core.database");
    TestDb t;
    // The 400 values of 120 characters each spread the table over many pages, so that it has leaf
    // pages apart from its root.
    exec(t.db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
         "INSERT INTO app_settings (key, value) SELECT 'k' || i, hex(randomblob(60)) FROM n");
    // A leaf page of app_settings, far from anything the upgrade reads.
    const auto page = std::stoll(scalar(
        t.db, "SELECT pageno FROM dbstat WHERE name = 'app_settings' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1"));
    const auto page_size = std::stoll(scalar(t.db, "PRAGMA page_size"));
    // If a write-ahead log were left, SQLite could read the page from there and never see the
    // damage written to the main file.
    ASSERT_FALSE(std::filesystem::exists(t.db.db_path().string() + "-wal"));  // all connections closed: checkpointed
    {
        // Opening for both reading and writing keeps the existing content; output alone would
        // empty the file.
        std::fstream f(t.db.db_path(), std::ios::in | std::ios::out | std::ios::binary);
        // Pages are numbered from 1, so with 4096-byte pages page 3 would start at byte 8192.
        f.seekp((page - 1) * page_size);
        // These eight bytes replace the page's b-tree header, whose first byte would then be no
        // valid page type.
        const char junk[8] = {'\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff'};
        f.write(junk, sizeof junk);
    }
    try {
        t.db.initialize();
        FAIL() << "initialize must fail";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        const std::string prefix = "Integridade da base de dados inválida: ";
        ASSERT_EQ(what.rfind(prefix, 0), 0u) << what;
        EXPECT_NE(what.substr(prefix.size()), "");
        // quick_check answers "ok" for a sound file, so that text here would mean the error was
        // raised without cause.
        EXPECT_NE(what.substr(prefix.size()), "ok");
        EXPECT_TRUE(log.has("error", "Falha no PRAGMA quick_check: " + what.substr(prefix.size())));
    }
}

TEST(DatabaseManager, HealthyFileIsReportedAndOptimizeNeverThrows) {
    // Declared before TestDb, unlike in the broken reference test, because the messages wanted
    // here are logged while TestDb initialises the database.
    LogCapture log("core.database");
    TestDb t;
    EXPECT_TRUE(log.has("info", "Integridade da base de dados verificada com sucesso."));
    EXPECT_TRUE(log.has("info", "SQLite optimize concluído."));

    // SQLite creates a missing file but not a missing folder, so the connection cannot be opened.
    // optimize has to log that and return normally.
    DatabaseManager nowhere(t.dir.path() / "no_such_folder" / "app.db");
    EXPECT_NO_THROW(nowhere.optimize());
    EXPECT_TRUE(log.has("error", "Falha no SQLite optimize."));
}

// --- Breeder data ----------------------------------------------------------------------------------

TEST(DatabaseManager, SaveBreederInfoOverwritesEveryFieldAbsentKeysBecomeEmptyText) {
    TestDb t;
    // Ten of the 21 data fields are given. A key with no value is stored as NULL, while a key left
    // out is stored as empty text, and the checks below tell the two apart.
    BreederData ten = {{"name", " Ana Sousa "}, {"nif", "123456789"}, {"bi_cc", "1"},      {"phone", "912"},
                       {"address", "Rua"},       {"postal_code", "1000"}, {"locality", "Lisboa"},
                       {"email", "a@b.pt"},      {"district", "Lisboa"}, {"cites_number", std::nullopt}};
    t.db.save_breeder_info(ten);
    const Row r = t.db.get_breeder_info();
    // The columns are id, ten breeder fields, the same ten for the buyer, the template path and
    // updated_at.
    EXPECT_EQ(r.size(), 23u);
    EXPECT_EQ(r.text("name"), " Ana Sousa ");  // stored unchanged
    EXPECT_TRUE(r.is_null("cites_number"));   // present with no value
    for (const auto& f : DatabaseManager::breeder_fields())
        if (f.rfind("buyer_", 0) == 0 || f == "excel_template_path") {
            EXPECT_FALSE(r.is_null(f)) << f;
            EXPECT_EQ(r.text(f), "") << f;
        }
    // The bounds are UTC text with a space between date and time, and the comparison is textual. A
    // value with a "T" there would sort after the upper bound on the same day and fail.
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM breeder_info WHERE id = 1 AND "
                          "updated_at BETWEEN datetime('now', '-1 minute') AND datetime('now')"),
              1);

    // A later save that leaves a field out empties it.
    t.db.save_breeder_info({{"nif", "999"}});
    EXPECT_EQ(t.db.get_breeder_info().text("name"), "");
    EXPECT_EQ(t.db.get_breeder_info().text("nif"), "999");
}

TEST(DatabaseManager, SaveBreederInfoWithoutRowOneCreatesItAndSaves) {
    TestDb t;
    exec(t.db, "DELETE FROM breeder_info");
    // An update alone would match no row and lose the data silently, so the save has to create row
    // 1 first.
    t.db.save_breeder_info({{"name", "Rui"}, {"buyer_name", "Marta"}});
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM breeder_info"), 1);
    EXPECT_EQ(scalar(t.db, "SELECT name || '|' || buyer_name FROM breeder_info WHERE id = 1"), "Rui|Marta");
}

TEST(DatabaseManager, GetBreederInfoRecreatesAMissingRowWithNoData) {
    TestDb t;
    exec(t.db, "DELETE FROM breeder_info");
    // This read also writes: it puts the missing row back, as the final count confirms.
    const Row r = t.db.get_breeder_info();
    EXPECT_EQ(r.integer("id"), 1);
    EXPECT_TRUE(r.text("updated_at").has_value());
    // The recreated fields are NULL, not the empty text that a save writes for keys left out.
    for (const auto& f : DatabaseManager::breeder_fields()) EXPECT_FALSE(r.text(f).has_value()) << f;
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM breeder_info"), 1);
}

}  // namespace
