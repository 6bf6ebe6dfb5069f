/*
 * Holds the fixed tables that drive synchronisation: which tables take part, in which order, and
 * which columns are sent, blocked or treated as links to other rows. Everything is built once, on
 * first use, in function-local statics, and handed out by const reference, so callers may keep the
 * references but cannot change the lists. The per-table questions share one lookup, which answers
 * an unknown table with an empty list instead of an error. A table added to the order lists also
 * needs its columns here, or it will appear to have none.
 */
#include "services/cloud_tables.h"

#include <map>

namespace tavrelin::cloud {

namespace {

using Columns = std::vector<std::string>;

// One shared empty list, static so that lookup can return a reference to it that stays valid.
const Columns& empty() {
    static const Columns none;
    return none;
}

// Returns a reference into the given map, so the map must outlive the caller's use of it; the
// callers here pass static maps. A key that is not found gives the shared empty list, so a
// misspelt table name goes unnoticed.
const Columns& lookup(const std::map<std::string, Columns>& table, const std::string& key) {
    const auto it = table.find(key);
    return it == table.end() ? empty() : it->second;
}

// Expenses and revenues differ only in the name of their date column, which takes fourth place:
// "expense_date" for one, "revenue_date" for the other.
Columns money_columns(const char* date_column) {
    return {"sync_id",     "user_id",     "collection_id", date_column, "category",   "description", "amount",
            "related_bird_id", "source_type", "source_id",  "notes",     "created_at", "updated_at", "deleted_at"};
}

}  // namespace

const std::vector<SyncTable>& sync_tables() {
    static const std::vector<SyncTable> t = {
        {"collections", "collections"},
        {"birds", "birds"},
        {"pairs", "pairs"},
        {"clutches", "clutches"},
        {"clutch_eggs", "eggs"},
        {"expenses", "expenses"},
        {"revenues", "revenues"},
        {"health_products", "health_products"},
        {"health_treatments", "health_treatments"},
        {"health_treatment_birds", "health_treatment_birds"},
    };
    return t;
}

const std::vector<std::string>& sync_tables_children_first() {
    // Not the plain reverse of sync_tables, but it keeps the same rule: a table comes before those
    // its columns point to. Finance rows go before birds because of related_bird_id, and
    // treatments before products because of product_id.
    static const std::vector<std::string> t = {"health_treatment_birds", "clutch_eggs", "expenses", "revenues",
                                               "health_treatments",      "health_products", "clutches", "pairs",
                                               "birds",                  "collections"};
    return t;
}

std::string cloud_table_name(const std::string& local_table) {
    // Only "clutch_eggs" has a different cloud name, but the scan covers all pairs, so a renamed
    // table needs a change in sync_tables alone.
    for (const auto& t : sync_tables())
        if (t.local == local_table) return t.cloud;
    return local_table;
}

const std::vector<std::string>& local_columns(const std::string& local_table) {
    // Each list starts with sync_id and user_id and ends with the created, updated and deleted
    // stamps. Eggs carry no collection_id; they reach their collection through clutch_id. The same
    // holds for treatment birds through treatment_id.
    static const std::map<std::string, Columns> t = {
        {"collections", {"sync_id", "user_id", "name", "species", "created_at", "updated_at", "deleted_at"}},
        {"birds",
         {"sync_id", "user_id", "collection_id", "name", "ring_number", "species", "mutation_visual",
          "mutation_genetic", "sex", "birth_date", "status", "origin", "purchase_price", "purchase_date", "sale_price",
          "sale_date", "notes", "cage_no", "cites_name", "averbamento_ano", "created_at", "updated_at", "deleted_at"}},
        {"pairs",
         {"sync_id", "user_id", "collection_id", "male_bird_id", "female_bird_id", "start_date", "end_date",
          "is_active", "cage_no", "notes", "created_at", "updated_at", "deleted_at"}},
        {"clutches",
         {"sync_id", "user_id", "collection_id", "pair_id", "reg_number", "viveiro_no", "ninhada_no", "lay_date",
          "incubation_days", "is_closed", "notes", "created_at", "updated_at", "deleted_at"}},
        {"clutch_eggs",
         {"sync_id", "user_id", "clutch_id", "egg_no", "lay_date", "incubation_start", "expected_hatch_date",
          "hatch_date", "ring_number", "sex", "egg_status", "bird_status", "notes", "created_at", "updated_at",
          "deleted_at"}},
        {"expenses", money_columns("expense_date")},
        {"revenues", money_columns("revenue_date")},
        {"health_products",
         {"sync_id", "user_id", "name", "type", "default_dose", "default_duration_days", "default_frequency", "notes",
          "created_at", "updated_at", "deleted_at"}},
        {"health_treatments",
         {"sync_id", "user_id", "collection_id", "name", "treatment_type", "product_id", "product_name", "dose",
          "start_date", "end_date", "frequency", "status", "is_general", "include_cages", "exclude_cages",
          "exclude_rings", "exclude_inactive", "exclude_active_clutches", "exclude_with_chicks", "exclude_to_ring",
          "notes", "created_at", "updated_at", "deleted_at"}},
        {"health_treatment_birds",
         {"sync_id", "user_id", "treatment_id", "bird_id", "scheduled_date", "status", "excluded", "exclusion_reason",
          "done_date", "notes", "created_at", "updated_at", "deleted_at"}},
    };
    return lookup(t, local_table);
}

const std::vector<std::string>& payload_blocklist(const std::string& local_table) {
    // None of these names occurs in local_columns, so the list matters only for a body that has
    // gained extra fields. A table without an entry has nothing blocked.
    static const std::map<std::string, Columns> t = {
        {"birds", {"collection_sync_id"}},
        {"pairs", {"collection_sync_id"}},
        {"clutches", {"collection_sync_id"}},
        {"expenses", {"collection_sync_id", "related_bird_sync_id"}},
        {"revenues", {"collection_sync_id", "related_bird_sync_id"}},
    };
    return lookup(t, local_table);
}

const std::vector<std::string>& local_relation_columns(const std::string& local_table) {
    // Wider than the finance columns in local_columns: only the first three names are listed
    // there. Declared before the map because the map copies it into both finance entries.
    static const Columns money = {"collection_id", "related_bird_id", "source_id", "bird_id",
                                  "pair_id",       "clutch_id",       "related_pair_id", "related_clutch_id"};
    static const std::map<std::string, Columns> t = {
        {"birds", {"collection_id"}},
        {"pairs", {"collection_id", "male_bird_id", "female_bird_id"}},
        {"clutches", {"collection_id", "pair_id"}},
        {"clutch_eggs", {"clutch_id"}},
        {"expenses", money},
        {"revenues", money},
        {"health_treatments", {"collection_id", "product_id"}},
        {"health_treatment_birds", {"treatment_id", "bird_id"}},
    };
    return lookup(t, local_table);
}

const std::vector<std::string>& sync_id_update_removed(const std::string& local_table) {
    // The relation columns, but of the finance rows' only those the local rows have.
    static const Columns money = {"collection_id", "related_bird_id", "source_id"};
    // Finance tables must be caught before the general answer, which would give eight names
    // instead of these three. Other tables use their relation columns unchanged, so collections
    // and health_products leave out nothing here.
    if (local_table == "expenses" || local_table == "revenues") return money;
    return local_relation_columns(local_table);
}

}  // namespace tavrelin::cloud
