/*
 * Builds and runs the SQL behind the pair records: insert, update and delete on the table pairs,
 * and the reads that turn its rows into Pair values. A method called without a connection opens a
 * transaction for a write or a connection for a read, then passes its arguments to the overload
 * that does the work. Reads that need names and rings start from one shared joined SELECT and add
 * their own conditions, with sql::live for each alias that must be live. Create and update finish
 * by reading the row back on the same connection, so the caller gets what was stored and not an
 * echo of its argument.
 */
#include "repositories/pair_repository.h"

#include <utility>

#include "core/clock.h"
#include "core/uuid.h"
#include "repositories/sync_delete_helper.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {

// Each column is aliased to its bare name, because the joined query also brings in two rows of
// birds, which have an id of their own. The list relies on the alias p, so any FROM clause used
// with it must call the table pairs p.
const std::string& pair_columns() {
    static const std::string s =
        "p.id AS id, p.collection_id AS collection_id, p.male_bird_id AS male_bird_id,"
        " p.female_bird_id AS female_bird_id, p.start_date AS start_date, p.end_date AS end_date,"
        " p.is_active AS is_active, p.cage_no AS cage_no, p.notes AS notes, p.created_at AS created_at,"
        " p.updated_at AS updated_at, p.sync_id AS sync_id, p.user_id AS user_id, p.deleted_at AS deleted_at,"
        " p.last_synced_at AS last_synced_at, p.sync_status AS sync_status";
    return s;
}

// The pair with its birds' names and rings; the birds are joined whatever their state.
const std::string& joined_select() {
    // Ends after the joins, so callers append their own text beginning with " WHERE". Both joins
    // are inner: a pair whose bird row is physically gone yields no row, while a tombstoned bird
    // still joins unless the caller adds a live test for m or f. Being local to the function, the
    // string is built on the first call, from the column list above.
    static const std::string s = "SELECT " + pair_columns() +
                                 ", m.name AS male_name, m.ring_number AS male_ring,"
                                 " f.name AS female_name, f.ring_number AS female_ring"
                                 " FROM pairs p"
                                 " JOIN birds m ON m.id = p.male_bird_id"
                                 " JOIN birds f ON f.id = p.female_bird_id";
    return s;
}

void bind_id(SQLite::Statement& st, int index, std::int64_t id) { st.bind(index, static_cast<std::int64_t>(id)); }

// Keeps the rows in the order of the statement, and gives an empty vector when nothing matches.
// All parameters must be bound before the call, since the first step starts the query.
std::vector<Pair> read_pairs(SQLite::Statement& st) {
    std::vector<Pair> out;
    // Built once before the loop and shared by every row, so the work of indexing the columns is
    // not repeated per row.
    const model_detail::ColumnIndex idx(st);
    while (st.executeStep()) out.push_back(Pair::from_statement(st, idx));
    return out;
}

// Steps once and looks at no further row. A query that could match several rows must therefore fix
// its own choice with ORDER BY, as the duplicate probes do.
std::optional<Pair> read_one(SQLite::Statement& st) {
    if (!st.executeStep()) return std::nullopt;
    return Pair::from_statement(st);
}

// Binds the nine values that INSERT and UPDATE have in common to placeholders 1 to 9 and returns
// 10, the next free index. Both statements must list these columns in exactly this order, with
// updated_at ninth; a column added to one of them has to be added to the other and here, or every
// later value lands in the wrong column.
int bind_fields(SQLite::Statement& st, const Pair& p) {
    int i = 1;
    sql::bind(st, i++, p.collection_id);
    sql::bind(st, i++, p.male_bird_id);
    sql::bind(st, i++, p.female_bird_id);
    sql::bind_text_or_null(st, i++, p.start_date);
    sql::bind_text_or_null(st, i++, p.end_date);
    sql::bind(st, i++, p.is_active);
    sql::bind_text_or_null(st, i++, p.cage_no);
    sql::bind(st, i++, p.notes);
    // The record's own updated_at is ignored: every write stamps the current local time.
    st.bind(i++, clock().now_local());
    return i;
}

}  // namespace

PairRepository::PairRepository(DatabaseManager db) : db_(std::move(db)) {}

// ---- writes -----------------------------------------------------------------

Pair PairRepository::create(const Pair& pair) const {
    // The insert and its read-back share this transaction, so no other writer can change the row
    // between the two.
    return db_.transaction([&](sql::Connection& conn) { return create(conn, pair); });
}

// The record's own id, sync id and timestamps are not written, so passing an existing pair stores
// a second row and leaves the first alone.
Pair PairRepository::create(sql::Connection& conn, const Pair& pair) const {
    SQLite::Statement st(conn,
                         "INSERT INTO pairs (collection_id, male_bird_id, female_bird_id, start_date, end_date,"
                         " is_active, cage_no, notes, updated_at, sync_id)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Here i is 10, the placeholder of sync_id, which is the only column the insert adds to the
    // shared nine.
    const int i = bind_fields(st, pair);
    // A sync id from the start makes a delete a tombstone whether or not the
    // program was restarted since the create.
    st.bind(i, new_uuid_v4());
    st.exec();
    // The rowid belongs to the latest insert on this connection, so it is read straight after the
    // exec, before any other insert could replace it.
    return *get_by_id(conn, conn.getLastInsertRowid());
}

std::optional<Pair> PairRepository::update(const Pair& pair) const {
    return db_.transaction([&](sql::Connection& conn) { return update(conn, pair); });
}

// Matches on the id alone, so a tombstoned row is rewritten as well; the read-back then finds no
// live pair and the result is empty. The sync id is not in the SET list and so stays as it was.
std::optional<Pair> PairRepository::update(sql::Connection& conn, const Pair& pair) const {
    // A record that was never stored has no id and nothing to update.
    if (!pair.id) return std::nullopt;
    SQLite::Statement st(conn,
                         "UPDATE pairs SET collection_id = ?, male_bird_id = ?, female_bird_id = ?, start_date = ?,"
                         " end_date = ?, is_active = ?, cage_no = ?, notes = ?, updated_at = ?,"
                         " sync_status = 'pending' WHERE id = ?");
    const int i = bind_fields(st, pair);
    // The returned index, 10, is the placeholder of the WHERE clause, after the nine assigned
    // values.
    bind_id(st, i, *pair.id);
    // SQLite counts a matched row as changed even when its values stay the same, so zero means
    // that no row has this id.
    if (st.exec() == 0) return std::nullopt;
    return get_by_id(conn, *pair.id);
}

void PairRepository::delete_(std::int64_t pair_id) const {
    db_.transaction([&](sql::Connection& conn) { delete_(conn, pair_id); });
}

void PairRepository::delete_(sql::Connection& conn, std::int64_t pair_id) const {
    // Pairs created here carry a sync id, so they become tombstones; a row with neither a sync id
    // nor a user id is removed. The helper's answer telling which of the two happened is dropped.
    mark_deleted_or_hard_delete(conn, "pairs", pair_id);
}

// ---- reads --------------------------------------------------------------------

std::optional<Pair> PairRepository::get_by_id(std::int64_t pair_id) const {
    auto conn = db_.connect();
    return get_by_id(conn, pair_id);
}

std::optional<Pair> PairRepository::get_by_id(sql::Connection& conn, std::int64_t pair_id) const {
    SQLite::Statement st(conn, joined_select() + " WHERE p.id = ? AND " + sql::live("p"));
    bind_id(st, 1, pair_id);
    return read_one(st);
}

// The query is trimmed first, and a blank one adds no filter at all. The text is bound, not pasted
// into the SQL, but % and _ inside it still work as LIKE wildcards. For example "A1" finds a bird
// with ring "XA10", and a match on either bird's name or ring is enough. COALESCE makes a NULL
// name or ring compare as empty text.
std::vector<Pair> PairRepository::search(std::int64_t collection_id, const std::string& query) const {
    const std::string q = text::trim(query);
    std::string text = joined_select() + " WHERE p.collection_id = ?1 AND " + sql::live("p") + " AND " +
                       sql::live("m") + " AND " + sql::live("f");
    if (!q.empty())
        text +=
            " AND (COALESCE(m.name, '') LIKE '%' || ?2 || '%' OR COALESCE(f.name, '') LIKE '%' || ?2 || '%'"
            " OR COALESCE(m.ring_number, '') LIKE '%' || ?2 || '%'"
            " OR COALESCE(f.ring_number, '') LIKE '%' || ?2 || '%')";
    text += " ORDER BY p.id DESC";
    auto conn = db_.connect();
    SQLite::Statement st(conn, text);
    bind_id(st, 1, collection_id);
    // Placeholder 2 exists only when the filter was added; binding an index the statement does not
    // have throws. This test must stay the same as the one that adds the filter.
    if (!q.empty()) st.bind(2, q);
    return read_pairs(st);
}

// Only five fields are filled and the others keep their defaults. Do not pass such a record to
// update, which writes every field and would overwrite the notes, the cage and the bird ids.
std::vector<Pair> PairRepository::list_brief(sql::Connection& conn, std::int64_t collection_id) const {
    SQLite::Statement st(conn,
                         "SELECT p.id, p.start_date, p.is_active, m.ring_number, f.ring_number FROM pairs p"
                         " JOIN birds m ON m.id = p.male_bird_id JOIN birds f ON f.id = p.female_bird_id"
                         " WHERE p.collection_id = ?1 AND " + sql::live("p") + " AND " + sql::live("m") + " AND " +
                             sql::live("f") + " ORDER BY p.id DESC");
    bind_id(st, 1, collection_id);
    // The getters below read columns by position, so the numbers 0 to 4 must follow the order of
    // the SELECT list. NULL is tested first because getString would turn it into empty text,
    // losing the difference between no value and an empty one.
    const auto text = [&st](int i) {
        const SQLite::Column c = st.getColumn(i);
        return c.isNull() ? Text{} : Text{c.getString()};
    };
    // Same reason as for text: getInt64 reads NULL as 0, which would look like a real flag.
    const auto integer = [&st](int i) {
        const SQLite::Column c = st.getColumn(i);
        return c.isNull() ? Int{} : Int{static_cast<std::int64_t>(c.getInt64())};
    };
    std::vector<Pair> out;
    while (st.executeStep()) {
        Pair p;
        p.id = integer(0);
        p.start_date = text(1);
        p.is_active = integer(2);
        p.male_ring = text(3);
        p.female_ring = text(4);
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<Pair> PairRepository::find_exact_duplicate(std::int64_t collection_id, std::int64_t male_bird_id,
                                                         std::int64_t female_bird_id, const Text& start_date,
                                                         Id exclude_id) const {
    auto conn = db_.connect();
    return find_exact_duplicate(conn, collection_id, male_bird_id, female_bird_id, start_date, exclude_id);
}

// The birds are compared by role, so the same two birds with male and female swapped are no
// duplicate. Since birds is not joined, the names and rings are not read and the state of the
// birds plays no part.
std::optional<Pair> PairRepository::find_exact_duplicate(sql::Connection& conn, std::int64_t collection_id,
                                                         std::int64_t male_bird_id, std::int64_t female_bird_id,
                                                         const Text& start_date, Id exclude_id) const {
    // The test ?5 IS NULL is needed because p.id <> NULL is never true in SQL, so without it a
    // call with nothing to exclude would find no row.
    SQLite::Statement st(conn, "SELECT " + pair_columns() +
                                   " FROM pairs p WHERE p.collection_id = ?1 AND p.male_bird_id = ?2"
                                   " AND p.female_bird_id = ?3 AND COALESCE(p.start_date, '') = ?4"
                                   " AND (?5 IS NULL OR p.id <> ?5) AND " + sql::live("p") +
                                   " ORDER BY p.id LIMIT 1");
    bind_id(st, 1, collection_id);
    bind_id(st, 2, male_bird_id);
    bind_id(st, 3, female_bird_id);
    // Only the argument is trimmed; the stored date is compared as it stands. So " 2024-03-01 "
    // finds a stored "2024-03-01", and a missing date finds the rows with NULL or empty text.
    st.bind(4, text::trim(start_date.value_or("")));
    sql::bind(st, 5, exclude_id);
    return read_one(st);
}

std::optional<Pair> PairRepository::find_active_duplicate(std::int64_t collection_id, std::int64_t male_bird_id,
                                                          std::int64_t female_bird_id, Id exclude_id) const {
    auto conn = db_.connect();
    return find_active_duplicate(conn, collection_id, male_bird_id, female_bird_id, exclude_id);
}

// Only a flag of exactly 1 counts as active, so a NULL flag does not. The birds may be tombstoned,
// since only the pair itself is tested as live.
std::optional<Pair> PairRepository::find_active_duplicate(sql::Connection& conn, std::int64_t collection_id,
                                                          std::int64_t male_bird_id, std::int64_t female_bird_id,
                                                          Id exclude_id) const {
    // The highest id, so that the answer does not depend on the query plan.
    SQLite::Statement st(conn, joined_select() +
                                   " WHERE p.collection_id = ?1 AND p.male_bird_id = ?2 AND p.female_bird_id = ?3"
                                   " AND p.is_active = 1 AND (?4 IS NULL OR p.id <> ?4) AND " + sql::live("p") +
                                   " ORDER BY p.id DESC LIMIT 1");
    bind_id(st, 1, collection_id);
    bind_id(st, 2, male_bird_id);
    bind_id(st, 3, female_bird_id);
    sql::bind(st, 4, exclude_id);
    return read_one(st);
}

bool PairRepository::bird_has_active_pair(std::int64_t bird_id, Id exclude_id) const {
    auto conn = db_.connect();
    return bird_has_active_pair(conn, bird_id, exclude_id);
}

// Selects a constant and stops at the first hit, as only the existence of a row matters. The one
// bound bird id serves both roles.
bool PairRepository::bird_has_active_pair(sql::Connection& conn, std::int64_t bird_id, Id exclude_id) const {
    SQLite::Statement st(conn, "SELECT 1 FROM pairs p WHERE (p.male_bird_id = ?1 OR p.female_bird_id = ?1)"
                               " AND p.is_active = 1 AND (?2 IS NULL OR p.id <> ?2) AND " + sql::live("p") +
                               " LIMIT 1");
    bind_id(st, 1, bird_id);
    sql::bind(st, 2, exclude_id);
    return st.executeStep();
}

std::vector<Pair> PairRepository::find_active_pairs_by_bird(std::int64_t collection_id, std::int64_t bird_id,
                                                            Id exclude_id) const {
    auto conn = db_.connect();
    return find_active_pairs_by_bird(conn, collection_id, bird_id, exclude_id);
}

std::vector<Pair> PairRepository::find_active_pairs_by_bird(sql::Connection& conn, std::int64_t collection_id,
                                                            std::int64_t bird_id, Id exclude_id) const {
    // A caller editing pair 7 can pass 7 as the excluded id, so that the pair does not report
    // itself.
    SQLite::Statement st(conn, joined_select() +
                                   " WHERE p.collection_id = ?1 AND (p.male_bird_id = ?2 OR p.female_bird_id = ?2)"
                                   " AND p.is_active = 1 AND (?3 IS NULL OR p.id <> ?3) AND " + sql::live("p") +
                                   " ORDER BY COALESCE(p.updated_at, p.created_at) DESC, p.id DESC");
    bind_id(st, 1, collection_id);
    bind_id(st, 2, bird_id);
    sql::bind(st, 3, exclude_id);
    return read_pairs(st);
}

std::vector<Pair> PairRepository::find_live_active_pairs_by_bird(std::optional<std::int64_t> collection_id,
                                                                 std::int64_t bird_id, Id exclude_id) const {
    auto conn = db_.connect();
    return find_live_active_pairs_by_bird(conn, collection_id, bird_id, exclude_id);
}

std::vector<Pair> PairRepository::find_live_active_pairs_by_bird(sql::Connection& conn,
                                                                 std::optional<std::int64_t> collection_id,
                                                                 std::int64_t bird_id, Id exclude_id) const {
    // A missing collection makes the first condition true for every row, while 3 keeps only
    // collection 3. Zero is no substitute for a missing value here: it filters for collection 0.
    SQLite::Statement st(conn, joined_select() +
                                   " WHERE (?1 IS NULL OR p.collection_id = ?1)"
                                   " AND (p.male_bird_id = ?2 OR p.female_bird_id = ?2)"
                                   " AND p.is_active = 1 AND (?3 IS NULL OR p.id <> ?3) AND " + sql::live("p") +
                                   " AND " + sql::live("m") + " AND " + sql::live("f") +
                                   " ORDER BY COALESCE(p.updated_at, p.created_at) DESC, p.id DESC");
    sql::bind(st, 1, collection_id);
    bind_id(st, 2, bird_id);
    sql::bind(st, 3, exclude_id);
    return read_pairs(st);
}

}  // namespace tavrelin
