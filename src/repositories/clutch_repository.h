#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "models/clutch.h"
#include "models/clutch_list_row.h"

namespace tavrelin {

// Clutches with their egg grid, the pair's two birds joined to each read.
//
// Every write has two forms: the plain one runs in its own transaction and reads
// the result back after the commit; the one taking a connection works inside the
// caller's transaction (so a clutch and the chicks it produces can be stored
// together) and reads back on that connection. Reads a write needs also take one.
class ClutchRepository {
public:
    explicit ClutchRepository(DatabaseManager db);

    // Inserts the clutch with a new sync id and saves its eggs; returns it read back.
    Clutch create(const Clutch& clutch) const;
    Clutch create(sql::Connection& conn, const Clutch& clutch) const;

    // Rewrites a live clutch and its eggs; no value (nothing written) when the id
    // is not a live clutch.
    std::optional<Clutch> update(const Clutch& clutch) const;
    std::optional<Clutch> update(sql::Connection& conn, const Clutch& clutch) const;

    // Every egg row of the clutch (tombstones included), then the clutch row,
    // through the tombstone-or-delete policy.
    void delete_(std::int64_t clutch_id) const;
    void delete_(sql::Connection& conn, std::int64_t clutch_id) const;

    // Live eggs by egg number.
    std::vector<ClutchEgg> list_eggs(std::int64_t clutch_id) const;
    std::vector<ClutchEgg> list_eggs(sql::Connection& conn, std::int64_t clutch_id) const;

    // The live clutch of any species, with its joined fields and live eggs.
    std::optional<Clutch> get_by_id(std::int64_t clutch_id) const;
    std::optional<Clutch> get_by_id(sql::Connection& conn, std::int64_t clutch_id) const;

    // Live clutches of the species (of one pair when given), filtered by the
    // trimmed query over the register, litter and aviary numbers and both birds'
    // names; newest first, each with its live eggs.
    std::vector<Clutch> search(std::int64_t collection_id, const std::string& query = "",
                               std::optional<std::int64_t> pair_id = std::nullopt) const;
    // The same list as lighter rows, with only what the clutches and reproduction pages'
    // tables and their figures read: id, species, pair, register, aviary and litter numbers,
    // lay date, incubation days, closed flag, both birds' names and rings; eggs with number,
    // the four dates, ring and both statuses.
    std::vector<ClutchListRow> search_list(std::int64_t collection_id, const std::string& query = "",
                                           std::optional<std::int64_t> pair_id = std::nullopt) const;
    // Every live clutch of the species as such rows holding only what a pair's figures read
    // (clutch_analysis::get_pair_totals, the egg counts): id, species, pair, lay date, closed
    // flag; eggs with number, lay, expected and hatch dates, ring and both statuses. The other
    // texts are empty, so these rows give no reminders and no table. The pair and its birds are
    // not joined: the figures are looked up by the pair id of a pair read on its own, whose read
    // joins its birds, so a clutch whose pair or bird row is missing is simply never asked for.
    std::vector<ClutchListRow> list_figure_rows(std::int64_t collection_id) const;

    // Ids of the pair's live clutches that are not closed (is_closed other than
    // 1), of any species, highest first.
    std::vector<std::int64_t> list_open_clutch_ids(std::int64_t pair_id) const;
    std::vector<std::int64_t> list_open_clutch_ids(sql::Connection& conn, std::int64_t pair_id) const;

    // What an analysis of every clutch of a species reads, in one statement and
    // without whole records: the clutches search lists, newest first, with only
    // id, pair, lay date, closed flag and the birds' names, each with its live
    // eggs by number holding only number, lay, expected and hatch dates, ring and
    // both statuses. One record is refilled for each clutch, so the visitor
    // copies what it keeps.
    void for_each_analysis_clutch(sql::Connection& conn, std::int64_t collection_id,
                                  const std::function<void(const Clutch&)>& visit) const;

private:
    DatabaseManager db_;
};

}  // namespace tavrelin
