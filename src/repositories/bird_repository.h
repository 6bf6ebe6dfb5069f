#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "core/row.h"
#include "core/sql.h"
#include "models/bird.h"

namespace tavrelin {

// Every statement on the tables birds and bird_parents. Applies no business
// rule and sees live rows only.
//
// Each write comes twice: the plain form runs in its own transaction; the form
// taking a connection runs on the caller's connection and inside the caller's
// transaction, so a service can store a bird, its parents and its pair endings
// together. Reads that such a write needs also take a connection.
class BirdRepository {
public:
    explicit BirdRepository(DatabaseManager db);

    // The database it works on, so a service can open one transaction over several repositories.
    const DatabaseManager& database() const { return db_; }

    // Stores a new bird (a new uuid when it has none, always a new sync id) and
    // returns it as stored. An empty ring, birth, purchase or sale date or cage is
    // stored as NULL.
    Bird create(const Bird& bird) const;
    Bird create(sql::Connection& conn, const Bird& bird) const;

    // Rewrites the business fields of the live bird with the record's id and
    // marks it pending. No value, and nothing written, when that id is not a
    // live bird.
    std::optional<Bird> update(const Bird& bird) const;
    std::optional<Bird> update(sql::Connection& conn, const Bird& bird) const;

    // Tombstone-or-delete; a tombstone gives its ring up.
    void delete_(std::int64_t bird_id) const;
    void delete_(sql::Connection& conn, std::int64_t bird_id) const;

    // Creates or rewrites the bird's parent link; a missing parent is stored NULL.
    void set_parents(std::int64_t bird_id, Id father_bird_id, Id mother_bird_id) const;
    void set_parents(sql::Connection& conn, std::int64_t bird_id, Id father_bird_id, Id mother_bird_id) const;
    // True when `other_id` is the bird itself or one of its descendants through
    // the parent links, tombstones included; such a parent would make the pedigree loop.
    bool is_self_or_descendant(sql::Connection& conn, std::int64_t bird_id, std::int64_t other_id) const;

    // The live bird with that id, of any species and status.
    std::optional<Bird> get_by_id(std::int64_t bird_id) const;
    std::optional<Bird> get_by_id(sql::Connection& conn, std::int64_t bird_id) const;

    // The live bird of the species, of any status, whose ring equals the given
    // ring trimmed, letters A to Z folded; the lowest id when several do.
    std::optional<Bird> find_by_ring_exact(std::int64_t collection_id, const std::string& ring_number,
                                           Id exclude_id = std::nullopt) const;
    std::optional<Bird> find_by_ring_exact(sql::Connection& conn, std::int64_t collection_id,
                                           const std::string& ring_number, Id exclude_id = std::nullopt) const;

    // The rings of the live birds of the species, of any status, as stored (blank
    // rings left out): one statement for every "is this ring taken" of a screen.
    std::vector<std::string> list_live_rings(std::int64_t collection_id) const;
    std::vector<std::string> list_live_rings(sql::Connection& conn, std::int64_t collection_id) const;

    // Id, name, ring and sex (NULL read as empty) of every live bird of the
    // species, newest first, each marked when the active stock leaves it out:
    // the few columns species-wide counts and the ring test need, in one pass.
    struct BirdBrief {
        std::int64_t id = 0;
        std::string name;
        std::string ring_number;
        std::string sex;
        bool archived = false;
    };
    std::vector<BirdBrief> list_live_brief(sql::Connection& conn, std::int64_t collection_id) const;

    // Active stock of the species, filtered by a pattern over name, ring,
    // species, visual mutation and CITES name ("%" and "_" typed are wildcards);
    // newest first. search is the same list; whether a ring is taken is
    // find_by_ring_exact's question, not a pattern's.
    std::vector<Bird> search_active(std::int64_t collection_id, const std::string& query = "") const;
    std::vector<Bird> search(std::int64_t collection_id, const std::string& query = "") const;
    std::vector<Bird> search_archived(std::int64_t collection_id, const std::string& query = "") const;
    // The same lists with only the columns the birds page shows.
    std::vector<BirdListRow> search_active_rows(std::int64_t collection_id, const std::string& query = "") const;
    std::vector<BirdListRow> search_archived_rows(std::int64_t collection_id, const std::string& query = "") const;
    // Both lists from one statement.
    struct StockRows {
        std::vector<BirdListRow> active;
        std::vector<BirdListRow> archived;
    };
    StockRows search_stock_rows_both(std::int64_t collection_id, const std::string& query = "") const;

    // Active stock of the species with exactly that sex code, by name then id.
    std::vector<Bird> list_by_sex(std::int64_t collection_id, const std::string& sex) const;

    // id, bird_id, father_bird_id, mother_bird_id, created_at, father_name,
    // father_ring, mother_name, mother_ring (names and rings of live parents only).
    std::optional<Row> get_parents(std::int64_t bird_id) const;

    // Every bird column plus father_bird_id and mother_bird_id, by birth date then id.
    std::vector<Row> get_children(std::int64_t bird_id, std::int64_t collection_id) const;
    std::vector<Row> get_siblings(std::int64_t bird_id, std::int64_t collection_id) const;

    // id, start_date, end_date, is_active, partner_id, partner_name, partner_ring,
    // partner_sex; active first, latest start first (empty last), then id descending.
    std::vector<Row> get_partners(std::int64_t bird_id, std::int64_t collection_id) const;
    std::optional<Row> get_current_partner(std::int64_t bird_id, std::int64_t collection_id) const;

    // Per pair of get_partners, same order: pair_id, start_date, end_date,
    // is_active, partner_name, partner_ring, clutches_total, eggs_total,
    // born_total, last_event_date.
    std::vector<Row> get_reproduction_history(std::int64_t bird_id, std::int64_t collection_id) const;

    // The newest live egg carrying the bird's ring whose clutch and pair are live:
    // clutch_id, egg_no, ring_number, hatch_date, lay_date, ninhada_no, reg_number,
    // pair_id, father_id, father_name, father_ring, mother_id, mother_name, mother_ring.
    std::optional<Row> get_birth_record(std::int64_t bird_id) const;

    // What get_parents and get_birth_record would find for any bird, read for all birds at once
    // (two plain passes, no read per bird): the birds whose parent link names a father or a
    // mother, and the rings, A to Z folded, of the live eggs of live clutches of live pairs.
    class BirdLinks {
    public:
        bool has_parents(const Bird& bird) const;
        bool has_birth_record(const Bird& bird) const;
        bool has_parents(const BirdListRow& row) const;
        bool has_birth_record(const BirdListRow& row) const;
        // Sets the two links of every row; a list newest first walks the parent links down with it.
        void mark(std::vector<BirdListRow>& rows) const;

    private:
        friend class BirdRepository;
        bool has_birth_ring(std::string_view ring_number) const;
        // Indexes the rings appended to rings_ (ring_ends_ marks where each ends).
        void index_rings();

        std::vector<std::int64_t> with_parents_;  // ascending
        // The folded rings end to end, and a table of open addressing over them: a slot holds a
        // ring's number plus one, 0 when free. No allocation per ring, none per look-up.
        std::string rings_;
        std::vector<std::uint32_t> ring_ends_;
        std::vector<std::uint32_t> slots_;
    };
    BirdLinks list_links() const;

private:
    std::vector<Bird> search_stock(std::int64_t collection_id, const std::string& query, bool archived) const;
    std::vector<BirdListRow> search_stock_rows(std::int64_t collection_id, const std::string& query,
                                               bool archived) const;
    // Fills the lists given (either may be null) from one pass over the species' matching birds.
    void read_stock_rows(std::int64_t collection_id, const std::string& query, std::vector<BirdListRow>* active,
                         std::vector<BirdListRow>* archived) const;

    DatabaseManager db_;
};

}  // namespace tavrelin
