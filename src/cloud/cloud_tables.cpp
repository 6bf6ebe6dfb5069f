/*
 * Describes the synchronised tables as fixed data: cloud names, travelling columns with their
 * kinds, date orders and the columns to strip from a body. The lists are built once, in
 * function-local statics, and handed out by const reference, so a caller may keep the reference.
 * An unknown table name gives an empty list, or in cloud_table_name the name itself, rather than
 * an error. local_columns is derived from sync_tables and cloud_columns; the other lists are
 * written by hand, so a new table or reference column must be entered in each one it concerns.
 */
#include "cloud/cloud_tables.h"

#include <map>

namespace tavrelin::cloud {

namespace {

using Columns = std::vector<std::string>;

// A miss is answered by reference too, so the empty list has to be static; a temporary would be
// gone before the caller read it.
const Columns& empty() {
    static const Columns none;
    return none;
}

// The result points into the table passed in, so that table must outlive it; the callers here pass
// function-local statics.
const Columns& lookup(const std::map<std::string, Columns>& table, const std::string& key) {
    const auto it = table.find(key);
    return it == table.end() ? empty() : it->second;
}

using K = ColumnKind;

// Expenses and revenues differ only in the name of their date column, which takes the fourth
// place. The three stamps are written out here because these lists do not go through with_stamps;
// wrapping them as well would list each stamp twice.
std::vector<CloudColumn> money_columns(const char* date_column) {
    return {{"sync_id", K::Key},          {"user_id", K::Key},        {"collection_id", K::Reference},
            {date_column, K::Date},       {"category", K::Text},      {"description", K::Text},
            {"amount", K::Amount},        {"related_bird_id", K::Reference}, {"source_type", K::Text},
            {"source_id", K::Reference},  {"notes", K::Text},         {"created_at", K::Stamp},
            {"updated_at", K::Stamp},     {"deleted_at", K::Stamp}};
}

}  // namespace

// The order carries meaning: pairs follow birds, clutches follow pairs, clutch_eggs follow
// clutches, and health_treatments follow health_products, so a record's parents are handled before
// the record that refers to them. Only clutch_eggs has a different name in the cloud.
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

// Holds the same ten tables as sync_tables but is not its exact reverse, so it cannot be checked
// by turning that list round. What counts is that a table stands before those it refers to:
// health_treatment_birds before health_treatments and birds, clutch_eggs before clutches,
// collections last. A table added to one list belongs in the other.
const std::vector<std::string>& sync_tables_children_first() {
    static const std::vector<std::string> t = {"health_treatment_birds", "clutch_eggs", "expenses", "revenues",
                                               "health_treatments",      "health_products", "clutches", "pairs",
                                               "birds",                  "collections"};
    return t;
}

// Compares names exactly, case included, one after another; the list is short enough to need no
// map.
std::string cloud_table_name(const std::string& local_table) {
    for (const auto& t : sync_tables())
        if (t.local == local_table) return t.cloud;
    return local_table;
}

// Both the import check and local_columns read these lists, so adding a column here makes it
// travel and gets its values checked by the kind given. The kinds differ in effect:
// incubation_days is a Count and must be above zero, while default_duration_days is Days and may
// be read as no value.
const std::vector<CloudColumn>& cloud_columns(const std::string& local_table) {
    // The kind of each column decides how an imported value is checked.
    static const std::vector<CloudColumn> stamps = {
        {"created_at", K::Stamp}, {"updated_at", K::Stamp}, {"deleted_at", K::Stamp}};
    // Takes its list by value and adds to that copy. It can use stamps without capturing it
    // because stamps is static.
    const auto with_stamps = [](std::vector<CloudColumn> cols) {
        // The stamps go at the end, so created_at, updated_at and deleted_at are the last three
        // columns of every table.
        cols.insert(cols.end(), stamps.begin(), stamps.end());
        return cols;
    };
    static const std::map<std::string, std::vector<CloudColumn>> t = {
        {"collections", with_stamps({{"sync_id", K::Key}, {"user_id", K::Key}, {"name", K::Text}, {"species", K::Text}})},
        {"birds",
         with_stamps({{"sync_id", K::Key},          {"user_id", K::Key},          {"collection_id", K::Reference},
                      {"name", K::Text},            {"ring_number", K::Text},     {"species", K::Text},
                      {"mutation_visual", K::Text}, {"mutation_genetic", K::Text}, {"sex", K::Sex},
                      {"birth_date", K::Date},      {"status", K::Text},          {"origin", K::Text},
                      {"purchase_price", K::Amount}, {"purchase_date", K::Date},  {"sale_price", K::Amount},
                      {"sale_date", K::Date},       {"notes", K::Text},           {"cage_no", K::Text},
                      {"cites_name", K::Text},      {"averbamento_ano", K::Text}})},
        {"pairs",
         with_stamps({{"sync_id", K::Key}, {"user_id", K::Key}, {"collection_id", K::Reference},
                      {"male_bird_id", K::Reference}, {"female_bird_id", K::Reference}, {"start_date", K::Date},
                      {"end_date", K::Date}, {"is_active", K::Flag}, {"cage_no", K::Text}, {"notes", K::Text}})},
        {"clutches",
         with_stamps({{"sync_id", K::Key}, {"user_id", K::Key}, {"collection_id", K::Reference},
                      {"pair_id", K::Reference}, {"reg_number", K::Text}, {"viveiro_no", K::Text},
                      {"ninhada_no", K::Text}, {"lay_date", K::Date}, {"incubation_days", K::Count},
                      {"is_closed", K::Flag}, {"notes", K::Text}})},
        {"clutch_eggs",
         with_stamps({{"sync_id", K::Key}, {"user_id", K::Key}, {"clutch_id", K::Reference}, {"egg_no", K::Count},
                      {"lay_date", K::Date}, {"incubation_start", K::Date}, {"expected_hatch_date", K::Date},
                      {"hatch_date", K::Date}, {"ring_number", K::Text}, {"sex", K::Sex}, {"egg_status", K::Text},
                      {"bird_status", K::Text}, {"notes", K::Text}})},
        {"expenses", money_columns("expense_date")},
        {"revenues", money_columns("revenue_date")},
        {"health_products",
         with_stamps({{"sync_id", K::Key}, {"user_id", K::Key}, {"name", K::Text}, {"type", K::Text},
                      {"default_dose", K::Text}, {"default_duration_days", K::Days},
                      {"default_frequency", K::Text}, {"notes", K::Text}})},
        {"health_treatments",
         with_stamps({{"sync_id", K::Key},
                      {"user_id", K::Key},
                      {"collection_id", K::Reference},
                      {"name", K::Text},
                      {"treatment_type", K::Text},
                      {"product_id", K::Reference},
                      {"product_name", K::Text},
                      {"dose", K::Text},
                      {"start_date", K::Date},
                      {"end_date", K::Date},
                      {"frequency", K::Text},
                      {"status", K::Text},
                      {"is_general", K::Flag},
                      {"include_cages", K::Text},
                      {"exclude_cages", K::Text},
                      {"exclude_rings", K::Text},
                      {"exclude_inactive", K::Flag},
                      {"exclude_active_clutches", K::Flag},
                      {"exclude_with_chicks", K::Flag},
                      {"exclude_to_ring", K::Flag},
                      {"notes", K::Text}})},
        {"health_treatment_birds",
         with_stamps({{"sync_id", K::Key}, {"user_id", K::Key}, {"treatment_id", K::Reference},
                      {"bird_id", K::Reference}, {"scheduled_date", K::Date}, {"status", K::Text},
                      {"excluded", K::Flag}, {"exclusion_reason", K::Text}, {"done_date", K::Date},
                      {"notes", K::Text}})},
    };
    // Separate from empty(), whose elements are plain names and not CloudColumn.
    static const std::vector<CloudColumn> none;
    const auto it = t.find(local_table);
    // Both branches are const lvalues of one type, so the result is a reference into the static
    // data and no list is copied.
    return it == t.end() ? none : it->second;
}

const std::vector<std::string>& local_columns(const std::string& local_table) {
    static const std::map<std::string, Columns> t = [] {
        std::map<std::string, Columns> names;
        // Goes by sync_tables, so a table entered only in cloud_columns would get no names here.
        // Column order is kept: collections gives sync_id, user_id, name, species and then the
        // three stamps.
        for (const auto& table : sync_tables())
            for (const auto& c : cloud_columns(table.local)) names[table.local].push_back(c.name);
        return names;
    }();
    return lookup(t, local_table);
}

// The names must match those in cloud_columns, because refused_cloud_column looks the values up by
// them and takes a missing one as empty text. Birds need the pair of birth and sale as well:
// without a purchase date, neither of the other two pairs compares those dates.
const std::vector<DateOrder>& cloud_date_orders(const std::string& local_table) {
    static const std::map<std::string, std::vector<DateOrder>> t = {
        {"birds", {{"birth_date", "purchase_date"}, {"birth_date", "sale_date"}, {"purchase_date", "sale_date"}}},
        {"pairs", {{"start_date", "end_date"}}},
        {"health_treatments", {{"start_date", "end_date"}}},
    };
    static const std::vector<DateOrder> none;
    const auto it = t.find(local_table);
    return it == t.end() ? none : it->second;
}

// None of these names is a travelling column, so the list matters for bodies that carry more than
// cloud_columns names.
const std::vector<std::string>& payload_blocklist(const std::string& local_table) {
    static const std::map<std::string, Columns> t = {
        {"birds", {"collection_sync_id"}},
        {"pairs", {"collection_sync_id"}},
        {"clutches", {"collection_sync_id"}},
        {"expenses", {"collection_sync_id", "related_bird_sync_id"}},
        {"revenues", {"collection_sync_id", "related_bird_sync_id"}},
    };
    return lookup(t, local_table);
}

// Outside the finance tables each list equals the Reference columns in cloud_columns, so a new
// Reference column has to be added here too. The finance list is wider: bird_id, pair_id,
// clutch_id, related_pair_id and related_clutch_id are not among the columns of money_columns.
const std::vector<std::string>& local_relation_columns(const std::string& local_table) {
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
    // The shorter finance list is exactly the three Reference columns of money_columns.
    if (local_table == "expenses" || local_table == "revenues") return money;
    return local_relation_columns(local_table);
}

}  // namespace tavrelin::cloud
