#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/sql.h"
#include "models/pair.h"

namespace tavrelin {

// Every statement on the table pairs: the records with their birds' names and
// rings, the species list and the probes the pair rules need. Live rows only.
//
// Each write comes twice: the plain form runs in its own transaction; the form
// taking a connection runs on the caller's connection and inside the caller's
// transaction. The probes a write needs also take a connection.
class PairRepository {
public:
    explicit PairRepository(DatabaseManager db);

    // The database it works on, so a service can open one transaction over several repositories.
    const DatabaseManager& database() const { return db_; }

    // Stores a new pair (always with a new sync id) and returns it with its
    // birds' names and rings. An empty start date, end date or cage is stored NULL.
    Pair create(const Pair& pair) const;
    Pair create(sql::Connection& conn, const Pair& pair) const;

    // Rewrites the pair with the record's id and marks it pending; no value when
    // it is not a live pair afterwards.
    std::optional<Pair> update(const Pair& pair) const;
    std::optional<Pair> update(sql::Connection& conn, const Pair& pair) const;

    // Tombstone-or-delete; the pair's clutches stay as they are.
    void delete_(std::int64_t pair_id) const;
    void delete_(sql::Connection& conn, std::int64_t pair_id) const;

    // The live pair with that id, of any species, its birds joined whatever their state.
    std::optional<Pair> get_by_id(std::int64_t pair_id) const;
    std::optional<Pair> get_by_id(sql::Connection& conn, std::int64_t pair_id) const;

    // Live pairs of the species whose two birds are live, filtered by a pattern
    // over the birds' names and rings; newest first.
    std::vector<Pair> search(std::int64_t collection_id, const std::string& query = "") const;
    // The same list unfiltered with only id, start date, active flag and both
    // rings filled: for figures over every pair of a species.
    std::vector<Pair> list_brief(sql::Connection& conn, std::int64_t collection_id) const;

    // The lowest-id live pair of the species with these birds and this start date
    // (NULL and no value read as empty), as the bare row.
    std::optional<Pair> find_exact_duplicate(std::int64_t collection_id, std::int64_t male_bird_id,
                                             std::int64_t female_bird_id, const Text& start_date = "",
                                             Id exclude_id = std::nullopt) const;
    std::optional<Pair> find_exact_duplicate(sql::Connection& conn, std::int64_t collection_id,
                                             std::int64_t male_bird_id, std::int64_t female_bird_id,
                                             const Text& start_date = "", Id exclude_id = std::nullopt) const;

    // The highest-id live active pair of the species with these birds.
    std::optional<Pair> find_active_duplicate(std::int64_t collection_id, std::int64_t male_bird_id,
                                              std::int64_t female_bird_id, Id exclude_id = std::nullopt) const;
    std::optional<Pair> find_active_duplicate(sql::Connection& conn, std::int64_t collection_id,
                                              std::int64_t male_bird_id, std::int64_t female_bird_id,
                                              Id exclude_id = std::nullopt) const;

    // Whether the bird is in a live active pair of any species.
    bool bird_has_active_pair(std::int64_t bird_id, Id exclude_id = std::nullopt) const;
    bool bird_has_active_pair(sql::Connection& conn, std::int64_t bird_id, Id exclude_id = std::nullopt) const;

    // The live active pairs of the species holding the bird, most recently
    // changed first (updated_at, else created_at, compared as text), then id descending.
    std::vector<Pair> find_active_pairs_by_bird(std::int64_t collection_id, std::int64_t bird_id,
                                                Id exclude_id = std::nullopt) const;
    std::vector<Pair> find_active_pairs_by_bird(sql::Connection& conn, std::int64_t collection_id,
                                                std::int64_t bird_id, Id exclude_id = std::nullopt) const;

    // The same probe for the pair rules: only pairs whose male and female are
    // both live count, since a pair with a deleted bird shows on no screen and
    // must not hold the partner back. Of the species when one is given, else of
    // any species; same order.
    std::vector<Pair> find_live_active_pairs_by_bird(std::optional<std::int64_t> collection_id, std::int64_t bird_id,
                                                     Id exclude_id = std::nullopt) const;
    std::vector<Pair> find_live_active_pairs_by_bird(sql::Connection& conn, std::optional<std::int64_t> collection_id,
                                                     std::int64_t bird_id, Id exclude_id = std::nullopt) const;

private:
    DatabaseManager db_;
};

}  // namespace tavrelin
