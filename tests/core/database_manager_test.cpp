#include <gtest/gtest.h>

#include <stdexcept>

#include "core/schema.h"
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
    EXPECT_EQ(count(t.db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"), 60);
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
