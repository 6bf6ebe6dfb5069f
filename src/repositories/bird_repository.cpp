/*
 * Reads and writes birds, their parents, partners and birth records in SQLite. Most writes come as
 * a pair: one overload opens a transaction, the other works on the caller's connection so that it
 * can join a larger one. Reads generally leave out deleted rows through sql::live. Lists of a
 * whole species go through RawRows by column position, and whether a bird is archived is decided
 * in C++ from its status. BirdLinks is a snapshot made by list_links that answers for many birds,
 * without further queries, whether they have parents or a birth record.
 */
#include "repositories/bird_repository.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/clock.h"
#include "core/uuid.h"
#include "repositories/sync_delete_helper.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {

// The order here gives the positions used by at(), and read_bird reads each of the 29 names. A new
// column needs the array's size, read_bird and, if it is written, bind_business_fields with both
// statements changed together.
constexpr std::array<const char*, 29> BIRD_COLUMNS = {
    "id",         "uuid",           "collection_id", "name",         "ring_number",     "species",
    "mutation_visual", "mutation_genetic", "sex",    "birth_date",   "status",          "origin",
    "purchase_price",  "purchase_date",    "sale_price", "sale_date", "notes",          "cage_no",
    "cites_name", "averbamento_ano", "photo_original", "photo_thumb", "created_at",     "updated_at",
    "sync_id",    "user_id",        "deleted_at",    "last_synced_at", "sync_status"};

// "b.id AS id, b.uuid AS uuid, ..." so rows read by name whatever the column positions.
std::string bird_columns(const std::string& alias) {
    std::string out;
    for (const char* c : BIRD_COLUMNS) {
        // The output is empty only before the first column, so the comma goes between names and
        // not in front.
        if (!out.empty()) out += ", ";
        out += alias + "." + c + " AS " + c;
    }
    return out;
}

const std::string& bird_select() {
    // Built once and then shared. The alias is fixed as b, so the conditions added by callers must
    // use b too.
    static const std::string s = "SELECT " + bird_columns("b") + " FROM birds b";
    return s;
}

// Status words that put a bird in the archive, tested once per row on the
// status read back: letters A to Z are folded, as SQLite's LOWER would, and
// every word is plain ASCII.
bool archived_status(std::string_view status) {
    // The words are stems found anywhere in the status: "Vendido" becomes "vendido", contains
    // "vend" and is archived. An empty or unknown status matches none and counts as active.
    std::string lowered(status);
    for (auto& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* word : {"vend", "sold", "falec", "morr", "dead", "transfer"})
        if (lowered.find(word) != std::string::npos) return true;
    return false;
}

// The species' rows, counted on its index alone, bound a list of its birds: one
// allocation and no moves, where growing would copy a whole species' rows several times.
template <class Row>
void reserve_species_rows(sql::Connection& conn, std::int64_t collection_id, std::vector<Row>& out) {
    // Deleted and archived birds are counted as well, so the number is an upper limit. It only
    // sets the room reserved; a different count would not change the result.
    sql::RawRows count(conn, "SELECT COUNT(*) FROM birds WHERE collection_id = ?1");
    count.bind(1, collection_id);
    if (count.next()) out.reserve(static_cast<std::size_t>(count.integer(0)));
}

// A short list (a search, the archive, one sex) gives the unused room back.
template <class Row>
void give_back_room(std::vector<Row>& out) {
    // With room for 1000, a list of 499 is shrunk and one of 500 is left alone, since shrinking
    // copies the rows that stay.
    if (out.size() < out.capacity() / 2) out.shrink_to_fit();
}

// The position of a column of bird_select, known when compiling.
consteval int at(std::string_view column) {
    // at("id") is 0 and at("status") is 10. A name that is not in the array reaches the throw,
    // which is not allowed in a constant expression, so a misspelt column stops the build.
    for (std::size_t i = 0; i < BIRD_COLUMNS.size(); ++i)
        if (BIRD_COLUMNS[i] == column) return static_cast<int>(i);
    throw "not a bird column";
}

// A row of bird_select read by position into a bird as Bird::from_statement reads it by name:
// for the lists of a whole species, where looking columns up would cost more than the values.
void read_bird(const sql::RawRows& row, Bird& b) {
    // NULL clears the field and an empty text sets it to an empty string, so the two stay distinct
    // in the Bird.
    const auto text = [&row](int i, Text& field) {
        if (row.is_null(i)) field.reset();
        else field.emplace(row.text(i));
    };
    // Id{} holds no value, which keeps a NULL id apart from an id of 0.
    const auto id = [&row](int i, Id& field) { field = row.is_null(i) ? Id{} : Id{row.integer(i)}; };
    id(at("id"), b.id);
    text(at("uuid"), b.uuid);
    id(at("collection_id"), b.collection_id);
    text(at("name"), b.name);
    text(at("ring_number"), b.ring_number);
    text(at("species"), b.species);
    text(at("mutation_visual"), b.mutation_visual);
    text(at("mutation_genetic"), b.mutation_genetic);
    text(at("sex"), b.sex);
    text(at("birth_date"), b.birth_date);
    text(at("status"), b.status);
    text(at("origin"), b.origin);
    b.purchase_price = row.real(at("purchase_price"));
    text(at("purchase_date"), b.purchase_date);
    b.sale_price = row.real(at("sale_price"));
    text(at("sale_date"), b.sale_date);
    text(at("notes"), b.notes);
    text(at("cage_no"), b.cage_no);
    text(at("cites_name"), b.cites_name);
    text(at("averbamento_ano"), b.averbamento_ano);
    text(at("photo_original"), b.photo_original);
    text(at("photo_thumb"), b.photo_thumb);
    text(at("created_at"), b.created_at);
    text(at("updated_at"), b.updated_at);
    text(at("sync_id"), b.sync_id);
    text(at("user_id"), b.user_id);
    text(at("deleted_at"), b.deleted_at);
    text(at("last_synced_at"), b.last_synced_at);
    text(at("sync_status"), b.sync_status);
}

// The birds of bird_select's rows whose status is archived or not: the archive
// test runs once per row here rather than six times in the statement.
std::vector<Bird> read_stock(sql::Connection& conn, std::int64_t collection_id, sql::RawRows& rows, bool archived) {
    // The rows must come from bird_select, already have their parameters bound and not yet be
    // stepped. Their order is kept in the result.
    std::vector<Bird> out;
    reserve_species_rows(conn, collection_id, out);
    while (rows.next()) {
        // Tested on the status alone before the other columns are read, so a bird for the other
        // list costs one column and no Bird.
        if (archived_status(rows.text(at("status"))) != archived) continue;
        read_bird(rows, out.emplace_back());
    }
    give_back_room(out);
    return out;
}

std::vector<Row> read_rows(SQLite::Statement& st) {
    std::vector<Row> out;
    while (st.executeStep()) out.push_back(Row::from_statement(st));
    return out;
}

void bind_id(SQLite::Statement& st, int index, std::int64_t id) { st.bind(index, static_cast<std::int64_t>(id)); }

// Binds the business columns in the order of the insert and update statements.
int bind_business_fields(SQLite::Statement& st, const Bird& b) {
    // Fills the 21 placeholders that the insert and the update share and returns the next free
    // position, 22. A field added here must be added at the same place in both statements, or the
    // later values land in the wrong columns.
    int i = 1;
    sql::bind(st, i++, b.collection_id);
    sql::bind(st, i++, b.name);
    sql::bind_text_or_null(st, i++, b.ring_number);
    sql::bind(st, i++, b.species);
    sql::bind(st, i++, b.mutation_visual);
    sql::bind(st, i++, b.mutation_genetic);
    sql::bind(st, i++, b.sex);
    sql::bind_text_or_null(st, i++, b.birth_date);
    sql::bind(st, i++, b.status);
    sql::bind(st, i++, b.origin);
    sql::bind(st, i++, b.purchase_price);
    sql::bind_text_or_null(st, i++, b.purchase_date);
    sql::bind(st, i++, b.sale_price);
    sql::bind_text_or_null(st, i++, b.sale_date);
    sql::bind(st, i++, b.notes);
    sql::bind_text_or_null(st, i++, b.cage_no);
    sql::bind(st, i++, b.cites_name);
    sql::bind(st, i++, b.averbamento_ano);
    sql::bind(st, i++, b.photo_original);
    sql::bind(st, i++, b.photo_thumb);
    // Stamped here rather than taken from the Bird, so an updated_at set by the caller has no
    // effect.
    st.bind(i++, clock().now_local());
    return i;
}

// The pairs of the species holding bird ?1 (species ?2) whose two birds are
// live, with the other bird as partner. One branch per side, so each uses its
// own index on the pair's birds.
std::string partner_pairs_cte() {
    // The placeholders are numbered because they repeat, and users of this text must bind the bird
    // at 1 and the species at 2. "male_bird_id <> ?1" in the second branch keeps a pair with the
    // same bird on both sides from appearing twice, which UNION ALL would allow. The join drops
    // pairs whose other bird is deleted, and the EXISTS empties the result when the bird itself
    // is.
    return "partner_pairs AS ("
           " SELECT x.id AS id, x.start_date AS start_date, x.end_date AS end_date, x.is_active AS is_active,"
           " o.id AS partner_id, o.name AS partner_name, o.ring_number AS partner_ring, o.sex AS partner_sex"
           " FROM (SELECT id, start_date, end_date, is_active, female_bird_id AS partner_id FROM pairs"
           " WHERE male_bird_id = ?1 AND collection_id = ?2 AND " + sql::live() +
           " UNION ALL"
           " SELECT id, start_date, end_date, is_active, male_bird_id AS partner_id FROM pairs"
           " WHERE female_bird_id = ?1 AND male_bird_id <> ?1 AND collection_id = ?2 AND " + sql::live() + ") x"
           " JOIN birds o ON o.id = x.partner_id AND " + sql::live("o") +
           " WHERE EXISTS (SELECT 1 FROM birds me WHERE me.id = ?1 AND " + sql::live("me") + "))";
}

// Active pairs come first, then pairs with a start date before those without, the latest date
// first and the highest id on a tie. An active pair without a date thus still precedes an ended
// one from 2023. Dates are compared as text. The query must name partner_pairs pp.
const char* PARTNER_ORDER =
    " ORDER BY CASE WHEN pp.is_active = 1 THEN 0 ELSE 1 END,"
    " CASE WHEN COALESCE(pp.start_date, '') = '' THEN 1 ELSE 0 END, pp.start_date DESC, pp.id DESC";

}  // namespace

BirdRepository::BirdRepository(DatabaseManager db) : db_(std::move(db)) {}

// ---- writes -----------------------------------------------------------------

Bird BirdRepository::create(const Bird& bird) const {
    // One transaction covers the insert and the read that follows it, so the bird returned is the
    // one stored.
    return db_.transaction([&](sql::Connection& conn) { return create(conn, bird); });
}

Bird BirdRepository::create(sql::Connection& conn, const Bird& bird) const {
    SQLite::Statement st(conn,
                         "INSERT INTO birds (collection_id, name, ring_number, species, mutation_visual,"
                         " mutation_genetic, sex, birth_date, status, origin, purchase_price, purchase_date,"
                         " sale_price, sale_date, notes, cage_no, cites_name, averbamento_ano, photo_original,"
                         " photo_thumb, updated_at, uuid, sync_id)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Continues at 22 with the uuid and 23 with the sync id, the last two placeholders of the
    // statement.
    int i = bind_business_fields(st, bird);
    // The trimmed text is used for the test alone: a uuid of spaces is replaced by a new one,
    // while any other is stored exactly as given.
    const bool has_uuid = bird.uuid && !text::trim(*bird.uuid).empty();
    st.bind(i++, has_uuid ? *bird.uuid : new_uuid_v4());
    // A sync id from the start makes a delete a tombstone whether or not the
    // program was restarted since the create.
    st.bind(i++, new_uuid_v4());
    st.exec();
    // Read back on the same connection, straight after the insert, because a later insert would
    // change the last row id. The bird returned carries its new id and the columns as the database
    // holds them.
    return *get_by_id(conn, conn.getLastInsertRowid());
}

std::optional<Bird> BirdRepository::update(const Bird& bird) const {
    return db_.transaction([&](sql::Connection& conn) { return update(conn, bird); });
}

std::optional<Bird> BirdRepository::update(sql::Connection& conn, const Bird& bird) const {
    // A bird that was never stored has no row to change; it gives the same empty result as a
    // missing or deleted one.
    if (!bird.id) return std::nullopt;
    // Live rows only: rewriting a tombstone would put a ring back on it.
    SQLite::Statement st(conn,
                         "UPDATE birds SET collection_id = ?, name = ?, ring_number = ?, species = ?,"
                         " mutation_visual = ?, mutation_genetic = ?, sex = ?, birth_date = ?, status = ?,"
                         " origin = ?, purchase_price = ?, purchase_date = ?, sale_price = ?, sale_date = ?,"
                         " notes = ?, cage_no = ?, cites_name = ?, averbamento_ano = ?, photo_original = ?,"
                         " photo_thumb = ?, updated_at = ?, sync_status = 'pending'"
                         " WHERE id = ? AND " + sql::live());
    // The whole record is rewritten, so the caller must pass a complete bird: a field left empty
    // replaces the stored value. The uuid, sync id, user id and created_at are not in the
    // statement and keep their values.
    const int i = bind_business_fields(st, bird);
    bind_id(st, i, *bird.id);
    // No row changed means that the id is unknown or the bird is deleted.
    if (st.exec() == 0) return std::nullopt;
    return get_by_id(conn, *bird.id);
}

void BirdRepository::delete_(std::int64_t bird_id) const {
    db_.transaction([&](sql::Connection& conn) { delete_(conn, bird_id); });
}

void BirdRepository::delete_(sql::Connection& conn, std::int64_t bird_id) const {
    // Whether the row is marked or removed is decided in the shared helper, not here.
    mark_deleted_or_hard_delete(conn, "birds", bird_id);
}

void BirdRepository::set_parents(std::int64_t bird_id, Id father_bird_id, Id mother_bird_id) const {
    // The update and the possible insert belong to one transaction, so no other writer can add the
    // bird's row between them.
    db_.transaction([&](sql::Connection& conn) { set_parents(conn, bird_id, father_bird_id, mother_bird_id); });
}

void BirdRepository::set_parents(sql::Connection& conn, std::int64_t bird_id, Id father_bird_id,
                                 Id mother_bird_id) const {
    // Tries the update first and inserts when no row matched. SQLite counts a matched row even if
    // its values stay the same, so storing the same parents again does not lead to an insert. The
    // parents are stored as given; is_self_or_descendant can tell beforehand whether one would
    // close a loop.
    SQLite::Statement upd(conn,
                          "UPDATE bird_parents SET father_bird_id = ?, mother_bird_id = ? WHERE bird_id = ?");
    sql::bind(upd, 1, father_bird_id);
    sql::bind(upd, 2, mother_bird_id);
    bind_id(upd, 3, bird_id);
    if (upd.exec() > 0) return;
    SQLite::Statement ins(conn,
                          "INSERT INTO bird_parents (bird_id, father_bird_id, mother_bird_id) VALUES (?, ?, ?)");
    bind_id(ins, 1, bird_id);
    sql::bind(ins, 2, father_bird_id);
    sql::bind(ins, 3, mother_bird_id);
    ins.exec();
}

bool BirdRepository::is_self_or_descendant(sql::Connection& conn, std::int64_t bird_id,
                                           std::int64_t other_id) const {
    // Answers without a query, and covers the case of a bird named as its own parent.
    if (bird_id == other_id) return true;
    // UNION, not UNION ALL: a loop already in the file still ends the walk.
    SQLite::Statement st(conn,
                         "WITH RECURSIVE d(id) AS (SELECT ?1 UNION"
                         " SELECT bp.bird_id FROM d JOIN bird_parents bp"
                         " ON bp.father_bird_id = d.id OR bp.mother_bird_id = d.id)"
                         " SELECT 1 FROM d WHERE id = ?2 LIMIT 1");
    // The walk goes from parents down to children. If bird 1 is the father of 2 and 2 the mother
    // of 3, then (1, 3) is true and (3, 1) false. To test a new parent, pass the child as bird_id
    // and the parent as other_id: true means that the link would close a loop. Links of deleted
    // birds count too, since the walk reads bird_parents alone.
    bind_id(st, 1, bird_id);
    bind_id(st, 2, other_id);
    return st.executeStep();
}

// ---- single birds -------------------------------------------------------------

std::optional<Bird> BirdRepository::get_by_id(std::int64_t bird_id) const {
    auto conn = db_.connect();
    return get_by_id(conn, bird_id);
}

std::optional<Bird> BirdRepository::get_by_id(sql::Connection& conn, std::int64_t bird_id) const {
    SQLite::Statement st(conn, bird_select() + " WHERE b.id = ? AND " + sql::live("b"));
    bind_id(st, 1, bird_id);
    // A deleted bird and an unknown id look the same to the caller.
    if (!st.executeStep()) return std::nullopt;
    return Bird::from_statement(st);
}

std::optional<Bird> BirdRepository::find_by_ring_exact(std::int64_t collection_id, const std::string& ring_number,
                                                       Id exclude_id) const {
    const std::string ring = text::trim(ring_number);
    // Returns before connecting, since birds without a ring must not match each other as
    // duplicates.
    if (ring.empty()) return std::nullopt;
    auto conn = db_.connect();
    return find_by_ring_exact(conn, collection_id, ring, exclude_id);
}

std::optional<Bird> BirdRepository::find_by_ring_exact(sql::Connection& conn, std::int64_t collection_id,
                                                       const std::string& ring_number, Id exclude_id) const {
    // Trimmed again because callers with their own connection come here directly.
    const std::string ring = text::trim(ring_number);
    if (ring.empty()) return std::nullopt;
    // Any status: a sold or dead bird still holds its ring.
    SQLite::Statement st(conn, bird_select() +
                                   " WHERE b.collection_id = ?1 AND " + sql::live("b") +
                                   " AND LOWER(COALESCE(b.ring_number, '')) = LOWER(?2)"
                                   " AND (?3 IS NULL OR b.id <> ?3) ORDER BY b.id LIMIT 1");
    bind_id(st, 1, collection_id);
    st.bind(2, ring);
    // Passing the id of the bird being edited keeps it from clashing with itself; without a value
    // the condition lets each bird through. If several birds match, the one with the lowest id is
    // returned.
    sql::bind(st, 3, exclude_id);
    if (!st.executeStep()) return std::nullopt;
    return Bird::from_statement(st);
}

std::vector<std::string> BirdRepository::list_live_rings(std::int64_t collection_id) const {
    auto conn = db_.connect();
    return list_live_rings(conn, collection_id);
}

std::vector<std::string> BirdRepository::list_live_rings(sql::Connection& conn, std::int64_t collection_id) const {
    // Archived birds are included, as in find_by_ring_exact. The blank test trims, but the rings
    // come back as stored, in no set order and with duplicates kept.
    SQLite::Statement st(conn, "SELECT b.ring_number FROM birds b WHERE b.collection_id = ?1 AND " + sql::live("b") +
                                   " AND TRIM(COALESCE(b.ring_number, '')) <> ''");
    bind_id(st, 1, collection_id);
    std::vector<std::string> rings;
    while (st.executeStep()) rings.push_back(st.getColumn(0).getString());
    return rings;
}

// ---- lists --------------------------------------------------------------------

namespace {

// The species' live birds, filtered by the typed text (?2) when there is one, newest
// first; which of them are archived is told by their status, read back.
std::string stock_where(const std::string& q) {
    // The text search is added only when q is not empty, and with it the placeholder ?2, so
    // callers bind 2 under the same test. LIKE finds the text anywhere in a field and ignores the
    // case of ASCII letters: "az" finds "Azul". The select in front must name the birds table b.
    std::string text = " WHERE b.collection_id = ?1 AND " + sql::live("b");
    if (!q.empty())
        text +=
            " AND (COALESCE(b.name, '') LIKE '%' || ?2 || '%' OR COALESCE(b.ring_number, '') LIKE '%' || ?2 || '%'"
            " OR COALESCE(b.species, '') LIKE '%' || ?2 || '%'"
            " OR COALESCE(b.mutation_visual, '') LIKE '%' || ?2 || '%'"
            " OR COALESCE(b.cites_name, '') LIKE '%' || ?2 || '%')";
    return text + " ORDER BY b.id DESC";
}

}  // namespace

std::vector<Bird> BirdRepository::search_stock(std::int64_t collection_id, const std::string& query,
                                               bool archived) const {
    // The same trimmed text builds the statement and decides the binding, so the two cannot
    // disagree; a query of spaces lists the whole species.
    const std::string q = text::trim(query);
    auto conn = db_.connect();
    sql::RawRows rows(conn, bird_select() + stock_where(q));
    rows.bind(1, collection_id);
    if (!q.empty()) rows.bind(2, q);
    return read_stock(conn, collection_id, rows, archived);
}

void BirdRepository::read_stock_rows(std::int64_t collection_id, const std::string& query,
                                     std::vector<BirdListRow>* active, std::vector<BirdListRow>* archived) const {
    // Either list may be null when it is not wanted, but not both, because the reserve below uses
    // archived whenever active is null. One pass over the rows fills the two lists, and each keeps
    // the newest-first order.
    const std::string q = text::trim(query);
    auto conn = db_.connect();
    sql::RawRows rows(conn,
                      "SELECT b.status, b.id, b.name, b.ring_number, b.species, b.mutation_visual, b.sex,"
                      " b.birth_date, b.cage_no, b.origin, b.purchase_price, b.sale_price FROM birds b" +
                          stock_where(q));
    rows.bind(1, collection_id);
    if (!q.empty()) rows.bind(2, q);
    // Room for the whole species in the list that holds most of it.
    reserve_species_rows(conn, collection_id, active ? *active : *archived);
    while (rows.next()) {
        const std::string_view status = rows.text(0);
        // The status stands first in the select so that this choice comes before the other
        // columns. A row for a list that was not asked for is skipped without building anything.
        std::vector<BirdListRow>* out = archived_status(status) ? archived : active;
        if (!out) continue;
        BirdListRow& r = out->emplace_back();
        r.status = status;
        // The numbers follow the select list above, not BIRD_COLUMNS, so moving or adding a column
        // there means renumbering here.
        r.id = rows.integer(1);
        r.name = rows.text(2);
        r.ring_number = rows.text(3);
        r.species = rows.text(4);
        r.mutation_visual = rows.text(5);
        r.sex = rows.text(6);
        r.birth_date = rows.text(7);
        r.cage_no = rows.text(8);
        r.origin = rows.text(9);
        r.purchase_price = rows.real(10);
        r.sale_price = rows.real(11);
    }
    // Done for both lists, since a text filter can leave either with far fewer rows than were
    // reserved.
    if (active) give_back_room(*active);
    if (archived) give_back_room(*archived);
}

std::vector<BirdListRow> BirdRepository::search_stock_rows(std::int64_t collection_id, const std::string& query,
                                                           bool archived) const {
    std::vector<BirdListRow> out;
    // Passes null for the other list, so birds of the other kind are read no further than their
    // status.
    read_stock_rows(collection_id, query, archived ? nullptr : &out, archived ? &out : nullptr);
    return out;
}

BirdRepository::StockRows BirdRepository::search_stock_rows_both(std::int64_t collection_id,
                                                                 const std::string& query) const {
    StockRows rows;
    // Both lists come from a single statement, so a bird appears in one of them and not in both,
    // even if its status changes meanwhile.
    read_stock_rows(collection_id, query, &rows.active, &rows.archived);
    return rows;
}

std::vector<BirdListRow> BirdRepository::search_active_rows(std::int64_t collection_id,
                                                            const std::string& query) const {
    return search_stock_rows(collection_id, query, false);
}

std::vector<BirdListRow> BirdRepository::search_archived_rows(std::int64_t collection_id,
                                                              const std::string& query) const {
    return search_stock_rows(collection_id, query, true);
}

std::vector<Bird> BirdRepository::search_active(std::int64_t collection_id, const std::string& query) const {
    return search_stock(collection_id, query, false);
}

std::vector<BirdRepository::BirdBrief> BirdRepository::list_live_brief(sql::Connection& conn,
                                                                       std::int64_t collection_id) const {
    // Archived birds are kept and flagged in the last field instead of being left out, so one read
    // serves callers that need either kind.
    SQLite::Statement st(conn, "SELECT b.id, b.name, b.ring_number, b.sex, b.status FROM birds b"
                               " WHERE b.collection_id = ?1 AND " + sql::live("b") + " ORDER BY b.id DESC");
    bind_id(st, 1, collection_id);
    std::vector<BirdBrief> out;
    const auto text = [&st](int i) {
        const SQLite::Column c = st.getColumn(i);
        // A NULL becomes an empty string, so a missing name, ring or sex looks the same as a blank
        // one. A missing status therefore counts as not archived.
        return c.isNull() ? std::string() : c.getString();
    };
    while (st.executeStep())
        out.push_back({st.getColumn(0).getInt64(), text(1), text(2), text(3), archived_status(text(4))});
    return out;
}

std::vector<Bird> BirdRepository::search(std::int64_t collection_id, const std::string& query) const {
    // Gives the same list as search_active, without the archived birds.
    return search_stock(collection_id, query, false);
}

std::vector<Bird> BirdRepository::search_archived(std::int64_t collection_id, const std::string& query) const {
    return search_stock(collection_id, query, true);
}

std::vector<Bird> BirdRepository::list_by_sex(std::int64_t collection_id, const std::string& sex) const {
    auto conn = db_.connect();
    // The order is by name, with the id settling equal names so that the list does not change
    // between calls.
    sql::RawRows rows(conn, bird_select() + " WHERE b.collection_id = ? AND " + sql::live("b") +
                                " AND b.sex = ? ORDER BY b.name, b.id");
    rows.bind(1, collection_id);
    rows.bind(2, sex);
    // The statement does not look at the status; passing false here leaves out the sold, dead and
    // transferred birds.
    return read_stock(conn, collection_id, rows, false);
}

// ---- relatives ----------------------------------------------------------------

std::optional<Row> BirdRepository::get_parents(std::int64_t bird_id) const {
    auto conn = db_.connect();
    // The live test stands in the join and not in the WHERE, so a deleted parent still gives a
    // row, with its id but no name or ring. In this statement f is the father and m the mother;
    // get_birth_record uses the letters the other way round.
    SQLite::Statement st(conn,
                         "SELECT bp.id AS id, bp.bird_id AS bird_id, bp.father_bird_id AS father_bird_id,"
                         " bp.mother_bird_id AS mother_bird_id, bp.created_at AS created_at,"
                         " f.name AS father_name, f.ring_number AS father_ring,"
                         " m.name AS mother_name, m.ring_number AS mother_ring"
                         " FROM bird_parents bp"
                         " LEFT JOIN birds f ON f.id = bp.father_bird_id AND " + sql::live("f") +
                         " LEFT JOIN birds m ON m.id = bp.mother_bird_id AND " + sql::live("m") +
                         " WHERE bp.bird_id = ?");
    bind_id(st, 1, bird_id);
    // No row means that parents were never stored. A row can also exist with both ids empty, so
    // callers must look at the ids as well.
    if (!st.executeStep()) return std::nullopt;
    return Row::from_statement(st);
}

std::vector<Row> BirdRepository::get_children(std::int64_t bird_id, std::int64_t collection_id) const {
    auto conn = db_.connect();
    // One list holds the children from either side, and both parent ids come along so the caller
    // can tell which side the bird is on. Archived children are included. A child without a birth
    // date sorts first, because the empty text comes before any date, and the id settles ties.
    SQLite::Statement st(conn, "SELECT " + bird_columns("b") +
                                   ", bp.father_bird_id AS father_bird_id, bp.mother_bird_id AS mother_bird_id"
                                   " FROM bird_parents bp JOIN birds b ON b.id = bp.bird_id"
                                   // "+" keeps the planner on the parent indexes instead of walking the species.
                                   " WHERE (bp.father_bird_id = ?1 OR bp.mother_bird_id = ?1)"
                                   " AND +b.collection_id = ?2 AND " + sql::live("b") +
                                   " ORDER BY COALESCE(b.birth_date, ''), b.id");
    bind_id(st, 1, bird_id);
    bind_id(st, 2, collection_id);
    return read_rows(st);
}

std::vector<Row> BirdRepository::get_siblings(std::int64_t bird_id, std::int64_t collection_id) const {
    auto conn = db_.connect();
    // IS: a missing parent matches only a missing parent on the same side.
    SQLite::Statement st(conn, "SELECT " + bird_columns("b") +
                                   ", bp.father_bird_id AS father_bird_id, bp.mother_bird_id AS mother_bird_id"
                                   " FROM bird_parents me"
                                   " JOIN bird_parents bp ON bp.father_bird_id IS me.father_bird_id"
                                   " AND bp.mother_bird_id IS me.mother_bird_id AND bp.bird_id <> me.bird_id"
                                   " JOIN birds b ON b.id = bp.bird_id"
                                   " WHERE me.bird_id = ?1 AND b.collection_id = ?2 AND " + sql::live("b") +
                                   " ORDER BY COALESCE(b.birth_date, ''), b.id");
    bind_id(st, 1, bird_id);
    bind_id(st, 2, collection_id);
    return read_rows(st);
}

std::vector<Row> BirdRepository::get_partners(std::int64_t bird_id, std::int64_t collection_id) const {
    auto conn = db_.connect();
    // Gives one row per pair, not per partner, so a bird paired twice with the same partner
    // appears twice. An unknown or deleted bird gives an empty list.
    SQLite::Statement st(conn, "WITH " + partner_pairs_cte() +
                                   " SELECT pp.id AS id, pp.start_date AS start_date, pp.end_date AS end_date,"
                                   " pp.is_active AS is_active, pp.partner_id AS partner_id,"
                                   " pp.partner_name AS partner_name, pp.partner_ring AS partner_ring,"
                                   " pp.partner_sex AS partner_sex FROM partner_pairs pp" +
                                   PARTNER_ORDER);
    bind_id(st, 1, bird_id);
    bind_id(st, 2, collection_id);
    return read_rows(st);
}

std::optional<Row> BirdRepository::get_current_partner(std::int64_t bird_id, std::int64_t collection_id) const {
    // Relies on the order of get_partners: active pairs first, then the latest start date.
    const auto partners = get_partners(bird_id, collection_id);
    for (const auto& p : partners)
        if (p.integer("is_active") == 1) return p;
    // Without an active pair the most recent ended one is returned, so a result does not mean that
    // the pair still exists; is_active in the row tells. Nothing is returned only when the bird
    // has no pairs.
    if (partners.empty()) return std::nullopt;
    return partners.front();
}

std::vector<Row> BirdRepository::get_reproduction_history(std::int64_t bird_id, std::int64_t collection_id) const {
    // A pair with clutch A of three eggs, two holding data and one of those hatched, and clutch B
    // without eggs gives four event rows. They fold to clutches_total 2, because the clutch ids
    // are counted distinct, eggs_total 2 and born_total 1. A pair without clutches gives one row
    // of NULLs, which COUNT skips and COALESCE turns into 0.
    auto conn = db_.connect();
    // One row per egg, per clutch without live eggs and per pair without live
    // clutches, then folded per pair.
    SQLite::Statement st(
        conn,
        "WITH " + partner_pairs_cte() +
            ", events AS ("
            " SELECT c.pair_id AS pair_id, c.id AS clutch_id, c.lay_date AS lay_date, e.hatch_date AS hatch_date,"
            " CASE WHEN COALESCE(e.lay_date, '') <> '' OR COALESCE(e.incubation_start, '') <> ''"
            " OR COALESCE(e.expected_hatch_date, '') <> '' OR COALESCE(e.hatch_date, '') <> ''"
            " OR COALESCE(e.ring_number, '') <> '' OR COALESCE(e.egg_status, '') <> ''"
            " OR COALESCE(e.bird_status, '') <> '' THEN 1 ELSE 0 END AS holds_data,"
            " CASE WHEN COALESCE(e.hatch_date, '') <> ''"
            " OR LOWER(COALESCE(e.bird_status, '')) IN ('nasceu', 'retido', 'vendido') THEN 1 ELSE 0 END AS born"
            " FROM clutches c"
            " LEFT JOIN clutch_eggs e ON e.clutch_id = c.id AND " + sql::live("e") +
            " WHERE c.pair_id IN (SELECT id FROM partner_pairs) AND " + sql::live("c") + ")"
            " SELECT pp.id AS pair_id, pp.start_date AS start_date, pp.end_date AS end_date,"
            " pp.is_active AS is_active, pp.partner_name AS partner_name, pp.partner_ring AS partner_ring,"
            " COUNT(DISTINCT ev.clutch_id) AS clutches_total, COALESCE(SUM(ev.holds_data), 0) AS eggs_total,"
            " COALESCE(SUM(ev.born), 0) AS born_total,"
            " MAX(COALESCE(ev.hatch_date, ev.lay_date, pp.start_date, '')) AS last_event_date"
            " FROM partner_pairs pp LEFT JOIN events ev ON ev.pair_id = pp.id"
            " GROUP BY pp.id" +
            PARTNER_ORDER);
    // An egg row with no date, ring or status is not counted as an egg. An egg counts as born with
    // a hatch date or with one of the three listed bird statuses. The last event takes the hatch
    // date of each row, else the clutch's lay date, else the pair's start, and keeps the greatest
    // as text.
    bind_id(st, 1, bird_id);
    bind_id(st, 2, collection_id);
    return read_rows(st);
}

std::optional<Row> BirdRepository::get_birth_record(std::int64_t bird_id) const {
    auto conn = db_.connect();
    // Birds and eggs are linked by ring number alone, so the lookup has two steps: read the bird's
    // ring, then find the egg that carries it.
    std::string ring;
    {
        SQLite::Statement st(conn, "SELECT ring_number FROM birds WHERE id = ? AND " + sql::live());
        bind_id(st, 1, bird_id);
        if (!st.executeStep()) return std::nullopt;
        ring = text::trim(sql::col_text(st, "ring_number").value_or(""));
    }
    // Stops here for a bird without a ring, which would otherwise match an egg whose ring is
    // blank.
    if (ring.empty()) return std::nullopt;
    // The parents come from the egg's pair, not from bird_parents, so the two sources can differ.
    // Their joins do not test for deletion, so a deleted parent still shows its name and ring
    // here, unlike in get_parents. If several eggs carry the ring, the one added last is used.
    SQLite::Statement st(conn,
                         "SELECT e.clutch_id AS clutch_id, e.egg_no AS egg_no, e.ring_number AS ring_number,"
                         " e.hatch_date AS hatch_date, c.lay_date AS lay_date, c.ninhada_no AS ninhada_no,"
                         " c.reg_number AS reg_number, c.pair_id AS pair_id,"
                         " p.male_bird_id AS father_id, m.name AS father_name, m.ring_number AS father_ring,"
                         " p.female_bird_id AS mother_id, f.name AS mother_name, f.ring_number AS mother_ring"
                         " FROM clutch_eggs e"
                         " JOIN clutches c ON c.id = e.clutch_id"
                         " JOIN pairs p ON p.id = c.pair_id"
                         " LEFT JOIN birds m ON m.id = p.male_bird_id"
                         " LEFT JOIN birds f ON f.id = p.female_bird_id"
                         " WHERE LOWER(e.ring_number) = LOWER(?) AND " + sql::live("e") + " AND " + sql::live("c") +
                         " AND " + sql::live("p") + " ORDER BY e.id DESC LIMIT 1");
    st.bind(1, ring);
    if (!st.executeStep()) return std::nullopt;
    return Row::from_statement(st);
}

namespace {

// A to Z folded, as SQLite's LOWER folds them.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool BirdRepository::BirdLinks::has_parents(const Bird& bird) const {
    // A bird without an id is not stored yet and has no parents. The binary search needs
    // with_parents_ in ascending order, which list_links provides.
    return bird.id && std::binary_search(with_parents_.begin(), with_parents_.end(), *bird.id);
}

bool BirdRepository::BirdLinks::has_birth_record(const Bird& bird) const {
    // A missing ring becomes an empty one, which has_birth_ring answers with false.
    return has_birth_ring(bird.ring_number.value_or(""));
}

bool BirdRepository::BirdLinks::has_parents(const BirdListRow& row) const {
    return std::binary_search(with_parents_.begin(), with_parents_.end(), row.id);
}

bool BirdRepository::BirdLinks::has_birth_record(const BirdListRow& row) const {
    return has_birth_ring(row.ring_number);
}

void BirdRepository::BirdLinks::mark(std::vector<BirdListRow>& rows) const {
    // From the newest: a search per bird would miss the cache on most of its steps.
    const auto newest = with_parents_.rbegin(), oldest = with_parents_.rend();
    // Meant for rows with the newest id first, where p only moves forward and the whole list costs
    // one walk. With parents stored for 2, 5 and 9 and rows 9, 7, 5: 9 matches at once, 7 moves p
    // from 9 to 5 without a match, and 5 matches there. If 9 then came again, the id just passed
    // would be 9, not below the row's, so p is searched for anew.
    auto p = newest;
    for (BirdListRow& row : rows) {
        // An id above the last one passed (a list in another order) is searched for.
        if (p != newest && *std::prev(p) <= row.id) p = std::lower_bound(newest, oldest, row.id, std::greater<>());
        while (p != oldest && *p > row.id) ++p;
        // Tests for the end first, since a row older than the last stored id leaves p past the
        // list.
        row.has_parents = p != oldest && *p == row.id;
        row.has_birth_record = has_birth_record(row);
    }
}

void BirdRepository::BirdLinks::index_rings() {
    // The size stays a power of two, so "& (size - 1)" works as the remainder, and at least twice
    // the number of rings: 20 rings go from 16 over 32 to 64 slots. At least half the slots thus
    // stay empty, which is what ends the probing here and in has_birth_ring.
    std::size_t size = 16;
    while (size < 2 * ring_ends_.size()) size *= 2;
    slots_.assign(size, 0);
    const std::string_view all(rings_);
    const auto ring = [&](std::uint32_t n) {
        // The rings lie end to end in one string, and each entry of ring_ends_ is where one stops.
        // "ab1" and "c2" are stored as "ab1c2" with ends 3 and 5, so ring 1 runs from 3 to 5.
        const std::uint32_t begin = n == 0 ? 0 : ring_ends_[n - 1];
        return all.substr(begin, ring_ends_[n] - begin);
    };
    for (std::uint32_t n = 0; n < ring_ends_.size(); ++n) {
        const std::string_view r = ring(n);
        // Starts at the slot the hash gives and steps to the next one, wrapping at the end, until
        // it meets an empty slot or the same ring.
        for (std::size_t i = std::hash<std::string_view>{}(r) & (size - 1);; i = (i + 1) & (size - 1)) {
            if (slots_[i] == 0) {
                // Stored as n + 1, because 0 marks an empty slot and the first ring has number 0.
                slots_[i] = n + 1;
                break;
            }
            if (ring(slots_[i] - 1) == r) break;  // the same ring on another egg
        }
    }
}

bool BirdRepository::BirdLinks::has_birth_ring(std::string_view ring_number) const {
    // As get_birth_record: the bird's ring trimmed, then compared folded.
    const std::string_view trimmed = text::trim_view(ring_number);
    // The slots are empty in a BirdLinks that was not filled by list_links; without this test the
    // mask below would wrap and the loop would read outside the vector.
    if (trimmed.empty() || slots_.empty()) return false;
    // Rings of up to 64 bytes are folded on the stack, so marking a long list needs no allocation
    // per bird; longer ones use the string.
    std::array<char, 64> small;
    std::string large;
    char* out = small.data();
    if (trimmed.size() > small.size()) {
        large.resize(trimmed.size());
        out = large.data();
    }
    std::transform(trimmed.begin(), trimmed.end(), out, fold);
    const std::string_view folded(out, trimmed.size());
    const std::string_view all(rings_);
    const std::size_t mask = slots_.size() - 1;
    // The same hash, mask and step as in index_rings, so the search passes the slots in the order
    // in which they were filled.
    for (std::size_t i = std::hash<std::string_view>{}(folded) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        // An empty slot ends the search: had the ring been indexed, it would stand in this slot or
        // an earlier one.
        if (slot == 0) return false;
        // The slot holds the ring's number plus one, so slot 2 means ring 1, which starts at
        // ring_ends_[0] and stops at ring_ends_[1]. Slot 1 is the first ring and starts at 0. The
        // text is compared in full because different rings can share a slot.
        const std::uint32_t begin = slot == 1 ? 0 : ring_ends_[slot - 2];
        if (all.substr(begin, ring_ends_[slot - 1] - begin) == folded) return true;
    }
}

BirdRepository::BirdLinks BirdRepository::list_links() const {
    auto conn = db_.connect();
    // Covers the birds of all species at once, as of this call; parents or eggs stored later need
    // a new BirdLinks.
    BirdLinks links;
    {
        // Rows with neither parent are left out, so has_parents means that at least one is known.
        // The ids alone count, even when the parent bird is deleted.
        sql::RawRows rows(conn, "SELECT bird_id FROM bird_parents"
                                " WHERE father_bird_id IS NOT NULL OR mother_bird_id IS NOT NULL");
        while (rows.next()) links.with_parents_.push_back(rows.integer(0));
        // Both the binary searches and the walk in mark depend on this ascending order.
        std::sort(links.with_parents_.begin(), links.with_parents_.end());
    }
    sql::RawRows rows(conn, "SELECT e.ring_number FROM clutch_eggs e"
                            " JOIN clutches c ON c.id = e.clutch_id AND " + sql::live("c") +
                            " JOIN pairs p ON p.id = c.pair_id AND " + sql::live("p") +
                            " WHERE e.ring_number IS NOT NULL AND e.ring_number <> '' AND " + sql::live("e"));
    while (rows.next()) {
        // Kept as an offset, because append may move the string and would leave an iterator or
        // pointer dangling.
        const std::size_t begin = links.rings_.size();
        links.rings_.append(rows.text(0));
        // Folds in place just the ring added now. It is not trimmed, in line with
        // get_birth_record, which trims the bird's ring and compares the egg's as stored.
        std::transform(links.rings_.begin() + static_cast<std::ptrdiff_t>(begin), links.rings_.end(),
                       links.rings_.begin() + static_cast<std::ptrdiff_t>(begin), fold);
        links.ring_ends_.push_back(static_cast<std::uint32_t>(links.rings_.size()));
    }
    // Comes last, since the table is sized from the number of rings and compares their final
    // folded text.
    links.index_rings();
    return links;
}

}  // namespace tavrelin
