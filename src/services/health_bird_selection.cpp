/*
 * Decides which birds a general treatment covers and gives the reasons for leaving out the others.
 * The walk first gathers, from clutches and their eggs, the parents each enabled rule excludes,
 * then steps through the bird listing and passes every bird with its reasons to a visitor. The
 * full selection and the plain list of ids are two visitors on that same walk, so they agree on
 * who is included. A species id of 0 is read as all species throughout.
 */
#include "services/health_bird_selection.h"

#include <string>

#include "core/sql.h"
#include "services/health_rules.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {

// Applying this twice changes nothing, so methods can pass an already converted id on to others
// that convert it again.
std::optional<std::int64_t> species_or_all(std::optional<std::int64_t> collection_id) {
    if (collection_id && *collection_id == 0) return std::nullopt;
    return collection_id;
}

std::string bird_listing_sql(bool one_species, bool include_inactive) {
    // The column order here must match BirdColumn below. The placeholder exists only for one
    // species, so callers bind parameter 1 only in that case. The LEFT JOIN keeps birds whose
    // collection is missing.
    std::string q =
        "SELECT b.id, b.ring_number, b.name, b.cage_no, b.status, b.collection_id, "
        "c.name AS collection_name, b.species "
        "FROM birds b LEFT JOIN collections c ON c.id = b.collection_id WHERE " +
        sql::live("b");
    if (one_species) q += " AND b.collection_id = ?";
    if (!include_inactive) {
        // A status is matched by fragment, so "Vendido" is caught by "vend". COALESCE matters for
        // birds without a status: instr on NULL gives NULL, the comparison would not be true, and
        // the bird would vanish from the listing.
        for (const char* word : {"vend", "falec", "arquivo", "hist", "transfer"})
            q += std::string(" AND instr(lower(COALESCE(b.status, '')), '") + word + "') = 0";
    }
    q += " ORDER BY c.name, b.ring_number, b.name";
    return q;
}

// Positions in the listing statement above; read by position because the
// selection walks every bird of the aviary.
enum BirdColumn { ID, RING, NAME, CAGE, STATUS, COLLECTION_ID, COLLECTION_NAME, SPECIES };

std::optional<std::string> text_at(const SQLite::Statement& st, int i) {
    const SQLite::Column c = st.getColumn(i);
    // NULL stays apart from empty text, so a row can hand on the difference.
    if (c.isNull()) return std::nullopt;
    return c.getString();
}

Value value_at(const SQLite::Statement& st, int i) {
    const SQLite::Column c = st.getColumn(i);
    // The switch follows the type stored in this row, not the column's declared one, as SQLite
    // lets them differ. What is neither NULL nor a number is read as text.
    switch (c.getType()) {
        case SQLITE_NULL: return {};
        case SQLITE_INTEGER: return static_cast<std::int64_t>(c.getInt64());
        case SQLITE_FLOAT: return c.getDouble();
        default: return c.getString();
    }
}

Value value_of(const std::optional<std::string>& v) { return v ? Value{*v} : Value{}; }

Row bird_row(const SQLite::Statement& st) {
    // Name and ring are read once because the display name needs both. The statement must still
    // stand on the bird's row, so this has to run before the next step.
    const auto name = text_at(st, NAME);
    const auto ring = text_at(st, RING);
    Row r;
    r.set("id", value_at(st, ID));
    r.set("ring_number", value_of(ring));
    r.set("display_name", health::display_name(name, ring));
    r.set("name", value_of(name));
    r.set("cage_no", value_at(st, CAGE));
    r.set("status", value_at(st, STATUS));
    r.set("collection_id", value_at(st, COLLECTION_ID));
    r.set("collection_name", value_at(st, COLLECTION_NAME));
    r.set("species", value_at(st, SPECIES));
    return r;
}

// The bird's cage or ring as the lists compare it; none when blank.
std::optional<std::string> list_key(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    // The key is looked up in the sets from token_set as it stands, so it must be folded the same
    // way as the tokens of health::split_tokens. A cage stored as " G12 " becomes "g12".
    std::string t = text::lower_latin1(text::trim(*v));
    if (t.empty()) return std::nullopt;
    return t;
}

std::unordered_set<std::string> token_set(const std::string& text) {
    const auto tokens = health::split_tokens(text);
    return {tokens.begin(), tokens.end()};
}

// A clutch counts as open when the flag is NULL, 0 or blank text. The alias cl is the one
// pair_birds gives to clutches, so the fragment only works inside that query.
constexpr const char* OPEN_CLUTCH =
    "(cl.is_closed IS NULL OR cl.is_closed = 0 OR TRIM(cl.is_closed) = '')";
// Either sign is enough: an egg with no status but a hatch date counts as hatched. The alias e
// comes from the EXISTS queries below.
constexpr const char* HATCHED_EGG =
    "(instr(lower(COALESCE(e.bird_status, '')), 'nasc') > 0 OR TRIM(COALESCE(e.hatch_date, '')) <> '')";

}  // namespace

std::vector<Row> HealthBirdSelection::list_birds_for_collection(std::optional<std::int64_t> collection_id,
                                                                bool include_inactive) const {
    const auto species = species_or_all(collection_id);
    auto conn = db_.connect();
    SQLite::Statement st(conn, bird_listing_sql(species.has_value(), include_inactive));
    if (species) st.bind(1, static_cast<std::int64_t>(*species));
    std::vector<Row> out;
    while (st.executeStep()) out.push_back(bird_row(st));
    return out;
}

std::unordered_set<std::int64_t> HealthBirdSelection::pair_birds(std::optional<std::int64_t> collection_id,
                                                                 const char* clutch_test) const {
    const auto species = species_or_all(collection_id);
    // The test is SQL text placed straight into the statement, so it must be a fixed fragment
    // written against the alias cl, never user input. The species filter looks at the clutch's
    // collection, not at that of the parents.
    std::string q = "SELECT DISTINCT p.male_bird_id, p.female_bird_id FROM clutches cl "
                    "JOIN pairs p ON p.id = cl.pair_id WHERE " +
                    sql::live("p") + " AND " + sql::live("cl") + " AND " + clutch_test;
    if (species) q += " AND cl.collection_id = ?";
    auto conn = db_.connect();
    SQLite::Statement st(conn, q);
    if (species) st.bind(1, static_cast<std::int64_t>(*species));
    std::unordered_set<std::int64_t> out;
    while (st.executeStep()) {
        // Both parents go into one set. Two clutches of the pair 5 and 9 give just 5 and 9, and a
        // pair with no female recorded adds only the male.
        for (int i = 0; i < 2; ++i)
            if (!st.getColumn(i).isNull()) out.insert(st.getColumn(i).getInt64());
    }
    return out;
}

std::unordered_set<std::int64_t> HealthBirdSelection::_birds_with_active_clutch(
    std::optional<std::int64_t> collection_id) const {
    return pair_birds(collection_id, OPEN_CLUTCH);
}

std::unordered_set<std::int64_t> HealthBirdSelection::_birds_with_chicks(
    std::optional<std::int64_t> collection_id) const {
    // The text depends on no argument, so it is built once, and being static it keeps the pointer
    // from c_str valid for the call.
    static const std::string test = "EXISTS (SELECT 1 FROM clutch_eggs e WHERE e.clutch_id = cl.id AND " +
                                    sql::live("e") + " AND " + HATCHED_EGG + ")";
    return pair_birds(collection_id, test.c_str());
}

std::unordered_set<std::int64_t> HealthBirdSelection::_birds_with_unringed_chicks(
    std::optional<std::int64_t> collection_id) const {
    // One hatched egg with a blank ring is enough, so a clutch with two ringed chicks and one
    // without still marks both parents.
    static const std::string test = "EXISTS (SELECT 1 FROM clutch_eggs e WHERE e.clutch_id = cl.id AND " +
                                    sql::live("e") + " AND " + HATCHED_EGG +
                                    " AND TRIM(COALESCE(e.ring_number, '')) = '')";
    return pair_birds(collection_id, test.c_str());
}

void HealthBirdSelection::walk(std::optional<std::int64_t> collection_id, const TreatmentPayload& settings,
                               const Visit& visit) const {
    const auto species = species_or_all(collection_id);
    const auto include_cages = token_set(settings.include_cages);
    const auto exclude_cages = token_set(settings.exclude_cages);
    const auto exclude_rings = token_set(settings.exclude_rings);
    // A rule that is switched off gets this empty set: its query is not run, and the lookups in
    // the loop find nothing.
    const std::unordered_set<std::int64_t> none;
    const auto open_clutch = settings.exclude_active_clutches ? _birds_with_active_clutch(species) : none;
    const auto with_chicks = settings.exclude_with_chicks ? _birds_with_chicks(species) : none;
    const auto to_ring = settings.exclude_to_ring ? _birds_with_unringed_chicks(species) : none;

    auto conn = db_.connect();
    // Inactive birds are always listed here, whatever the settings. Filtered out in SQL, they
    // would be missing from the excluded list too, instead of appearing there with a reason.
    SQLite::Statement st(conn, bird_listing_sql(species.has_value(), true));
    if (species) st.bind(1, static_cast<std::int64_t>(*species));
    std::string reasons;
    auto add = [&](const char* reason) {
        if (!reasons.empty()) reasons += health::REASON_SEPARATOR;
        reasons += reason;
    };
    while (st.executeStep()) {
        // The buffer is reused from bird to bird, so the reasons passed to a visitor hold only
        // during that call and must be copied to be kept.
        reasons.clear();
        const std::int64_t id = st.getColumn(ID).getInt64();
        const auto cage = list_key(text_at(st, CAGE));
        const auto ring = list_key(text_at(st, RING));
        if (settings.exclude_inactive && health::is_inactive_status(text_at(st, STATUS).value_or("")))
            add("estado inativo");
        // An empty include list sets no limit, but once it names a cage, a bird without one is
        // left out. The rules do not stop at the first hit: with only "G1" included, a bird in G2
        // with an open clutch gets both reasons, joined by the separator.
        if (!include_cages.empty() && (!cage || !include_cages.count(*cage))) add("fora da gaiola selecionada");
        if (cage && exclude_cages.count(*cage)) add("gaiola excluída");
        if (ring && exclude_rings.count(*ring)) add("anilha excluída");
        if (open_clutch.count(id)) add("postura ativa");
        if (with_chicks.count(id)) add("casal com crias");
        if (to_ring.count(id)) add("aves por anilhar");
        visit(st, reasons);
    }
}

GeneralSelectionResult HealthBirdSelection::select(std::optional<std::int64_t> collection_id,
                                                   const TreatmentPayload& settings) const {
    GeneralSelectionResult result;
    // The converted id is stored, so a request for species 0 is reported as none.
    result.collection_id = species_or_all(collection_id);
    walk(result.collection_id, settings, [&](const SQLite::Statement& bird, std::string_view reasons) {
        Row r = bird_row(bird);
        if (reasons.empty()) {
            result.included.push_back(std::move(r));
        } else {
            // The reasons are copied into the row because the view ends with this call.
            r.set("reason", std::string(reasons));
            result.excluded.push_back(std::move(r));
        }
    });
    return result;
}

std::vector<std::int64_t> HealthBirdSelection::included_bird_ids(std::optional<std::int64_t> collection_id,
                                                                 const TreatmentPayload& settings) const {
    std::vector<std::int64_t> ids;
    walk(collection_id, settings, [&](const SQLite::Statement& bird, std::string_view reasons) {
        // Only the id is read, which spares building a full row for each bird.
        if (reasons.empty()) ids.push_back(bird.getColumn(ID).getInt64());
    });
    return ids;
}

TreatmentPayload HealthBirdSelection::_payload_from_treatment_row(const Row& row) {
    TreatmentPayload p;
    // An empty row gives the default payload, untouched by the conversions below.
    if (row.empty()) return p;
    auto flag = [&](const char* column) { return row.integer(column).value_or(0) != 0; };
    auto text = [&](const char* column) { return row.text(column).value_or(""); };
    // Only the value 1 means general; NULL, 0 or another number gives "individual".
    p.mode = row.integer("is_general").value_or(0) == 1 ? "general" : "individual";
    p.collection_id = row.integer("collection_id");
    // A NULL or blank collection means all species. The lambda named text does not hide the
    // namespace here, because a name before "::" is looked up only among namespaces and types.
    p.all_collections = text::trim(text("collection_id")).empty();
    p.include_cages = text("include_cages");
    p.exclude_cages = text("exclude_cages");
    p.exclude_rings = text("exclude_rings");
    p.exclude_inactive = flag("exclude_inactive");
    p.exclude_active_clutches = flag("exclude_active_clutches");
    p.exclude_with_chicks = flag("exclude_with_chicks");
    p.exclude_to_ring = flag("exclude_to_ring");
    return p;
}

}  // namespace tavrelin
