/*
 * Stores clutches and their numbered eggs in SQLite and reads them back joined to the pair and its
 * two birds. A create or update writes the clutch row first, then save_eggs makes the stored eggs
 * match the given list, and get_by_id reads the outcome on the same connection; the plain
 * overloads wrap those steps in one transaction. The list reads take clutches and eggs from a
 * single statement and start a new record whenever the clutch id changes, so they depend on rows
 * ordered by clutch. They pick columns by position, which ties each column list to the reader that
 * consumes it.
 */
#include "repositories/clutch_repository.h"

#include <stdexcept>
#include <unordered_set>

#include "core/clock.h"
#include "core/uuid.h"
#include "repositories/sync_delete_helper.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {

// Every column is named with AS: SQLite leaves the name of a bare "c.id" unspecified.
const std::string CLUTCH_SELECT =
    "SELECT c.id AS id, c.collection_id AS collection_id, c.pair_id AS pair_id, c.reg_number AS reg_number, "
    "c.viveiro_no AS viveiro_no, c.ninhada_no AS ninhada_no, c.lay_date AS lay_date, "
    "c.incubation_days AS incubation_days, c.is_closed AS is_closed, c.notes AS notes, "
    "c.created_at AS created_at, c.updated_at AS updated_at, c.sync_id AS sync_id, c.user_id AS user_id, "
    "c.deleted_at AS deleted_at, c.last_synced_at AS last_synced_at, c.sync_status AS sync_status, "
    "m.name AS male_name, m.ring_number AS male_ring, m.species AS male_species, "
    "m.mutation_visual AS male_mutation, f.name AS female_name, f.ring_number AS female_ring, "
    "f.species AS female_species, f.mutation_visual AS female_mutation ";

// The pair and its birds are joined whatever their state.
const std::string CLUTCH_FROM =
    "FROM clutches c JOIN pairs p ON p.id = c.pair_id JOIN birds m ON m.id = p.male_bird_id "
    "JOIN birds f ON f.id = p.female_bird_id ";

// Ends after the table alias, so a caller appends its own WHERE on e. The search method writes out
// the same columns in the same order and reads them by position, so a change to this list has to
// be matched there.
const std::string EGG_SELECT =
    "SELECT e.id AS id, e.clutch_id AS clutch_id, e.egg_no AS egg_no, e.lay_date AS lay_date, "
    "e.incubation_start AS incubation_start, e.expected_hatch_date AS expected_hatch_date, "
    "e.hatch_date AS hatch_date, e.ring_number AS ring_number, e.sex AS sex, e.egg_status AS egg_status, "
    "e.bird_status AS bird_status, e.notes AS notes, e.created_at AS created_at, e.updated_at AS updated_at, "
    "e.sync_id AS sync_id, e.user_id AS user_id, e.deleted_at AS deleted_at, "
    "e.last_synced_at AS last_synced_at, e.sync_status AS sync_status FROM clutch_eggs e ";

void bind_id(SQLite::Statement& st, int index, std::int64_t id) { st.bind(index, static_cast<std::int64_t>(id)); }

// The business columns shared by insert and update, bound from position `first`.
int bind_clutch_columns(SQLite::Statement& st, int first, const Clutch& c, const std::string& now) {
    // Ten values go in, nine fields and then the time, so a call with first = 1 returns 11, the
    // position of the next placeholder. The insert puts the sync id there and the update puts the
    // row id there. Both SQL texts must name these ten columns first and in this order.
    int i = first;
    sql::bind(st, i++, c.collection_id);
    sql::bind(st, i++, c.pair_id);
    sql::bind_text_or_null(st, i++, c.reg_number);
    sql::bind_text_or_null(st, i++, c.viveiro_no);
    sql::bind_text_or_null(st, i++, c.ninhada_no);
    sql::bind_text_or_null(st, i++, c.lay_date);
    sql::bind(st, i++, c.incubation_days);
    sql::bind(st, i++, c.is_closed);
    sql::bind(st, i++, c.notes);
    st.bind(i++, now);
    return i;
}

// Binds the ten leading values shared by the egg update and insert and returns the next free
// position: 11 when starting at 1. Clutch id and egg number are left out because the update finds
// its row by id and never rewrites them.
int bind_egg_values(SQLite::Statement& st, int first, const ClutchEgg& e, const std::string& now) {
    int i = first;
    sql::bind_text_or_null(st, i++, e.lay_date);
    sql::bind_text_or_null(st, i++, e.incubation_start);
    sql::bind_text_or_null(st, i++, e.expected_hatch_date);
    sql::bind_text_or_null(st, i++, e.hatch_date);
    sql::bind_text_or_null(st, i++, e.ring_number);
    // A missing sex and an empty one are both stored as "U", so the column gets a non-empty value
    // on every save.
    st.bind(i++, (e.sex && !e.sex->empty()) ? *e.sex : std::string("U"));
    sql::bind_text_or_null(st, i++, e.egg_status);
    sql::bind_text_or_null(st, i++, e.bird_status);
    sql::bind_text_or_null(st, i++, e.notes);
    st.bind(i++, now);
    return i;
}

// Eggs are matched by (clutch, number) whatever their state, since a tombstoned
// egg keeps its number under the table's uniqueness; it is revived in place.
void save_eggs(sql::Connection& conn, std::int64_t clutch_id, const std::vector<ClutchEgg>& eggs) {
    // Taken once, so all eggs written by this save carry the same updated_at.
    const std::string now = clock().now_local();
    SQLite::Statement find(conn, "SELECT id FROM clutch_eggs WHERE clutch_id = ? AND egg_no = ? ORDER BY id LIMIT 1");
    // Clearing deleted_at here is what revives a tombstoned egg. The row keeps its id and sync_id,
    // which this statement does not touch, and is marked pending again.
    SQLite::Statement update(conn,
                             "UPDATE clutch_eggs SET lay_date = ?, incubation_start = ?, expected_hatch_date = ?, "
                             "hatch_date = ?, ring_number = ?, sex = ?, egg_status = ?, bird_status = ?, notes = ?, "
                             "updated_at = ?, deleted_at = NULL, sync_status = 'pending' WHERE id = ?");
    SQLite::Statement insert(conn,
                             "INSERT INTO clutch_eggs (lay_date, incubation_start, expected_hatch_date, hatch_date, "
                             "ring_number, sex, egg_status, bird_status, notes, updated_at, deleted_at, sync_status, "
                             "clutch_id, egg_no, sync_id) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, 'pending', ?, ?, ?)");

    // Numbers present in the caller's list. The pass after the loop removes each stored egg whose
    // number is not in here, so an empty list removes all the clutch's eggs.
    std::unordered_set<std::int64_t> given;
    for (const auto& egg : eggs) {
        const std::int64_t number = egg.egg_no;
        // An egg without a positive number is skipped and does not enter the set, so a row already
        // stored under such a number is dropped below.
        if (number <= 0) continue;
        given.insert(number);

        // The three statements are prepared once and reused for each egg; reset makes them ready
        // to run again, and clearing the bindings keeps the previous egg's values out. If a number
        // occurs twice in the list, the second pass finds the row the first one wrote and
        // overwrites it, so the last one wins.
        find.reset();
        find.clearBindings();
        bind_id(find, 1, clutch_id);
        bind_id(find, 2, number);
        std::optional<std::int64_t> existing;
        if (find.executeStep()) existing = find.getColumn(0).getInt64();
        // Ends the lookup before the same table is written, rather than leaving a read open across
        // the update or insert.
        find.reset();

        if (existing) {
            update.reset();
            update.clearBindings();
            const int next = bind_egg_values(update, 1, egg, now);
            bind_id(update, next, *existing);
            update.exec();
        } else {
            insert.reset();
            insert.clearBindings();
            // Values fill 1 to 10, then the clutch id goes to 11, the egg number to 12 and a fresh
            // sync id to 13, following the column order of the INSERT.
            int next = bind_egg_values(insert, 1, egg, now);
            bind_id(insert, next++, clutch_id);
            bind_id(insert, next++, number);
            insert.bind(next, new_uuid_v4());
            insert.exec();
        }
    }

    // Ids are collected first and deleted once the query is closed, so rows are not removed from
    // the table while it is being walked. Example: stored eggs 1, 2 and 3 with a given list of 1
    // and 3 leave only the id of egg 2 here.
    std::vector<std::int64_t> dropped;
    {
        SQLite::Statement st(conn, "SELECT id, egg_no FROM clutch_eggs WHERE clutch_id = ? ORDER BY id");
        bind_id(st, 1, clutch_id);
        while (st.executeStep()) {
            const SQLite::Column number = st.getColumn(1);
            // A row with no number cannot match a given egg, so it is dropped too.
            if (number.isNull() || !given.count(number.getInt64())) dropped.push_back(st.getColumn(0).getInt64());
        }
    }
    for (auto id : dropped) mark_deleted_or_hard_delete(conn, "clutch_eggs", id);
}

std::vector<ClutchEgg> read_eggs(SQLite::Statement& st) {
    std::vector<ClutchEgg> out;
    // The column positions are looked up once for the statement and reused for each row, which is
    // why the SELECT has to name its columns.
    const model_detail::ColumnIndex idx(st);
    while (st.executeStep()) out.push_back(ClutchEgg::from_statement(st, idx));
    return out;
}

// Writes the clutch and its eggs and returns the new row id. The id, user and creation fields held
// by the given record are not written. It opens no transaction, so the caller must supply one for
// clutch and eggs to be stored together.
std::int64_t insert_clutch(sql::Connection& conn, const Clutch& clutch) {
    SQLite::Statement st(conn,
                         "INSERT INTO clutches (collection_id, pair_id, reg_number, viveiro_no, ninhada_no, lay_date, "
                         "incubation_days, is_closed, notes, updated_at, sync_id) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const int next = bind_clutch_columns(st, 1, clutch, clock().now_local());
    // A sync id from the start, so a delete leaves a tombstone whether or not the
    // program has restarted since.
    st.bind(next, new_uuid_v4());
    st.exec();
    // Must be read before save_eggs, whose own inserts on this connection would replace the last
    // row id with an egg's.
    const std::int64_t id = conn.getLastInsertRowid();
    save_eggs(conn, id, clutch.eggs);
    return id;
}

// False, with nothing written, when the id is not a live clutch.
bool update_clutch(sql::Connection& conn, const Clutch& clutch) {
    // A record that was never stored has no id to match, so it is refused before any SQL runs.
    if (!clutch.id) return false;
    SQLite::Statement st(conn,
                         "UPDATE clutches SET collection_id = ?, pair_id = ?, reg_number = ?, viveiro_no = ?, "
                         "ninhada_no = ?, lay_date = ?, incubation_days = ?, is_closed = ?, notes = ?, updated_at = ?, "
                         "sync_status = 'pending' WHERE id = ? AND " +
                             sql::live());
    const int next = bind_clutch_columns(st, 1, clutch, clock().now_local());
    bind_id(st, next, *clutch.id);
    // A tombstone is left alone, eggs included: reviving them would resurrect a
    // deleted clutch's grid under a row nobody can see.
    if (st.exec() == 0) return false;
    // Reached only when the UPDATE matched a live row. SQLite counts matched rows even if the
    // values are unchanged, so saving an identical clutch still gets here and still processes its
    // eggs.
    save_eggs(conn, *clutch.id, clutch.eggs);
    return true;
}

// Turns an empty read-back after an insert into an exception. The read uses inner joins, so it
// also comes back empty when the clutch's pair, or one of that pair's birds, has no row.
Clutch must_exist(std::optional<Clutch> stored, std::int64_t id) {
    if (!stored) throw std::runtime_error("A postura " + std::to_string(id) + " gravada não foi encontrada.");
    return std::move(*stored);
}

}  // namespace

ClutchRepository::ClutchRepository(DatabaseManager db) : db_(std::move(db)) {}

Clutch ClutchRepository::create(sql::Connection& conn, const Clutch& clutch) const {
    const std::int64_t id = insert_clutch(conn, clutch);
    return must_exist(get_by_id(conn, id), id);
}

Clutch ClutchRepository::create(const Clutch& clutch) const {
    // The read-back happens inside the callback, so it sees the rows just written, and an
    // exception from must_exist passes out through the transaction call.
    return db_.transaction([&](sql::Connection& conn) { return create(conn, clutch); });
}

std::optional<Clutch> ClutchRepository::update(sql::Connection& conn, const Clutch& clutch) const {
    if (!update_clutch(conn, clutch)) return std::nullopt;
    // The id certainly holds a value here, because update_clutch returns false without one.
    return get_by_id(conn, *clutch.id);
}

std::optional<Clutch> ClutchRepository::update(const Clutch& clutch) const {
    return db_.transaction([&](sql::Connection& conn) { return update(conn, clutch); });
}

void ClutchRepository::delete_(sql::Connection& conn, std::int64_t clutch_id) const {
    // The eggs are selected by clutch id alone, with no live test. Both calls use the given
    // connection, so the plain overload covers eggs and clutch with one transaction.
    mark_where_deleted_or_hard_delete(conn, "clutch_eggs", DeleteWhere::ClutchId, {Value{clutch_id}});
    mark_deleted_or_hard_delete(conn, "clutches", clutch_id);
}

void ClutchRepository::delete_(std::int64_t clutch_id) const {
    db_.transaction([&](sql::Connection& conn) { delete_(conn, clutch_id); });
}

std::vector<ClutchEgg> ClutchRepository::list_eggs(sql::Connection& conn, std::int64_t clutch_id) const {
    SQLite::Statement st(conn, EGG_SELECT + "WHERE e.clutch_id = ? AND " + sql::live("e") + " ORDER BY e.egg_no");
    bind_id(st, 1, clutch_id);
    return read_eggs(st);
}

std::vector<ClutchEgg> ClutchRepository::list_eggs(std::int64_t clutch_id) const {
    auto conn = db_.connect();
    return list_eggs(conn, clutch_id);
}

// Reads the clutch with its birds, then its eggs in a second statement on the same connection. The
// inner block closes the first statement before the second starts. The row's columns are found by
// name, so the order in CLUTCH_SELECT does not matter here, though it does for search.
std::optional<Clutch> ClutchRepository::get_by_id(sql::Connection& conn, std::int64_t clutch_id) const {
    std::optional<Clutch> found;
    {
        SQLite::Statement st(conn, CLUTCH_SELECT + CLUTCH_FROM + "WHERE c.id = ? AND " + sql::live("c"));
        bind_id(st, 1, clutch_id);
        if (st.executeStep()) found = Clutch::from_statement(st);
    }
    if (found) found->eggs = list_eggs(conn, clutch_id);
    return found;
}

std::optional<Clutch> ClutchRepository::get_by_id(std::int64_t clutch_id) const {
    auto conn = db_.connect();
    return get_by_id(conn, clutch_id);
}

namespace {

// The clutch search's filter: the species (?1), the pair (?2) when given, and the typed
// text (?3) when there is one.
struct ClutchFilter {
    // The condition is built in the constructor body, after the query has been trimmed and the
    // pair stored, since both decide which parts are added. A query of spaces only trims to
    // nothing and filters nothing.
    std::string where;
    std::string q;
    std::optional<std::int64_t> pair_id;

    ClutchFilter(const std::string& query, std::optional<std::int64_t> pair)
        : q(text::trim(query)), pair_id(pair) {
        where = "WHERE " + sql::live("c") + " AND c.collection_id = ?1";
        if (pair_id) where += " AND c.pair_id = ?2";
        // This part names m and f, so a statement using it must join both birds. A FROM without
        // them works only with an empty query, as list_figure_rows passes.
        if (!q.empty()) {
            where +=
                " AND (COALESCE(c.reg_number, '') LIKE '%' || ?3 || '%'"
                " OR COALESCE(c.ninhada_no, '') LIKE '%' || ?3 || '%'"
                " OR COALESCE(c.viveiro_no, '') LIKE '%' || ?3 || '%'"
                " OR COALESCE(m.name, '') LIKE '%' || ?3 || '%'"
                " OR COALESCE(f.name, '') LIKE '%' || ?3 || '%')";
        }
    }
    // Each bind repeats the test that added its placeholder, because binding a position the SQL
    // does not have is an error. The explicit numbers keep positions fixed when a part is absent:
    // with a query but no pair the SQL holds ?1 and ?3, and the text still goes to 3.
    template <class Statement>
    void bind(Statement& st, std::int64_t collection_id) const {
        st.bind(1, static_cast<std::int64_t>(collection_id));
        if (pair_id) st.bind(2, static_cast<std::int64_t>(*pair_id));
        if (!q.empty()) st.bind(3, q);
    }
};

Int read_int(const sql::RawRows& rows, int i) {
    return rows.is_null(i) ? Int{} : Int{rows.integer(i)};
}

// Keeps NULL and empty text apart: NULL leaves the field without a value, while an empty string is
// stored as a value. The Int overload does the same for numbers, so callers use one name for both
// kinds.
void read_at(const sql::RawRows& rows, int i, Text& field) {
    if (rows.is_null(i)) field.reset();
    else field.emplace(rows.text(i));
}

void read_at(const sql::RawRows& rows, int i, Int& field) { field = read_int(rows, i); }

}  // namespace

// Folds the joined rows into clutches. The live test on eggs stands in the join condition and not
// in WHERE; there it would discard clutches that have no live egg. Example: clutch 9 with eggs 1
// and 2 and clutch 7 with none give the rows (9, 1), (9, 2), (7, NULL), which become two clutches,
// the second with an empty egg list.
std::vector<Clutch> ClutchRepository::search(std::int64_t collection_id, const std::string& query,
                                             std::optional<std::int64_t> pair_id) const {
    const ClutchFilter filter(query, pair_id);
    auto conn = db_.connect();
    // One statement, each clutch followed by its eggs, read by position: the clutch's columns
    // in the order of CLUTCH_SELECT (0 to 24), then the egg's in the order of EGG_SELECT.
    sql::RawRows rows(conn, CLUTCH_SELECT +
                                ", e.id, e.clutch_id, e.egg_no, e.lay_date, e.incubation_start, e.expected_hatch_date,"
                                " e.hatch_date, e.ring_number, e.sex, e.egg_status, e.bird_status, e.notes,"
                                " e.created_at, e.updated_at, e.sync_id, e.user_id, e.deleted_at, e.last_synced_at,"
                                " e.sync_status " +
                                CLUTCH_FROM + "LEFT JOIN clutch_eggs e ON e.clutch_id = c.id AND " + sql::live("e") +
                                " " + filter.where + " ORDER BY c.id DESC, e.egg_no");
    filter.bind(rows, collection_id);
    std::vector<Clutch> clutches;
    while (rows.next()) {
        const Int id = read_int(rows, 0);
        // Comparing with the last clutch alone is enough because ORDER BY c.id keeps all rows of a
        // clutch together. Under another order the same clutch would be appended more than once.
        if (clutches.empty() || clutches.back().id != id) {
            Clutch& c = clutches.emplace_back();
            c.id = id;
            read_at(rows, 1, c.collection_id);
            read_at(rows, 2, c.pair_id);
            // The position advances with each field: four texts take 3 to 6, incubation days 7,
            // the closed flag 8, and the sixteen texts of the last loop 9 to 24. The order of the
            // fields in these loops is therefore the mapping itself.
            int i = 3;
            for (Text* field : {&c.reg_number, &c.viveiro_no, &c.ninhada_no, &c.lay_date}) read_at(rows, i++, *field);
            read_at(rows, i++, c.incubation_days);
            read_at(rows, i++, c.is_closed);
            for (Text* field : {&c.notes, &c.created_at, &c.updated_at, &c.sync_id, &c.user_id, &c.deleted_at,
                                &c.last_synced_at, &c.sync_status, &c.male_name, &c.male_ring, &c.male_species,
                                &c.male_mutation, &c.female_name, &c.female_ring, &c.female_species,
                                &c.female_mutation})
                read_at(rows, i++, *field);
            c.eggs.reserve(8);
        }
        // First egg column, right after the 25 clutch columns numbered from 0. A column added to
        // CLUTCH_SELECT moves it. The egg's id, clutch id and number take 25 to 27, and its
        // sixteen texts 28 to 43.
        constexpr int EGG = 25;
        if (rows.is_null(EGG)) continue;  // a clutch without live eggs
        ClutchEgg& e = clutches.back().eggs.emplace_back();
        read_at(rows, EGG, e.id);
        read_at(rows, EGG + 1, e.clutch_id);
        // The number is not an optional field, so a NULL leaves the default of the newly made egg.
        if (!rows.is_null(EGG + 2)) e.egg_no = rows.integer(EGG + 2);
        int i = EGG + 3;
        for (Text* field : {&e.lay_date, &e.incubation_start, &e.expected_hatch_date, &e.hatch_date, &e.ring_number,
                            &e.sex, &e.egg_status, &e.bird_status, &e.notes, &e.created_at, &e.updated_at, &e.sync_id,
                            &e.user_id, &e.deleted_at, &e.last_synced_at, &e.sync_status})
            read_at(rows, i++, *field);
    }
    return clutches;
}

namespace {

// The list rows' columns by position; a list that reads fewer of them names NULL in the place of
// the others, so one reader serves every list.
const std::string LIST_COLUMNS =
    "c.id, c.collection_id, c.pair_id, c.reg_number, c.viveiro_no, c.ninhada_no, c.lay_date, c.incubation_days,"
    " c.is_closed, m.name, m.ring_number, f.name, f.ring_number, e.id, e.egg_no, e.lay_date, e.incubation_start,"
    " e.expected_hatch_date, e.hatch_date, e.ring_number, e.egg_status, e.bird_status ";
// Must keep the 22 positions of LIST_COLUMNS: the clutch and bird part fills 0 to 12 and the egg
// part starts at 13. The trailing space matters too, as the FROM text is appended directly.
const std::string FIGURE_COLUMNS =
    "c.id, c.collection_id, c.pair_id, NULL, NULL, NULL, c.lay_date, NULL, c.is_closed, NULL, NULL, NULL, NULL,"
    " e.id, e.egg_no, e.lay_date, NULL, e.expected_hatch_date, e.hatch_date, e.ring_number, e.egg_status,"
    " e.bird_status ";

// One statement, each clutch followed by its eggs: no second pass over the clutches and one
// snapshot by itself.
std::vector<ClutchListRow> read_list_rows(const DatabaseManager& db, const std::string& columns,
                                          const std::string& from, const ClutchFilter& filter,
                                          std::int64_t collection_id) {
    auto conn = db.connect();
    sql::RawRows rows(conn, "SELECT " + columns + from + "LEFT JOIN clutch_eggs e ON e.clutch_id = c.id AND " +
                                sql::live("e") + " " + filter.where + " ORDER BY c.id DESC, e.egg_no");
    filter.bind(rows, collection_id);
    std::vector<ClutchListRow> clutches;
    // Each row is built here, then copied out: a copy holds its eggs and texts at their size.
    ClutchListRow building;
    bool started = false;
    // A clutch is complete only when the next one begins or the rows end. For row ids 9, 9, 7 the
    // first call does nothing, the call at 7 stores clutch 9, and the one after the loop stores
    // clutch 7. With no rows, nothing is stored.
    const auto flush = [&] {
        if (started) clutches.push_back(building);
    };
    while (rows.next()) {
        const Int id = read_int(rows, 0);
        if (!started || id != building.id) {
            flush();
            started = true;
            // The texts of the clutch and of its eggs are all added to this one row, so texts and
            // eggs are emptied together. Every other field filled for a clutch is assigned again
            // below; a new field needs the same, or it would carry over from the previous clutch.
            building.texts.clear();
            building.eggs.clear();
            building.id = id;
            building.collection_id = read_int(rows, 1);
            building.pair_id = read_int(rows, 2);
            building.reg_number = building.add_text(rows.text(3));
            building.viveiro_no = building.add_text(rows.text(4));
            building.ninhada_no = building.add_text(rows.text(5));
            building.lay_date = building.add_text(rows.text(6));
            building.incubation_days = read_int(rows, 7);
            building.is_closed = read_int(rows, 8);
            building.male_name = building.add_text(rows.text(9));
            building.male_ring = building.add_text(rows.text(10));
            building.female_name = building.add_text(rows.text(11));
            building.female_ring = building.add_text(rows.text(12));
        }
        // Position 13 is the egg's id, which is NULL only when the left join found no live egg.
        if (rows.is_null(13)) continue;  // a clutch without live eggs
        ClutchListEgg& e = building.eggs.emplace_back();
        if (!rows.is_null(14)) e.egg_no = rows.integer(14);
        e.lay_date = building.add_text(rows.text(15));
        e.incubation_start = building.add_text(rows.text(16));
        e.expected_hatch_date = building.add_text(rows.text(17));
        e.hatch_date = building.add_text(rows.text(18));
        e.ring_number = building.add_text(rows.text(19));
        e.egg_status = building.add_text(rows.text(20));
        e.bird_status = building.add_text(rows.text(21));
    }
    flush();
    return clutches;
}

}  // namespace

// Uses the joined FROM because the columns include the birds' names and rings, and a typed query
// searches the names.
std::vector<ClutchListRow> ClutchRepository::search_list(std::int64_t collection_id, const std::string& query,
                                                         std::optional<std::int64_t> pair_id) const {
    return read_list_rows(db_, LIST_COLUMNS, CLUTCH_FROM, ClutchFilter(query, pair_id), collection_id);
}

// Shares the reader with search_list. The empty query is required here: a text filter would refer
// to the birds' aliases, which this FROM does not define.
std::vector<ClutchListRow> ClutchRepository::list_figure_rows(std::int64_t collection_id) const {
    // Nothing of the pair is read, so it is not joined.
    return read_list_rows(db_, FIGURE_COLUMNS, "FROM clutches c ", ClutchFilter("", std::nullopt), collection_id);
}

namespace {

// Fills a field in place, reusing its buffer from the previous row.
void read_text(const SQLite::Statement& st, int i, Text& field) {
    const SQLite::Column c = st.getColumn(i);
    if (c.isNull()) {
        field.reset();
        return;
    }
    if (!field) field.emplace();
    // The bytes are asked after the value, as SQLite wants.
    const auto* data = static_cast<const char*>(c.getBlob());
    const auto size = static_cast<std::size_t>(c.getBytes());
    // SQLite gives a null pointer for a zero-length blob, and that becomes an empty text here,
    // distinct from the NULL case above, which clears the field. Passing the length keeps any zero
    // bytes inside the value.
    field->assign(data ? data : "", data ? size : 0);
}

Int read_int(const SQLite::Statement& st, int i) {
    const SQLite::Column c = st.getColumn(i);
    return c.isNull() ? Int{} : Int{static_cast<std::int64_t>(c.getInt64())};
}

}  // namespace

// Streams the clutches through one reused record, calling visit on the completed one when the next
// begins and once more after the last row. The visitor runs while the statement is still open on
// the caller's connection. An egg's id is selected only to tell whether there is an egg and is not
// copied into the record.
void ClutchRepository::for_each_analysis_clutch(sql::Connection& conn, std::int64_t collection_id,
                                                const std::function<void(const Clutch&)>& visit) const {
    // Walking the clutches backwards by id and each one's eggs by number needs no sort.
    SQLite::Statement st(conn,
                         "SELECT c.id, c.pair_id, c.lay_date, c.is_closed, m.name, f.name, e.id, e.egg_no, "
                         "e.lay_date, e.expected_hatch_date, e.hatch_date, e.ring_number, e.egg_status, "
                         "e.bird_status " + CLUTCH_FROM + "LEFT JOIN clutch_eggs e ON e.clutch_id = c.id AND " +
                             sql::live("e") + " WHERE " + sql::live("c") +
                             " AND c.collection_id = ?1 ORDER BY c.id DESC, e.egg_no");
    bind_id(st, 1, collection_id);
    Clutch clutch;
    // Number of eggs read for the current clutch. The vector may be longer, since it still holds
    // the previous clutch's eggs for reuse.
    std::size_t eggs = 0;
    bool started = false;
    const auto flush = [&] {
        if (!started) return;
        // Cuts off eggs left from a larger clutch. If clutch 9 had five eggs and clutch 7 has two,
        // the vector still has five entries with the first two overwritten, and this removes the
        // other three before the visit. A clutch without live eggs is cut to none.
        clutch.eggs.resize(eggs);
        visit(clutch);
    };
    while (st.executeStep()) {
        const Int id = read_int(st, 0);
        if (!started || id != clutch.id) {
            flush();
            started = true;
            // Restarts filling from the first slot without emptying the vector, so the egg objects
            // and their text buffers are used again.
            eggs = 0;
            clutch.id = id;
            clutch.pair_id = read_int(st, 1);
            read_text(st, 2, clutch.lay_date);
            clutch.is_closed = read_int(st, 3);
            read_text(st, 4, clutch.male_name);
            read_text(st, 5, clutch.female_name);
        }
        if (st.getColumn(6).isNull()) continue;  // a clutch without live eggs
        // Grows the vector only when the slots kept from the previous clutch have run out.
        if (eggs == clutch.eggs.size()) clutch.eggs.emplace_back();
        ClutchEgg& egg = clutch.eggs[eggs++];
        egg.clutch_id = id;
        const SQLite::Column number = st.getColumn(7);
        // The slot may hold an earlier egg, so a NULL number has to be set back to the default
        // explicitly; skipping the assignment, as search does with a fresh egg, would keep the old
        // number.
        egg.egg_no = number.isNull() ? ClutchEgg{}.egg_no : number.getInt64();
        read_text(st, 8, egg.lay_date);
        read_text(st, 9, egg.expected_hatch_date);
        read_text(st, 10, egg.hatch_date);
        read_text(st, 11, egg.ring_number);
        read_text(st, 12, egg.egg_status);
        read_text(st, 13, egg.bird_status);
    }
    // The last clutch has no following row to trigger its visit.
    flush();
}

std::vector<std::int64_t> ClutchRepository::list_open_clutch_ids(std::int64_t pair_id) const {
    auto conn = db_.connect();
    return list_open_clutch_ids(conn, pair_id);
}

// A clutch whose closed flag is NULL counts as open: COALESCE turns it into 0, whereas NULL <> 1
// would be NULL and leave the row out. Neither the pair nor its birds are joined, so the result
// does not depend on their rows.
std::vector<std::int64_t> ClutchRepository::list_open_clutch_ids(sql::Connection& conn, std::int64_t pair_id) const {
    SQLite::Statement st(conn, "SELECT c.id FROM clutches c WHERE c.pair_id = ? AND " + sql::live("c") +
                                   " AND COALESCE(c.is_closed, 0) <> 1 ORDER BY c.id DESC");
    st.bind(1, static_cast<std::int64_t>(pair_id));
    std::vector<std::int64_t> ids;
    while (st.executeStep()) ids.push_back(st.getColumn(0).getInt64());
    return ids;
}

}  // namespace tavrelin
