/*
 * Builds the SELECT statements behind the health page and turns their results into rows ready for
 * display. The SQL is put together from shared fragments (a column list, the two date flags, the
 * species test), so the treatment listing and the counters judge a treatment by the same date
 * conditions. The fragments carry the named parameters :today and :cid, which the query that
 * includes them has to bind. An optional species adds its condition and its binding under the same
 * test. Apart from the summary overload that borrows the caller's connection, each read opens its
 * own.
 */
#include "services/health_listings.h"

#include "core/clock.h"
#include "core/sql.h"
#include "services/health_rules.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {

const std::string& treatment_columns() {
    // Built once and then handed out by reference. The query that uses it has to name the
    // treatments table t and the species table c.
    static const std::string cols =
        "t.id, t.collection_id, c.name AS collection_name, t.name, t.treatment_type, t.product_name, t.dose, "
        "t.start_date, t.end_date, t.frequency, t.status, t.is_general, t.include_cages, t.exclude_cages, "
        "t.exclude_rings, t.exclude_inactive, t.exclude_active_clutches, t.exclude_with_chicks, t.exclude_to_ring, "
        "t.notes";
    return cols;
}

// Built by appending: GCC 12 at -O3 flags a text put before a temporary string as an overlapping copy.
std::string in_brackets(const std::string& condition) {
    std::string s = "(";
    s += condition;
    s += ')';
    return s;
}

// Flags of a treatment against :today; an empty start never has come, an empty end never has passed.
const std::string& due_today_sql() {
    static const std::string s = in_brackets(health::folded_status_sql("t.status") +
                                             " = 'em curso' AND COALESCE(NULLIF(t.start_date, ''), '9999-12-31') <= :today"
                                             " AND COALESCE(NULLIF(t.end_date, ''), '0000-01-01') >= :today");
    return s;
}

const std::string& overdue_sql() {
    // A scheduled treatment counts from its start day itself, not from the day after. It cannot be
    // due today at the same time, since that flag asks for another status.
    static const std::string s = in_brackets(health::folded_status_sql("t.status") +
                                             " = 'agendado' AND COALESCE(t.start_date, '') <> '' AND t.start_date <= :today");
    return s;
}

// A live bird row of treatment t whose bird is live and of species :cid. The species' birds are
// gathered once per statement, so a row of another species costs a lookup in that set instead
// of a search of the bird table.
const std::string& covers_bird_of_species_sql() {
    // The inner list of birds names no column of t, which is what allows it to be gathered once;
    // tying it to t would bring the search back for each treatment. The aliases xb and xbb keep
    // clear of tb, b and bc in the queries around it.
    static const std::string s = "EXISTS (SELECT 1 FROM health_treatment_birds xb WHERE xb.treatment_id = t.id AND " +
                                 sql::live("xb") + " AND xb.bird_id IN (SELECT xbb.id FROM birds xbb WHERE " +
                                 sql::live("xbb") + " AND xbb.collection_id = :cid))";
    return s;
}

// Steps the statement to its end, so its parameters must be bound before the call. No match gives
// an empty vector, not an error.
std::vector<Row> all_rows(SQLite::Statement& st) {
    std::vector<Row> out;
    while (st.executeStep()) out.push_back(Row::from_statement(st));
    return out;
}

// An absent number becomes the empty Value, the same one value_at gives for a NULL column.
Value value_of(const std::optional<std::int64_t>& v) { return v ? Value{*v} : Value{}; }

// Keeps NULL apart from empty text; display_name takes optionals and treats a missing name and a
// blank one alike.
std::optional<std::string> text_at(const SQLite::Statement& st, int i) {
    const SQLite::Column c = st.getColumn(i);
    if (c.isNull()) return std::nullopt;
    return c.getString();
}

// SQLite types each value, not each column, so the type is asked for on every row: a ring stored
// as a number stays a number, one stored as text stays text. Whatever is neither NULL nor a number
// is read as a string.
Value value_at(const SQLite::Statement& st, int i) {
    const SQLite::Column c = st.getColumn(i);
    switch (c.getType()) {
        case SQLITE_NULL: return {};
        case SQLITE_INTEGER: return static_cast<std::int64_t>(c.getInt64());
        case SQLITE_FLOAT: return c.getDouble();
        default: return c.getString();
    }
}

}  // namespace

std::vector<Row> HealthListings::list_collections() const {
    auto conn = db_.connect();
    SQLite::Statement st(conn, "SELECT id, name FROM collections WHERE " + sql::live() + " ORDER BY name");
    return all_rows(st);
}

std::vector<Row> HealthListings::list_products() const {
    auto conn = db_.connect();
    SQLite::Statement st(conn,
                         "SELECT id, name, type, default_dose, default_duration_days, default_frequency, notes "
                         "FROM health_products WHERE " +
                             sql::live() + " ORDER BY name");
    auto rows = all_rows(st);
    // A duration written by another installation may be text: keep only a whole number.
    for (auto& r : rows) r.set("default_duration_days", value_of(r.integer("default_duration_days")));
    return rows;
}

// Adds the optional conditions to one query, runs it, then works out the labels in C++ from the
// flag columns. It reads statuses as stored, so a treatment past its end still shows as in
// progress unless the completion ran before.
std::vector<Row> HealthListings::list_treatments(std::optional<std::int64_t> collection_id,
                                                 const std::string& search,
                                                 const std::string& status_filter) const {
    // A search or status made only of blanks counts as none: its condition is left out, and so is
    // its binding further down.
    const std::string needle = text::trim(search);
    const std::string wanted = text::trim(status_filter);
    const std::string status = health::folded_status_sql("t.status");

    // The birds are counted in a grouped subquery so that the join adds at most one row per
    // treatment; joining the bird rows directly would repeat the treatment for each bird. The LEFT
    // JOIN with COALESCE keeps a treatment without live birds and shows it as 0. Cancelled rows
    // count in the total only: of five live rows, three completed and one cancelled, birds_total
    // is 5 and birds_done 3.
    std::string q = "SELECT " + treatment_columns() +
                    ", COALESCE(bc.birds_total, 0) AS birds_total, COALESCE(bc.birds_done, 0) AS birds_done, "
                    "CASE WHEN " + due_today_sql() + " THEN 1 ELSE 0 END AS due_today, "
                    "CASE WHEN " + overdue_sql() + " THEN 1 ELSE 0 END AS overdue "
                    "FROM health_treatments t LEFT JOIN collections c ON c.id = t.collection_id "
                    "LEFT JOIN (SELECT tb.treatment_id, COUNT(*) AS birds_total, SUM(CASE WHEN " +
                    health::folded_status_sql("tb.status") +
                    " = 'concluído' THEN 1 ELSE 0 END) AS birds_done "
                    "FROM health_treatment_birds tb JOIN birds b ON b.id = tb.bird_id WHERE " +
                    sql::live("tb") + " AND " + sql::live("b");
    // Narrows the counts as well as the list: a general treatment of ten birds, four of them of
    // this species, shows a total of 4.
    if (collection_id) q += " AND b.collection_id = :cid";
    q += " GROUP BY tb.treatment_id) bc ON bc.treatment_id = t.id WHERE " + sql::live("t");
    // A treatment belongs to the species when filed under it, or when it has no species of its own
    // and covers at least one live bird of it. The outer parentheses keep the OR from escaping the
    // live condition before it.
    if (collection_id)
        q += " AND (t.collection_id = :cid OR (COALESCE(t.collection_id, '') = '' AND " +
             covers_bird_of_species_sql() + "))";
    // instr looks for the text as it stands, so % and _ typed in the search are ordinary
    // characters, which LIKE would take as wildcards. COALESCE lets a row with a NULL field still
    // match on another one.
    if (!needle.empty())
        q += " AND (instr(lower(COALESCE(t.name, '')), lower(:q)) > 0"
             " OR instr(lower(COALESCE(t.product_name, '')), lower(:q)) > 0"
             " OR instr(lower(COALESCE(t.notes, '')), lower(:q)) > 0)";
    // The wanted status is folded in the same way as the column, so "CONCLUÍDO" and "Concluído"
    // select the same rows.
    if (!wanted.empty()) q += " AND " + status + " = replace(lower(:status), 'Í', 'í')";
    // In progress comes first, then scheduled, completed and anything else. Within a group the
    // earliest start leads, rows without a start go last, and on equal starts the higher id comes
    // first.
    q += " ORDER BY CASE " + status +
         " WHEN 'em curso' THEN 0 WHEN 'agendado' THEN 1 WHEN 'concluído' THEN 2 ELSE 3 END, "
         "CASE WHEN COALESCE(t.start_date, '') = '' THEN 1 ELSE 0 END, t.start_date, t.id DESC";

    auto conn = db_.connect();
    SQLite::Statement st(conn, q);
    // One binding serves every place where :today appears in the text.
    st.bind(":today", clock().today_local());
    // These tests must mirror the ones that added the parameters above: binding a name the
    // statement does not contain raises an error, and a parameter left unbound reads as NULL and
    // matches nothing.
    if (collection_id) st.bind(":cid", static_cast<std::int64_t>(*collection_id));
    if (!needle.empty()) st.bind(":q", needle);
    if (!wanted.empty()) st.bind(":status", wanted);

    auto rows = all_rows(st);
    for (auto& r : rows) {
        const bool overdue = r.integer("overdue").value_or(0) == 1;
        const bool due_today = r.integer("due_today").value_or(0) == 1;
        const bool general = r.integer("is_general").value_or(0) == 1;
        std::string badges;
        if (overdue) badges = "Por iniciar";
        if (due_today) badges += std::string(badges.empty() ? "" : health::REASON_SEPARATOR) + "Hoje";
        // A treatment with neither flag gets a dash, so the column is never blank.
        r.set("alert_badges", badges.empty() ? std::string("—") : badges);
        r.set("mode_label", std::string(general ? "Geral" : "Individual"));
        // Only a general treatment is given the all-species label; an individual one without a
        // species keeps its empty name. The species join has no live condition, so an archived
        // species still shows its name.
        if (general && text::trim(r.text("collection_name").value_or("")).empty())
            r.set("collection_name", std::string("Todas as espécies"));
    }
    return rows;
}

std::vector<Row> HealthListings::list_treatment_birds(std::int64_t treatment_id,
                                                      std::optional<std::int64_t> collection_id) const {
    // The order of these columns is the order of the enum below, through which they are read.
    // Adding or moving a column here means changing the enum in step, or values land under the
    // wrong key.
    std::string q =
        "SELECT tb.id, tb.bird_id, tb.scheduled_date, tb.status, tb.done_date, tb.notes, b.ring_number, "
        "b.name AS bird_name, b.cage_no, b.status AS bird_status, b.collection_id, c.name AS collection_name "
        "FROM health_treatment_birds tb JOIN birds b ON b.id = tb.bird_id "
        "LEFT JOIN collections c ON c.id = b.collection_id WHERE tb.treatment_id = :tid AND " +
        sql::live("tb") + " AND " + sql::live("b");
    if (collection_id) q += " AND b.collection_id = :cid";
    q += " ORDER BY c.name, b.ring_number, b.name";

    auto conn = db_.connect();
    SQLite::Statement st(conn, q);
    st.bind(":tid", static_cast<std::int64_t>(treatment_id));
    if (collection_id) st.bind(":cid", static_cast<std::int64_t>(*collection_id));
    // Read by position: a general treatment may cover every bird of the aviary.
    enum { ID, BIRD_ID, SCHEDULED, STATUS, DONE, NOTES, RING, BIRD_NAME, CAGE, BIRD_STATUS, SPECIES_ID, SPECIES };
    std::vector<Row> out;
    while (st.executeStep()) {
        // The ring is read twice: as text here, for the display name, and with its stored type for
        // its own field.
        const auto ring = text_at(st, RING);
        Row r;
        r.set("id", value_at(st, ID));
        r.set("bird_id", value_at(st, BIRD_ID));
        r.set("scheduled_date", value_at(st, SCHEDULED));
        r.set("status", value_at(st, STATUS));
        r.set("done_date", value_at(st, DONE));
        r.set("notes", value_at(st, NOTES));
        r.set("ring_number", value_at(st, RING));
        // The name alone is replaced by a label that is never blank; the raw name is not passed
        // on.
        r.set("display_name", health::display_name(text_at(st, BIRD_NAME), ring));
        r.set("cage_no", value_at(st, CAGE));
        r.set("bird_status", value_at(st, BIRD_STATUS));
        r.set("collection_id", value_at(st, SPECIES_ID));
        r.set("collection_name", value_at(st, SPECIES));
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<Row> HealthListings::get_treatment(std::int64_t treatment_id) const {
    auto conn = db_.connect();
    // bird_id is the bird of the lowest-numbered live row. That is the bird of an individual
    // treatment, but merely the first one of a general treatment, and NULL when no live row is
    // left.
    SQLite::Statement st(
        conn, "SELECT t.id, t.collection_id, c.name AS collection_name, t.name, t.treatment_type, t.product_id, "
              "t.product_name, t.dose, t.start_date, t.end_date, t.frequency, t.status, t.is_general, "
              "t.include_cages, t.exclude_cages, t.exclude_rings, t.exclude_inactive, t.exclude_active_clutches, "
              "t.exclude_with_chicks, t.exclude_to_ring, t.notes, "
              "(SELECT tb.bird_id FROM health_treatment_birds tb WHERE tb.treatment_id = t.id AND " +
                  sql::live("tb") +
                  " ORDER BY tb.id LIMIT 1) AS bird_id "
                  "FROM health_treatments t LEFT JOIN collections c ON c.id = t.collection_id "
                  "WHERE t.id = ? AND " +
                  sql::live("t"));
    st.bind(1, static_cast<std::int64_t>(treatment_id));
    // An archived treatment gives the same empty result as an id that does not exist.
    if (!st.executeStep()) return std::nullopt;
    return Row::from_statement(st);
}

// A treatment in progress whose end date has passed counts as completed, as the automatic
// completion leaves it; the other counts it cannot change (a finished treatment is not due
// today, and no scheduled one is completed by itself).
HealthSummary HealthListings::get_summary(std::optional<std::int64_t> collection_id) const {
    auto conn = db_.connect();
    return get_summary(conn, collection_id);
}

HealthSummary HealthListings::get_summary(sql::Connection& conn, std::optional<std::int64_t> collection_id) const {
    const std::string status = health::folded_status_sql("t.status");
    // TOTAL gives 0 over no rows where SUM would give NULL. A scheduled treatment falls under
    // exactly one counter: overdue when its start is today or earlier, scheduled when the start is
    // later or empty. In progress leaves out those whose end has passed: with four in progress,
    // one ended yesterday, the counter says 3 whether or not the completion has run.
    std::string q = "SELECT TOTAL(CASE WHEN " + due_today_sql() + " THEN 1 ELSE 0 END), TOTAL(CASE WHEN " +
                    overdue_sql() + " THEN 1 ELSE 0 END), TOTAL(CASE WHEN " + status +
                    " = 'em curso' AND NOT (TRIM(COALESCE(t.end_date, '')) <> '' AND t.end_date < :today) THEN 1 "
                    "ELSE 0 END), TOTAL(CASE WHEN " + status +
                    " = 'agendado' AND (COALESCE(t.start_date, '') = '' OR t.start_date > :today) THEN 1 ELSE 0 "
                    "END) FROM health_treatments t WHERE " +
                    sql::live("t");
    // The parentheses hold the two species tests together under the live condition.
    if (collection_id) q += " AND (t.collection_id = :cid OR " + covers_bird_of_species_sql() + ")";

    SQLite::Statement st(conn, q);
    st.bind(":today", clock().today_local());
    if (collection_id) st.bind(":cid", static_cast<std::int64_t>(*collection_id));
    HealthSummary s;
    if (st.executeStep()) {
        // Read by position, so the order must stay that of the four TOTAL expressions.
        s.due_today = st.getColumn(0).getInt64();
        s.overdue = st.getColumn(1).getInt64();
        s.in_progress = st.getColumn(2).getInt64();
        s.scheduled = st.getColumn(3).getInt64();
    }
    return s;
}

std::vector<Row> HealthListings::get_bird_history(std::int64_t bird_id, int limit) const {
    auto conn = db_.connect();
    // A row is dated by its scheduled day, else by the treatment's start. With neither it gets the
    // far-future date and, the order being descending, comes first. Rows of the same day go from
    // the highest id down.
    SQLite::Statement st(
        conn, "SELECT tb.treatment_id, t.name, t.treatment_type, t.product_name, t.start_date, t.end_date, t.status, "
              "tb.done_date, tb.scheduled_date, t.notes "
              "FROM health_treatment_birds tb JOIN health_treatments t ON t.id = tb.treatment_id "
              "WHERE tb.bird_id = ? AND " +
                  sql::live("tb") + " AND " + sql::live("t") +
                  " ORDER BY COALESCE(NULLIF(tb.scheduled_date, ''), NULLIF(t.start_date, ''), '9999-12-31') DESC, "
                  "tb.id DESC LIMIT ?");
    st.bind(1, static_cast<std::int64_t>(bird_id));
    // SQLite takes a negative limit as no limit, and 0 returns no rows.
    st.bind(2, limit);
    return all_rows(st);
}

}  // namespace tavrelin
