#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/row.h"
#include "core/sql.h"
#include "models/types.h"

namespace tavrelin {

struct MoneyCategoryTotal {
    std::string category;
    std::int64_t total_items = 0;
    double total_amount = 0.0;
};

struct MoneyMonthTotal {
    std::string month_key;  // "YYYY-MM"
    double total_amount = 0.0;
};

// The statements of the expense and revenue tables. The two tables differ
// only in name, date column, record type and the category their yearly
// summary singles out, which `Table` fixes at compile time:
//   Entry, Summary                          record and summary types
//   TABLE, DATE_COLUMN                      the table and its date column
//   SUMMARY_CATEGORY                        the category of the summary's extra total
//   date (Text Entry::*), category_total (double Summary::*)
//
// Every write has a variant on the caller's connection, so a caller can write
// its own rows and the entries in one transaction; the plain variant runs the
// write in a transaction of its own and reads the result back after the commit.
template <class Table>
class MoneyEntryRepository {
public:
    using Entry = typename Table::Entry;
    using Summary = typename Table::Summary;

    explicit MoneyEntryRepository(const DatabaseManager& db) : db_(db) {}

    // The database it works on, so a service can open one transaction over several repositories.
    const DatabaseManager& database() const { return db_; }

    // Inserts the entry with a new sync id, sets entry.id and returns the row read back.
    Entry create(Entry& entry) const;
    Entry create(sql::Connection& conn, Entry& entry) const;

    // Rewrites the row with entry.id and leaves it pending; no value when the
    // id is not a live entry afterwards.
    std::optional<Entry> update(const Entry& entry) const;
    std::optional<Entry> update(sql::Connection& conn, const Entry& entry) const;

    // Tombstone-or-delete policy.
    void delete_(std::int64_t entry_id) const;
    void delete_(sql::Connection& conn, std::int64_t entry_id) const;

    // Writes a generated entry for its source (source_type and source_id must
    // be set): the row already holding that source, live or tombstone, is
    // rewritten and made live and pending again; otherwise a new row is
    // inserted. Each source therefore keeps one row. Sets entry.id.
    Entry save_for_source(Entry& entry) const;
    Entry save_for_source(sql::Connection& conn, Entry& entry) const;

    std::optional<Entry> get_by_id(std::int64_t entry_id) const;
    std::optional<Entry> get_by_id(sql::Connection& conn, std::int64_t entry_id) const;

    // The live entry generated for a source, in any species.
    std::optional<Entry> get_by_source(const std::string& source_type, std::int64_t source_id) const;
    std::optional<Entry> get_by_source(sql::Connection& conn, const std::string& source_type,
                                       std::int64_t source_id) const;

    // The row holding a source whatever its state: the live one, else its tombstone.
    std::optional<Entry> get_by_source_including_deleted(const std::string& source_type,
                                                         std::int64_t source_id) const;
    std::optional<Entry> get_by_source_including_deleted(sql::Connection& conn, const std::string& source_type,
                                                         std::int64_t source_id) const;

    std::optional<Entry> find_potential_duplicate(std::int64_t collection_id, const Text& entry_date,
                                                  const Text& category, const Text& description,
                                                  std::optional<double> amount, Id related_bird_id,
                                                  Id exclude_id = std::nullopt) const;

    // Every column of the year's live entries of the species plus bird_name and bird_ring.
    std::vector<Row> list_by_year(std::int64_t collection_id, int year) const;
    Summary yearly_summary(std::int64_t collection_id, int year) const;
    std::vector<Row> totals_by_pair(std::int64_t collection_id, int year) const;
    std::vector<Row> totals_by_clutch(std::int64_t collection_id, int year) const;
    std::vector<Row> totals_by_bird(std::int64_t collection_id, int year) const;

private:
    const DatabaseManager& db_;
};

}  // namespace tavrelin
