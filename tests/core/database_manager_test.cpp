#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/domain_error.h"
#include "core/schema.h"
#include "support/log_capture.h"
#include "support/test_support.h"

using namespace tavrelin;
using namespace tavrelin::testing;

namespace {
std::vector<std::string> columns_of(const DatabaseManager& db, const std::string& table) {
    auto conn = db.connect();
    return sql::table_columns(conn, table);
}
}  // namespace

TEST(DatabaseManager, FreshDatabaseHasEveryTableIndexAndOneRowTable) {
    TestDb t;
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 14);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"), 56);
    EXPECT_EQ(scalar(t.db, "SELECT db_schema_version || '|' || app_version FROM app_meta"), "6|1.8.14");
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM breeder_info WHERE id = 1 AND updated_at IS NOT NULL AND name IS NULL"),
              1);
    EXPECT_EQ(scalar(t.db, "PRAGMA journal_mode"), "wal");
}

TEST(DatabaseManager, FreshColumnPositions) {
    TestDb t;
    const std::vector<std::string> birds = {
        "id",         "uuid",          "collection_id", "name",          "ring_number",    "species",
        "mutation_visual", "mutation_genetic", "sex",   "birth_date",    "status",         "origin",
        "purchase_price", "purchase_date", "sale_price", "sale_date",    "notes",          "cage_no",
        "cites_name", "averbamento_ano", "photo_original", "photo_thumb", "created_at",     "updated_at",
        "sync_id",    "user_id",       "deleted_at",    "last_synced_at", "sync_status"};
    EXPECT_EQ(columns_of(t.db, "birds"), birds);
    EXPECT_EQ(columns_of(t.db, "health_products"),
              (std::vector<std::string>{"id", "name", "type", "default_dose", "default_duration_days",
                                        "default_frequency", "notes", "created_at", "updated_at", "deleted_at",
                                        "sync_id", "user_id", "last_synced_at", "sync_status"}));
    EXPECT_EQ(columns_of(t.db, "breeder_info").size(), 23u);
    EXPECT_EQ(columns_of(t.db, "health_treatments").size(), 27u);
}

TEST(DatabaseManager, TransactionFailureUndoesEveryStatementOfTheBlock) {
    TestDb t;
    EXPECT_THROW(t.db.transaction([](sql::Connection& c) {
        c.exec("INSERT INTO collections (name) VALUES ('A')");
        c.exec("INSERT INTO collections (name) VALUES ('B')");
        throw std::runtime_error("falhou");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM collections"), 0);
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
    EXPECT_NE(sqlite3_get_autocommit(conn.getHandle()), 0);
}

// --- Integrity check and optimisation --------------------------------------------------------------

TEST(DatabaseManager, BrokenReferencesStopInitializeAfterTheUpgradeWasCommitted) {
    TestDb t;
    LogCapture log("core.database");
    {
        // Written the way an older program or a crash could leave it: foreign keys not enforced.
        SQLite::Database raw(t.db.db_path().string(), SQLite::OPEN_READWRITE);
        raw.exec("PRAGMA foreign_keys = OFF");
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) "
                 "INSERT INTO clutches (pair_id) SELECT 900 + i FROM n");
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
    EXPECT_EQ(scalar(t.db, "SELECT db_schema_version FROM app_meta"), "6");
    const auto lines = log.lines();
    const auto it = std::find_if(lines.begin(), lines.end(), [](const LogCapture::Line& l) {
        return l.level == "error" && l.text.rfind("Falha no PRAGMA foreign_key_check: ", 0) == 0;
    });
    ASSERT_NE(it, lines.end());
    // At most ten offending rows are logged, each naming the table and the parent.
    std::size_t rows = 0;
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
    exec(t.db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
         "INSERT INTO app_settings (key, value) SELECT 'k' || i, hex(randomblob(60)) FROM n");
    // A leaf page of app_settings, far from anything the upgrade reads.
    const auto page = std::stoll(scalar(
        t.db, "SELECT pageno FROM dbstat WHERE name = 'app_settings' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1"));
    const auto page_size = std::stoll(scalar(t.db, "PRAGMA page_size"));
    ASSERT_FALSE(std::filesystem::exists(t.db.db_path().string() + "-wal"));  // all connections closed: checkpointed
    {
        std::fstream f(t.db.db_path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((page - 1) * page_size);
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
        EXPECT_NE(what.substr(prefix.size()), "ok");
        EXPECT_TRUE(log.has("error", "Falha no PRAGMA quick_check: " + what.substr(prefix.size())));
    }
}

TEST(DatabaseManager, HealthyFileIsReportedAndOptimizeNeverThrows) {
    LogCapture log("core.database");
    TestDb t;
    EXPECT_TRUE(log.has("info", "Integridade da base de dados verificada com sucesso."));
    EXPECT_TRUE(log.has("info", "SQLite optimize concluído."));

    DatabaseManager nowhere(t.dir.path() / "no_such_folder" / "app.db");
    EXPECT_NO_THROW(nowhere.optimize());
    EXPECT_TRUE(log.has("error", "Falha no SQLite optimize."));
}

// --- Breeder data ----------------------------------------------------------------------------------

TEST(DatabaseManager, SaveBreederInfoOverwritesEveryFieldAbsentKeysBecomeEmptyText) {
    TestDb t;
    BreederData ten = {{"name", " Ana Sousa "}, {"nif", "123456789"}, {"bi_cc", "1"},      {"phone", "912"},
                       {"address", "Rua"},       {"postal_code", "1000"}, {"locality", "Lisboa"},
                       {"email", "a@b.pt"},      {"district", "Lisboa"}, {"cites_number", std::nullopt}};
    t.db.save_breeder_info(ten);
    const Row r = t.db.get_breeder_info();
    EXPECT_EQ(r.size(), 23u);
    EXPECT_EQ(r.text("name"), " Ana Sousa ");  // stored unchanged
    EXPECT_TRUE(r.is_null("cites_number"));   // present with no value
    for (const auto& f : DatabaseManager::breeder_fields())
        if (f.rfind("buyer_", 0) == 0 || f == "excel_template_path") {
            EXPECT_FALSE(r.is_null(f)) << f;
            EXPECT_EQ(r.text(f), "") << f;
        }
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
    t.db.save_breeder_info({{"name", "Rui"}, {"buyer_name", "Marta"}});
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM breeder_info"), 1);
    EXPECT_EQ(scalar(t.db, "SELECT name || '|' || buyer_name FROM breeder_info WHERE id = 1"), "Rui|Marta");
}

TEST(DatabaseManager, GetBreederInfoRecreatesAMissingRowWithNoData) {
    TestDb t;
    exec(t.db, "DELETE FROM breeder_info");
    const Row r = t.db.get_breeder_info();
    EXPECT_EQ(r.integer("id"), 1);
    EXPECT_TRUE(r.text("updated_at").has_value());
    for (const auto& f : DatabaseManager::breeder_fields()) EXPECT_FALSE(r.text(f).has_value()) << f;
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM breeder_info"), 1);
}
