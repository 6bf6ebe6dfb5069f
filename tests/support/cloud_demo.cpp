/*
 * Fills the fake backend with one small account by adding a user and then seeding rows that refer
 * to each other by sync id. Parents go in before children, because a child needs the sync id found
 * in the row that seeding its parent returned.
 */
#include "support/cloud_demo.h"

namespace tavrelin::testing {

DemoAccount seed_demo_account(FakeSupabase& fake, const std::string& email, const std::string& password) {
    using Json = FakeSupabase::Json;
    DemoAccount account;
    account.user_id = fake.add_user(email, password);
    auto seed = [&](const std::string& table, Json row) {
        row["user_id"] = account.user_id;
        // One second apart, in the order the web stored them: the import's key order keeps it.
        row["updated_at"] = "2026-03-01T09:00:0" + std::to_string(account.records) + "Z";
        // The counter is also the last digit of the stamp: the six rows run from 09:00:00Z to
        // 09:00:05Z. A single digit has room for ten rows, 0 to 9.
        ++account.records;
        return fake.seed_row(table, std::move(row));
    };
    const Json canaries = seed("collections", {{"name", "Canários"}});
    seed("collections", {{"name", "Periquitos"}});
    const Json male = seed("birds", {{"name", "Sol"}, {"ring_number", "PT-CL-001"}, {"sex", "M"}, {"status", "Ativa"},
                                     {"mutation_visual", "Amarelo"}, {"collection_sync_id", canaries["sync_id"]}});
    const Json female = seed("birds", {{"name", "Lua"}, {"ring_number", "PT-CL-002"}, {"sex", "F"}, {"status", "Ativa"},
                                       {"mutation_visual", "Verde"}, {"collection_sync_id", canaries["sync_id"]}});
    seed("birds", {{"name", "Brisa"}, {"ring_number", "PT-CL-003"}, {"sex", "F"}, {"status", "Ativa"},
                   {"birth_date", "2026-02-10"}, {"collection_sync_id", canaries["sync_id"]}});
    // Needs both birds' sync ids, so it comes after them.
    seed("pairs", {{"male_bird_sync_id", male["sync_id"]}, {"female_bird_sync_id", female["sync_id"]},
                   {"start_date", "2026-01-15"}, {"is_active", 1}, {"collection_sync_id", canaries["sync_id"]}});
    return account;
}

}  // namespace tavrelin::testing
