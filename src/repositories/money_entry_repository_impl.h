/*
 * Builds the SQL for one money table from the constants of `Table` and binds values by position,
 * so the placeholders and the bind calls must change together. Inserts and updates share one fixed
 * order of written columns, and the row is then read back on the same connection. The plain write
 * variants open a transaction and pass its connection to the matching overload, while plain reads
 * open a connection of their own. The yearly list, summary and totals share one year filter over
 * live entries and leave the summing to SQLite.
 */
#pragma once

// Definitions of MoneyEntryRepository; included only by the files that
// instantiate it for one table.

#include <stdexcept>
#include <string>

#include "core/clock.h"
#include "core/uuid.h"
#include "repositories/money_entry_repository.h"
#include "repositories/sync_delete_helper.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace money_detail {

// The record's columns, in table order, optionally prefixed by an alias.
inline std::string entry_columns(const char* date_column, const std::string& alias = "") {
    // With alias "e" the list starts "e.id, e.collection_id"; without one the names stay bare. A
    // query that joins birds needs the alias, since both tables have an id.
    const std::string p = alias.empty() ? "" : alias + ".";
    std::string out;
    for (const char* c : {"id", "collection_id", date_column, "category", "description", "amount",
                          "related_bird_id", "source_type", "source_id", "notes", "created_at", "updated_at",
                          "sync_id", "user_id", "deleted_at", "last_synced_at", "sync_status"}) {
        if (!out.empty()) out += ", ";
        out += p + c;
    }
    return out;
}

// "substr(date, 1, 4) = ?" decides; the range, implied by it, lets the date index serve.
inline std::string year_condition(const char* date_column, const std::string& alias) {
    // The alias is required here. The text holds three placeholders, which bind_year fills in the
    // same order.
    const std::string c = alias + "." + date_column;
    return "substr(" + c + ", 1, 4) = ? AND " + c + " >= ? AND " + c + " < ?";
}

// Fills the three placeholders of year_condition from `index` on and returns the next free index,
// so a caller can go on binding after it.
inline int bind_year(SQLite::Statement& st, int index, int year) {
    const std::string text = std::to_string(year);
    std::string upper = text;
    // Raising the last character gives an exclusive upper bound for text comparison. 2024 binds
    // "2024", "2024" and "2025"; 2029 gives "202:", which still works because ':' comes right
    // after '9' in ASCII, so "2029-12-31" sorts below it.
    upper.back() = static_cast<char>(upper.back() + 1);
    st.bind(index++, text);
    st.bind(index++, text);
    st.bind(index++, upper);
    return index;
}

// Trims the same blanks on both sides of a comparison.
inline std::string trimmed(const std::string& expr) { return "TRIM(" + expr + ", char(32, 9, 10, 11, 12, 13))"; }

// An absent text and one that trims to nothing both count as blank.
inline bool blank(const Text& t) { return !t || text::trim(*t).empty(); }

}  // namespace money_detail

template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::get_by_id(std::int64_t entry_id) const {
    auto conn = db_.connect();
    return get_by_id(conn, entry_id);
}

// Reading on the caller's connection also sees rows that its open transaction has written but not
// yet committed. The write methods rely on this for their read-back.
template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::get_by_id(sql::Connection& conn,
                                                                            std::int64_t entry_id) const {
    SQLite::Statement st(conn, "SELECT " + money_detail::entry_columns(Table::DATE_COLUMN) + " FROM " +
                                   Table::TABLE + " WHERE id = ? AND " + sql::live());
    st.bind(1, static_cast<std::int64_t>(entry_id));
    if (!st.executeStep()) return std::nullopt;
    return Entry::from_statement(st);
}

namespace money_detail {

// Binds the written columns from `first`: species, date, category, description,
// amount, related bird, source type (empty → NULL), source id, notes, updated_at.
template <class Table>
int bind_written(SQLite::Statement& st, int first, const typename Table::Entry& e, const std::string& now) {
    // Ten values are bound, so a start at 1 returns 11, the first index left for the caller's own
    // placeholders. The order must match both the column list in insert and the text of
    // set_written.
    int i = first;
    sql::bind(st, i++, e.collection_id);
    sql::bind(st, i++, e.*Table::date);
    sql::bind(st, i++, e.category);
    sql::bind(st, i++, e.description);
    st.bind(i++, e.amount);
    sql::bind(st, i++, e.related_bird_id);
    sql::bind_text_or_null(st, i++, e.source_type);
    sql::bind(st, i++, e.source_id);
    sql::bind(st, i++, e.notes);
    st.bind(i++, now);
    return i;
}

// The SET list for both kinds of update, with ten placeholders in the order of bind_written. It
// leaves out sync_id, user_id, created_at and deleted_at, so a plain rewrite keeps their stored
// values.
template <class Table>
std::string set_written() {
    return std::string("collection_id = ?, ") + Table::DATE_COLUMN +
           " = ?, category = ?, description = ?, amount = ?, related_bird_id = ?, source_type = ?, "
           "source_id = ?, notes = ?, updated_at = ?";
}

// Columns missing from the list, such as created_at, deleted_at and sync_status, take the table's
// defaults. The returned id belongs to the connection's latest insert, so no other insert may come
// between the execution and that call.
template <class Table>
std::int64_t insert(sql::Connection& conn, const typename Table::Entry& e) {
    SQLite::Statement st(conn, std::string("INSERT INTO ") + Table::TABLE + " (collection_id, " +
                                   Table::DATE_COLUMN +
                                   ", category, description, amount, related_bird_id, source_type, source_id, "
                                   "notes, updated_at, sync_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const int next = bind_written<Table>(st, 1, e, clock().now_local());
    // A new row gets its cloud name at once, so a delete tombstones it as it would after a restart.
    st.bind(next, new_uuid_v4());
    st.exec();
    return conn.getLastInsertRowid();
}

// Finds the id of the row that holds a source. With `live_only` a tombstone is filtered out;
// without it the ordering still puts live rows first. Given a tombstone with id 9 and a live row
// with id 4, the result is 4, because state is ordered before id.
template <class Table>
std::optional<std::int64_t> find_source_row(sql::Connection& conn, const std::string& source_type,
                                            std::int64_t source_id, bool live_only) {
    std::string q = std::string("SELECT id FROM ") + Table::TABLE + " WHERE source_type = ? AND source_id = ?";
    if (live_only) q += " AND " + sql::live();
    // The unique index keeps one row per source; should an old file lack it, prefer the live, newest row.
    q += " ORDER BY CASE WHEN " + sql::live() + " THEN 0 ELSE 1 END, id DESC LIMIT 1";
    SQLite::Statement st(conn, q);
    st.bind(1, source_type);
    st.bind(2, static_cast<std::int64_t>(source_id));
    if (!st.executeStep()) return std::nullopt;
    return static_cast<std::int64_t>(st.getColumn(0).getInt64());
}

// Has no live condition, unlike get_by_id, so it can return a tombstone with its deleted_at.
template <class Table>
std::optional<typename Table::Entry> read_any_state(sql::Connection& conn, std::int64_t id) {
    SQLite::Statement st(conn, "SELECT " + entry_columns(Table::DATE_COLUMN) + " FROM " + Table::TABLE +
                                   " WHERE id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    if (!st.executeStep()) return std::nullopt;
    return Table::Entry::from_statement(st);
}

// Needs e.id to be set, which update checks before calling. Since deleted_at is not written, a
// tombstone stays a tombstone and the read-back in update then gives no value.
template <class Table>
void rewrite(sql::Connection& conn, const typename Table::Entry& e) {
    SQLite::Statement st(conn, std::string("UPDATE ") + Table::TABLE + " SET " + set_written<Table>() +
                                   ", sync_status = 'pending' WHERE id = ?");
    const int next = bind_written<Table>(st, 1, e, clock().now_local());
    st.bind(next, static_cast<std::int64_t>(*e.id));
    st.exec();
}

// Rewrites the row holding the entry's source, live or tombstone, and makes it
// live and pending again; inserts when the source has no row. Returns the id.
template <class Table>
std::int64_t write_for_source(sql::Connection& conn, const typename Table::Entry& e) {
    // Both source fields are dereferenced just below. Without a source there would also be no row
    // to find again, so repeated saves could not settle on one.
    if (blank(e.source_type) || !e.source_id)
        throw std::invalid_argument(std::string("save_for_source needs a source on ") + Table::TABLE);
    // Tombstones are included so that saving a source again revives its old row rather than adding
    // a second one beside it.
    const auto existing = find_source_row<Table>(conn, *e.source_type, *e.source_id, /*live_only=*/false);
    if (!existing) return insert<Table>(conn, e);

    // The row keeps its cloud name, so the cloud sees the same record come back.
    SQLite::Statement st(conn, std::string("UPDATE ") + Table::TABLE + " SET " + set_written<Table>() +
                                   ", deleted_at = NULL, sync_status = 'pending', sync_id = CASE WHEN "
                                   "TRIM(COALESCE(sync_id, '')) = '' THEN ? ELSE sync_id END WHERE id = ?");
    // The written columns take indexes 1 to 10, the candidate sync id takes 11 and the row id 12.
    // A fresh sync id is bound on every call, but the CASE uses it only when the stored one is
    // blank.
    int next = bind_written<Table>(st, 1, e, clock().now_local());
    st.bind(next++, new_uuid_v4());
    st.bind(next, static_cast<std::int64_t>(*existing));
    st.exec();
    return *existing;
}

// Expects a statement with its parameters already bound, and gives an empty list when nothing
// matches.
inline std::vector<Row> all_rows(SQLite::Statement& st) {
    std::vector<Row> out;
    while (st.executeStep()) out.push_back(Row::from_statement(st));
    return out;
}

}  // namespace money_detail

template <class Table>
typename Table::Entry MoneyEntryRepository<Table>::create(Entry& entry) const {
    // The insert and the read-back both run inside the callback, on the transaction's connection.
    return db_.transaction([&](sql::Connection& conn) { return create(conn, entry); });
}

template <class Table>
typename Table::Entry MoneyEntryRepository<Table>::create(sql::Connection& conn, Entry& entry) const {
    // The caller's entry receives only the id, and keeps it even if the read-back below throws.
    // The returned copy is the stored row, so it also carries the generated sync id, the update
    // time and the column defaults.
    entry.id = money_detail::insert<Table>(conn, entry);
    auto stored = get_by_id(conn, *entry.id);
    if (!stored) throw std::runtime_error(std::string("entry vanished after insert into ") + Table::TABLE);
    return *stored;
}

template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::update(const Entry& entry) const {
    return db_.transaction([&](sql::Connection& conn) { return update(conn, entry); });
}

template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::update(sql::Connection& conn,
                                                                         const Entry& entry) const {
    // An entry that was never stored has no row to rewrite, so nothing is written.
    if (!entry.id) return std::nullopt;
    money_detail::rewrite<Table>(conn, entry);
    return get_by_id(conn, *entry.id);
}

template <class Table>
void MoneyEntryRepository<Table>::delete_(std::int64_t entry_id) const {
    db_.transaction([&](sql::Connection& conn) { delete_(conn, entry_id); });
}

// Whether the row becomes a tombstone or is removed is decided by the shared helper, whose result
// is dropped here; the caller is not told which happened.
template <class Table>
void MoneyEntryRepository<Table>::delete_(sql::Connection& conn, std::int64_t entry_id) const {
    (void)mark_deleted_or_hard_delete(conn, Table::TABLE, entry_id);
}

template <class Table>
typename Table::Entry MoneyEntryRepository<Table>::save_for_source(Entry& entry) const {
    return db_.transaction([&](sql::Connection& conn) { return save_for_source(conn, entry); });
}

template <class Table>
typename Table::Entry MoneyEntryRepository<Table>::save_for_source(sql::Connection& conn, Entry& entry) const {
    // Sets the id of the revived or rewritten row as well as that of a new one, so the caller's
    // entry points at the stored row in each case.
    entry.id = money_detail::write_for_source<Table>(conn, entry);
    // The live-only read finds the row after either path, since rewriting clears deleted_at and an
    // insert does not set it.
    auto stored = get_by_id(conn, *entry.id);
    if (!stored) throw std::runtime_error(std::string("entry vanished after write to ") + Table::TABLE);
    return *stored;
}

template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::get_by_source(const std::string& source_type,
                                                                                std::int64_t source_id) const {
    auto conn = db_.connect();
    return get_by_source(conn, source_type, source_id);
}

template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::get_by_source(sql::Connection& conn,
                                                                                const std::string& source_type,
                                                                                std::int64_t source_id) const {
    // The id is looked up first and the full row read second, both on one connection, so the
    // choice between rows of one source stays in find_source_row.
    const auto id = money_detail::find_source_row<Table>(conn, source_type, source_id, /*live_only=*/true);
    if (!id) return std::nullopt;
    return get_by_id(conn, *id);
}

template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::get_by_source_including_deleted(
    const std::string& source_type, std::int64_t source_id) const {
    auto conn = db_.connect();
    return get_by_source_including_deleted(conn, source_type, source_id);
}

template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::get_by_source_including_deleted(
    sql::Connection& conn, const std::string& source_type, std::int64_t source_id) const {
    const auto id = money_detail::find_source_row<Table>(conn, source_type, source_id, /*live_only=*/false);
    if (!id) return std::nullopt;
    // get_by_id would hide a tombstone found above, so the row is read without the live condition.
    return money_detail::read_any_state<Table>(conn, *id);
}

// Looks for a live entry of the species that a person would take for the same one. Absent values
// match empty ones: a null text equals '', a null amount equals 0 and a null bird equals 0.
// Descriptions " Milho" and "milho " match after trimming and folding, and amounts 10.001 and
// 10.00 match after rounding to two decimals. The category is folded but not trimmed.
template <class Table>
std::optional<typename Table::Entry> MoneyEntryRepository<Table>::find_potential_duplicate(
    std::int64_t collection_id, const Text& entry_date, const Text& category, const Text& description,
    std::optional<double> amount, Id related_bird_id, Id exclude_id) const {
    using money_detail::trimmed;
    std::string q = "SELECT " + money_detail::entry_columns(Table::DATE_COLUMN) + " FROM " + Table::TABLE +
                    " WHERE collection_id = ? AND " + sql::live() + " AND COALESCE(" + Table::DATE_COLUMN +
                    ", '') = ? AND LOWER(COALESCE(category, '')) = LOWER(?) AND LOWER(" +
                    trimmed("COALESCE(description, '')") + ") = LOWER(" + trimmed("?") +
                    ") AND ROUND(COALESCE(amount, 0), 2) = ROUND(?, 2) AND COALESCE(related_bird_id, 0) = ?";
    // Leaves out the entry being edited, which would otherwise match itself. This seventh
    // placeholder exists only when an id is given, so its bind below depends on the same test.
    if (exclude_id) q += " AND id <> ?";
    // Among several matches the one with the lowest id is returned.
    q += " ORDER BY id LIMIT 1";

    auto conn = db_.connect();
    SQLite::Statement st(conn, q);
    st.bind(1, static_cast<std::int64_t>(collection_id));
    st.bind(2, text::trim(entry_date.value_or("")));
    st.bind(3, category.value_or(""));
    st.bind(4, description.value_or(""));
    st.bind(5, amount.value_or(0.0));
    // The absent bird is bound as 0 because the query turns a null column into 0; binding NULL
    // would make the comparison fail for every row.
    st.bind(6, static_cast<std::int64_t>(related_bird_id.value_or(0)));
    if (exclude_id) st.bind(7, static_cast<std::int64_t>(*exclude_id));
    if (!st.executeStep()) return std::nullopt;
    return Entry::from_statement(st);
}

template <class Table>
std::vector<Row> MoneyEntryRepository<Table>::list_by_year(std::int64_t collection_id, int year) const {
    auto conn = db_.connect();
    // The left join keeps entries that have no bird or whose bird row is gone, with null bird_name
    // and bird_ring. Birds are not filtered by state, so a tombstoned bird still gives its name.
    // Newest dates come first, and entries of the same date are ordered by descending id.
    SQLite::Statement st(conn, "SELECT " + money_detail::entry_columns(Table::DATE_COLUMN, "e") +
                                   ", b.name AS bird_name, b.ring_number AS bird_ring FROM " + Table::TABLE +
                                   " e LEFT JOIN birds b ON b.id = e.related_bird_id WHERE e.collection_id = ? AND " +
                                   sql::live("e") + " AND " + money_detail::year_condition(Table::DATE_COLUMN, "e") +
                                   " ORDER BY COALESCE(e." + Table::DATE_COLUMN + ", '') = '', e." +
                                   Table::DATE_COLUMN + " DESC, e.id DESC");
    st.bind(1, static_cast<std::int64_t>(collection_id));
    money_detail::bind_year(st, 2, year);
    return money_detail::all_rows(st);
}

template <class Table>
typename Table::Summary MoneyEntryRepository<Table>::yearly_summary(std::int64_t collection_id, int year) const {
    // The three statements below share this text, so the totals, the categories and the months
    // cover the same rows.
    const std::string from = std::string(" FROM ") + Table::TABLE + " e WHERE e.collection_id = ? AND " +
                             sql::live("e") + " AND " + money_detail::year_condition(Table::DATE_COLUMN, "e");
    Summary summary;
    auto conn = db_.connect();
    {
        // TOTAL gives 0.0 where SUM would give NULL for a year without entries. The CASE has no
        // ELSE, so other categories yield NULL, which TOTAL skips.
        SQLite::Statement st(conn, "SELECT COUNT(*), TOTAL(e.amount), TOTAL(CASE WHEN e.category = ? THEN e.amount END)" +
                                       from);
        // The category placeholder stands in the select list, ahead of the shared FROM text. That
        // moves the species to index 2 and the year to 3 through 5, one further than in the two
        // statements below.
        st.bind(1, Table::SUMMARY_CATEGORY);
        st.bind(2, static_cast<std::int64_t>(collection_id));
        money_detail::bind_year(st, 3, year);
        // An aggregate without GROUP BY returns one row even when no entry matches, so the columns
        // can be read without testing the step's result.
        st.executeStep();
        summary.total_items = st.getColumn(0).getInt64();
        summary.total_amount = st.getColumn(1).getDouble();
        summary.*Table::category_total = st.getColumn(2).getDouble();
    }
    {
        // Categories are grouped by their exact text, largest total first, with equal totals
        // ordered by name.
        SQLite::Statement st(conn, "SELECT e.category, COUNT(*) AS total_items, TOTAL(e.amount) AS total_amount" + from +
                                       " GROUP BY e.category ORDER BY total_amount DESC, e.category");
        st.bind(1, static_cast<std::int64_t>(collection_id));
        money_detail::bind_year(st, 2, year);
        while (st.executeStep())
            summary.categories.push_back(
                {st.getColumn(0).getString(), st.getColumn(1).getInt64(), st.getColumn(2).getDouble()});
    }
    {
        // The first seven characters of "2024-03-15" give the key "2024-03", and sorting such keys
        // as text is also sorting by time. A month without entries has no row, so the list can
        // have gaps.
        const std::string key = std::string("substr(e.") + Table::DATE_COLUMN + ", 1, 7)";
        SQLite::Statement st(conn, "SELECT " + key + " AS month_key, TOTAL(e.amount) AS total_amount" + from +
                                       " GROUP BY month_key ORDER BY month_key");
        st.bind(1, static_cast<std::int64_t>(collection_id));
        money_detail::bind_year(st, 2, year);
        while (st.executeStep()) summary.months.push_back({st.getColumn(0).getString(), st.getColumn(1).getDouble()});
    }
    return summary;
}

namespace money_detail {

// The year's live entries of the species, as a common table "y".
template <class Table>
std::string year_entries() {
    // Its placeholders come first in any query built on it: the species at 1 and the year at 2
    // through 4. A further parameter of the main query therefore starts at 5.
    return std::string("WITH y AS (SELECT e.id, e.amount, e.related_bird_id FROM ") + Table::TABLE +
           " e WHERE e.collection_id = ? AND " + sql::live("e") + " AND " + year_condition(Table::DATE_COLUMN, "e") +
           ") ";
}

}  // namespace money_detail

// An entry reaches a pair through the parents of its related bird, so entries without a bird, or
// whose bird lacks either parent, count nowhere. If pairs 3 and 7 join the same two birds, an
// entry of 50.0 adds 50.0 to both, and the rows can sum to more than the year's total.
template <class Table>
std::vector<Row> MoneyEntryRepository<Table>::totals_by_pair(std::int64_t collection_id, int year) const {
    auto conn = db_.connect();
    // Every live pair of the species formed by the bird's recorded father and mother.
    SQLite::Statement st(
        conn, money_detail::year_entries<Table>() +
                  "SELECT p.id AS pair_id, COALESCE(m.name, '') AS male_name, COALESCE(m.ring_number, '') AS male_ring, "
                  "COALESCE(f.name, '') AS female_name, COALESCE(f.ring_number, '') AS female_ring, "
                  "COUNT(*) AS total_items, TOTAL(y.amount) AS total_amount "
                  "FROM y JOIN bird_parents bp ON bp.bird_id = y.related_bird_id "
                  "JOIN pairs p ON p.male_bird_id = bp.father_bird_id AND p.female_bird_id = bp.mother_bird_id "
                  "AND p.collection_id = ? AND " +
                  sql::live("p") +
                  " LEFT JOIN birds m ON m.id = p.male_bird_id LEFT JOIN birds f ON f.id = p.female_bird_id "
                  "GROUP BY p.id ORDER BY total_amount DESC, p.id DESC");
    st.bind(1, static_cast<std::int64_t>(collection_id));
    // The year ends at index 4, so this is 5, the species condition on the pairs.
    const int next = money_detail::bind_year(st, 2, year);
    st.bind(next, static_cast<std::int64_t>(collection_id));
    return money_detail::all_rows(st);
}

// Follows an entry from its bird's ring to the egg carrying the same ring, and from there to the
// egg's clutch. An entry of 80.0 for ring "AB12" meets an egg ringed "ab12" in clutch 5 and adds
// one item and 80.0 to that clutch. Birds with a blank ring are dropped first. Items count matches
// of entry and egg, so a ring found on several eggs counts once for each.
template <class Table>
std::vector<Row> MoneyEntryRepository<Table>::totals_by_clutch(std::int64_t collection_id, int year) const {
    auto conn = db_.connect();
    // Rings compared with only A to Z folded (LOWER without ICU). The eggs are
    // scanned once against the few rings of the year's entries.
    SQLite::Statement st(
        conn, money_detail::year_entries<Table>() +
                  ", yr AS MATERIALIZED (SELECT y.amount, LOWER(b.ring_number) AS ring FROM y "
                  "JOIN birds b ON b.id = y.related_bird_id WHERE TRIM(COALESCE(b.ring_number, '')) <> ''), "
                  "eggs AS MATERIALIZED (SELECT g.clutch_id, LOWER(g.ring_number) AS ring FROM clutch_eggs g "
                  "WHERE " +
                  sql::live("g") +
                  " AND LOWER(g.ring_number) IN (SELECT ring FROM yr)) "
                  "SELECT c.id AS clutch_id, c.pair_id AS pair_id, COALESCE(c.ninhada_no, '') AS ninhada_no, "
                  "COALESCE(c.reg_number, '') AS reg_number, COALESCE(c.lay_date, '') AS lay_date, "
                  "COUNT(*) AS total_items, TOTAL(yr.amount) AS total_amount "
                  "FROM yr JOIN eggs ON eggs.ring = yr.ring JOIN clutches c ON c.id = eggs.clutch_id AND " +
                  sql::live("c") + " GROUP BY c.id ORDER BY total_amount DESC, c.id DESC");
    st.bind(1, static_cast<std::int64_t>(collection_id));
    // The joins to eggs and clutches add no placeholders, so the returned index is not needed.
    money_detail::bind_year(st, 2, year);
    return money_detail::all_rows(st);
}

// Groups by the bird id stored in the entry, not by the birds table, so a bird whose row is gone
// keeps its total and shows empty texts. Entries of 30.0 and 20.0 for bird 8 give one row with two
// items and 50.0. Entries without a bird are left out, so the rows may sum to less than the yearly
// total.
template <class Table>
std::vector<Row> MoneyEntryRepository<Table>::totals_by_bird(std::int64_t collection_id, int year) const {
    auto conn = db_.connect();
    SQLite::Statement st(
        conn, money_detail::year_entries<Table>() +
                  "SELECT y.related_bird_id AS bird_id, COALESCE(b.name, '') AS bird_name, "
                  "COALESCE(b.ring_number, '') AS bird_ring, COALESCE(b.status, '') AS bird_status, "
                  "COUNT(*) AS total_items, TOTAL(y.amount) AS total_amount "
                  "FROM y LEFT JOIN birds b ON b.id = y.related_bird_id WHERE y.related_bird_id IS NOT NULL "
                  "GROUP BY y.related_bird_id ORDER BY total_amount DESC, y.related_bird_id DESC");
    st.bind(1, static_cast<std::int64_t>(collection_id));
    money_detail::bind_year(st, 2, year);
    return money_detail::all_rows(st);
}

}  // namespace tavrelin
