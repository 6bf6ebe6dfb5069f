/*
 * Saves products, treatments and the bird rows under each treatment, and passes the reads and the
 * bird selection on to two helpers. A write checks its input first, changes the treatment and its
 * bird rows in one transaction, and sends the change notice once that is committed. Removal is a
 * mark in deleted_at, and most statements therefore look at live rows only. Treatments whose end
 * date has passed are completed before a listing or a count, either on the spot or on a background
 * worker, and reads that show a status wait for that worker. Changed rows are marked pending for
 * synchronisation.
 */
#include "services/health_service.h"

#include "core/uuid.h"

#include <utility>

#include "core/clock.h"
#include "core/domain_error.h"
#include "core/events.h"
#include "core/logger.h"
#include "core/sql.h"
#include "services/health_rules.h"
#include "shared/text/text.h"
#include "shared/validation/validation.h"

namespace tavrelin {

namespace {

using text::trim;

// Both candidates are trimmed, so a first field holding only blanks gives way to the second.
std::string first_filled(const std::string& a, const std::string& b) {
    std::string t = trim(a);
    return t.empty() ? trim(b) : t;
}

// Forms may send 0 for "nothing chosen"; from here on that is the same as no id.
std::optional<std::int64_t> non_zero(std::optional<std::int64_t> id) {
    if (id && *id == 0) return std::nullopt;
    return id;
}

// A bind with a name and no value stores NULL, which keeps "no species" and "no product" apart
// from an id of 0.
void bind_id(SQLite::Statement& st, const char* name, std::optional<std::int64_t> id) {
    if (id) st.bind(name, static_cast<std::int64_t>(*id));
    else st.bind(name);
}

// Folded status of a bird row that no later treatment status may overwrite.
std::string open_bird_row_sql(const std::string& alias = "") {
    // The folding reads a NULL status as empty text, so a row without a status counts as open. On
    // the bare column, NOT IN would give NULL and skip that row.
    const std::string col = alias.empty() ? "status" : alias + ".status";
    return health::folded_status_sql(col) + " NOT IN ('concluído', 'concluido', 'cancelado')";
}

// Name, type, product, dose, frequency, dates and notes of a payload, as stored.
struct TreatmentFields {
    std::string name;
    std::string treatment_type;
    std::string product_name;
    std::string dose;
    std::string frequency;
    std::string start_date;
    std::string end_date;
    std::string notes;
    std::string include_cages;
    std::string exclude_cages;
    std::string exclude_rings;
};

// Shared by creation and update, which differ only in the sentence for a missing name. It writes
// nothing and throws on the first bad field, so both call it before touching the database.
TreatmentFields treatment_fields(const TreatmentPayload& p, const char* missing_name) {
    TreatmentFields f;
    f.name = trim(p.name);
    if (f.name.empty()) throw DomainError(missing_name);
    f.treatment_type = trim(p.treatment_type);
    if (f.treatment_type.empty()) f.treatment_type = "Tratamento";
    f.product_name = trim(p.product_name);
    f.dose = trim(p.dose);
    f.frequency = trim(p.frequency);
    f.notes = trim(p.notes);
    // Dates are kept as year-month-day so that the text comparisons of the
    // listing, the counts and the automatic completion hold.
    f.start_date = health::treatment_date_for_storage(p.start_date);
    // A missing start becomes today and a missing end becomes the start: with both empty on the
    // 10th, the treatment runs for that one day.
    if (f.start_date.empty()) f.start_date = clock().today_local();
    f.end_date = health::treatment_date_for_storage(p.end_date);
    if (f.end_date.empty()) f.end_date = f.start_date;
    // Comes after both defaults, so it compares two stored-form dates and never an empty one.
    validation::ensure_date_order(f.start_date, f.end_date, "data de início", "data de fim");
    f.include_cages = trim(p.include_cages);
    f.exclude_cages = trim(p.exclude_cages);
    f.exclude_rings = trim(p.exclude_rings);
    return f;
}

// Binds the names that the INSERT of a new treatment and the UPDATE of an existing one have in
// common; a field added here must appear in both statements. The species and the general flag are
// left to the INSERT, so an update does not change them.
void bind_treatment(SQLite::Statement& st, const TreatmentFields& f, std::optional<std::int64_t> product_id,
                    const std::string& status, const TreatmentPayload& p) {
    st.bind(":name", f.name);
    st.bind(":treatment_type", f.treatment_type);
    bind_id(st, ":product_id", product_id);
    st.bind(":product_name", f.product_name);
    st.bind(":dose", f.dose);
    st.bind(":start_date", f.start_date);
    st.bind(":end_date", f.end_date);
    st.bind(":frequency", f.frequency);
    st.bind(":status", status);
    st.bind(":include_cages", f.include_cages);
    st.bind(":exclude_cages", f.exclude_cages);
    st.bind(":exclude_rings", f.exclude_rings);
    st.bind(":exclude_inactive", p.exclude_inactive ? 1 : 0);
    st.bind(":exclude_active_clutches", p.exclude_active_clutches ? 1 : 0);
    st.bind(":exclude_with_chicks", p.exclude_with_chicks ? 1 : 0);
    st.bind(":exclude_to_ring", p.exclude_to_ring ? 1 : 0);
    st.bind(":notes", f.notes);
}

// Opens a connection of its own, since it runs before the write transaction of create_treatment.
bool live_bird_exists(const DatabaseManager& db, std::int64_t bird_id) {
    auto conn = db.connect();
    SQLite::Statement st(conn, "SELECT 1 FROM birds WHERE id = ? AND " + sql::live());
    st.bind(1, static_cast<std::int64_t>(bird_id));
    return st.executeStep();
}

bool live_treatment_exists(const DatabaseManager& db, std::int64_t treatment_id) {
    auto conn = db.connect();
    SQLite::Statement st(conn, "SELECT 1 FROM health_treatments WHERE id = ? AND " + sql::live());
    st.bind(1, static_cast<std::int64_t>(treatment_id));
    return st.executeStep();
}

// One prepared statement for every bird row of a treatment.
void insert_bird_rows(sql::Connection& conn, std::int64_t treatment_id, const std::vector<std::int64_t>& bird_ids,
                      const std::string& scheduled_date, const std::string& status) {
    // Runs on the caller's connection, so the rows stand or fall with the caller's transaction. It
    // does not look for rows already there: passing a bird twice gives it two rows.
    SQLite::Statement st(conn,
                         "INSERT INTO health_treatment_birds (treatment_id, bird_id, scheduled_date, status, "
                         "updated_at, sync_id) VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP, ?)");
    for (const std::int64_t bird_id : bird_ids) {
        // A statement that has run must be reset before it can be bound again. The old bindings
        // survive the reset, but all five are replaced on each turn.
        st.reset();
        st.bind(1, static_cast<std::int64_t>(treatment_id));
        st.bind(2, static_cast<std::int64_t>(bird_id));
        st.bind(3, scheduled_date);
        st.bind(4, status);
        // Each bird row gets an identifier of its own, not the treatment's.
        st.bind(5, new_uuid_v4());
        st.exec();
    }
}

}  // namespace

// The event bus may be null and the species getter empty; emit_changed and current_species test
// for that before using them.
HealthService::HealthService(const DatabaseManager& db, EventBus* event_bus, SpeciesGetter context_getter)
    : db_(db), event_bus_(event_bus), context_getter_(std::move(context_getter)), selection_(db), listings_(db) {}

std::optional<std::int64_t> HealthService::current_species() const {
    if (!context_getter_) return std::nullopt;
    // The getter is supplied from outside. If it fails, the work goes on as if no species were
    // chosen.
    try {
        return context_getter_();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> HealthService::selection_species(const TreatmentPayload& payload) const {
    // The first answer wins: the explicit choice of all species, then the payload's own species,
    // then the one currently chosen in the program. With collection_id 0 and species 7 current,
    // the result is 7.
    if (payload.all_collections) return std::nullopt;
    if (const auto id = non_zero(payload.collection_id)) return id;
    return non_zero(current_species());
}

void HealthService::emit_changed() const {
    if (event_bus_ == nullptr) return;
    // Runs after the data is committed, so a listener that throws must not make a saved change
    // look failed to the caller. The failure is logged and goes no further.
    try {
        event_bus_->emit(events::HEALTH_CHANGED);
    } catch (const std::exception& e) {
        logging::get("services.health")->warn("Falha ao notificar alteração de saúde: {}", e.what());
    } catch (...) {
        logging::get("services.health")->warn("Falha ao notificar alteração de saúde.");
    }
}

// ---- products ---------------------------------------------------------------

std::int64_t HealthService::save_product(const HealthProductData& data) {
    // Takes one of three paths: with an id it edits that product, without one it updates a live
    // product of the same name, and failing that it inserts a new one. Either way the id of the
    // product written is returned.
    const std::string name = trim(data.name);
    if (name.empty()) throw DomainError("Indica o nome do produto.");
    // A zero id counts as missing, so id 0 with product_id 12 edits product 12.
    const auto id = non_zero(data.id) ? non_zero(data.id) : non_zero(data.product_id);
    const std::string type = trim(data.type);
    const std::string dose = first_filled(data.default_dose, data.dose);
    const std::string frequency = first_filled(data.default_frequency, data.frequency);
    const std::string notes = trim(data.notes);
    // Read before the transaction opens, so the write lock is not held while the text is parsed.
    const auto duration =
        validation::parse_duration_days(first_filled(data.default_duration_days, data.duration_days));

    // The fields that all three statements below share. The name is left out because the path that
    // finds a product by name does not write it.
    auto bind_fields = [&](SQLite::Statement& st) {
        st.bind(":type", type);
        st.bind(":dose", dose);
        sql::bind(st, st.getIndex(":duration"), duration);
        st.bind(":frequency", frequency);
        st.bind(":notes", notes);
    };

    // Looking up the name and writing happen in one transaction, so the write rests on the state
    // that was checked. A DomainError thrown inside leaves the function before the change notice.
    const std::int64_t product_id = db_.transaction([&](sql::Connection& conn) -> std::int64_t {
        if (id) {
            SQLite::Statement found(conn, "SELECT 1 FROM health_products WHERE id = ? AND " + sql::live());
            found.bind(1, static_cast<std::int64_t>(*id));
            if (!found.executeStep()) throw DomainError("Produto não encontrado ou já arquivado.");
            // The product itself is excluded, so a change of letter case alone, "abc" to "Abc", is
            // accepted, while the name of another live product is refused. An archived product
            // does not block its name.
            SQLite::Statement clash(conn, "SELECT 1 FROM health_products WHERE lower(name) = lower(?) AND id <> ? AND " +
                                              sql::live());
            clash.bind(1, name);
            clash.bind(2, static_cast<std::int64_t>(*id));
            if (clash.executeStep()) throw DomainError("Já existe outro produto com esse nome.");
            SQLite::Statement up(conn,
                                 "UPDATE health_products SET name = :name, type = :type, default_dose = :dose, "
                                 "default_duration_days = :duration, default_frequency = :frequency, notes = :notes, "
                                 "updated_at = CURRENT_TIMESTAMP, sync_status = 'pending' WHERE id = :id");
            up.bind(":name", name);
            bind_fields(up);
            up.bind(":id", static_cast<std::int64_t>(*id));
            up.exec();
            return *id;
        }
        // Saving without an id a name that already exists updates that product instead of adding a
        // second one. If several live products share the name, the lowest id is taken.
        SQLite::Statement same(conn, "SELECT id FROM health_products WHERE lower(name) = lower(?) AND " + sql::live() +
                                         " ORDER BY id LIMIT 1");
        same.bind(1, name);
        if (same.executeStep()) {
            const std::int64_t existing = same.getColumn(0).getInt64();
            // The stored name is kept: only its letter case may differ.
            SQLite::Statement up(conn,
                                 "UPDATE health_products SET type = :type, default_dose = :dose, "
                                 "default_duration_days = :duration, default_frequency = :frequency, notes = :notes, "
                                 "updated_at = CURRENT_TIMESTAMP, sync_status = 'pending' WHERE id = :id");
            bind_fields(up);
            up.bind(":id", static_cast<std::int64_t>(existing));
            up.exec();
            return existing;
        }
        SQLite::Statement ins(conn,
                              "INSERT INTO health_products (name, type, default_dose, default_duration_days, "
                              "default_frequency, notes, updated_at, sync_id) "
                              "VALUES (:name, :type, :dose, :duration, :frequency, :notes, CURRENT_TIMESTAMP, :sync_id)");
        ins.bind(":name", name);
        ins.bind(":sync_id", new_uuid_v4());
        bind_fields(ins);
        ins.exec();
        // Must be read on the same connection and straight after the insert, as SQLite keeps the
        // last row id per connection.
        return conn.getLastInsertRowid();
    });
    // Sent only after the transaction has returned, so a listener that reads at once sees the
    // saved product.
    emit_changed();
    return product_id;
}

void HealthService::archive_product(std::int64_t product_id) {
    {
        // The inner block closes the connection before the notice goes out and listeners start
        // reading.
        auto conn = db_.connect();
        // The row stays and only gets a deletion time, so treatments that point to the product
        // keep their link. The live condition keeps a second call from moving that time.
        SQLite::Statement st(conn,
                             "UPDATE health_products SET deleted_at = CURRENT_TIMESTAMP, updated_at = "
                             "CURRENT_TIMESTAMP, sync_status = 'pending' WHERE id = ? AND " +
                                 sql::live());
        st.bind(1, static_cast<std::int64_t>(product_id));
        st.exec();
    }
    emit_changed();
}

// Gives a treatment its product: the live one of that name, or a new one made from the treatment's
// own fields. It sends no notice itself; creation and update send one when they are done.
std::optional<std::int64_t> HealthService::ensure_product(const std::string& name, const std::string& product_type,
                                                          const std::string& dose, const std::string& frequency,
                                                          const std::string& notes,
                                                          std::optional<std::int64_t> duration_days) {
    const std::string clean = trim(name);
    // A treatment may have no product: a blank name returns no id and adds nothing to the
    // catalogue.
    if (clean.empty()) return std::nullopt;
    return db_.transaction([&](sql::Connection& conn) -> std::int64_t {
        SQLite::Statement same(conn, "SELECT id FROM health_products WHERE lower(name) = lower(?) AND " + sql::live() +
                                         " ORDER BY id LIMIT 1");
        same.bind(1, clean);
        // An existing product is returned as it is. The dose and frequency typed in a treatment do
        // not overwrite its defaults.
        if (same.executeStep()) return same.getColumn(0).getInt64();
        SQLite::Statement ins(conn,
                              "INSERT INTO health_products (name, type, default_dose, default_duration_days, "
                              "default_frequency, notes, updated_at, sync_id) VALUES (?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, ?)");
        ins.bind(1, clean);
        // The numbers are the positions of the question marks, not the order of the calls: 7 is
        // sync_id, the last one, because updated_at is filled by the SQL itself.
        ins.bind(7, new_uuid_v4());
        ins.bind(2, trim(product_type));
        ins.bind(3, trim(dose));
        sql::bind(ins, 4, duration_days);
        ins.bind(5, trim(frequency));
        ins.bind(6, trim(notes));
        ins.exec();
        return conn.getLastInsertRowid();
    });
}

// ---- selection --------------------------------------------------------------

std::vector<Row> HealthService::list_birds_for_collection(std::optional<std::int64_t> collection_id,
                                                          bool include_inactive) const {
    return selection_.list_birds_for_collection(collection_id, include_inactive);
}

GeneralSelectionResult HealthService::preview_general_selection(const TreatmentPayload& payload) const {
    // Resolves the species as create_treatment does, so that the preview and the treatment start
    // from the same birds.
    return selection_.select(selection_species(payload), payload);
}

TreatmentPayload HealthService::_payload_from_treatment_row(const Row& row) {
    return HealthBirdSelection::_payload_from_treatment_row(row);
}

std::unordered_set<std::int64_t> HealthService::_birds_with_active_clutch(
    std::optional<std::int64_t> collection_id) const {
    return selection_._birds_with_active_clutch(collection_id);
}

std::unordered_set<std::int64_t> HealthService::_birds_with_chicks(std::optional<std::int64_t> collection_id) const {
    return selection_._birds_with_chicks(collection_id);
}

std::unordered_set<std::int64_t> HealthService::_birds_with_unringed_chicks(
    std::optional<std::int64_t> collection_id) const {
    return selection_._birds_with_unringed_chicks(collection_id);
}

// ---- treatments -------------------------------------------------------------

std::int64_t HealthService::create_treatment(const TreatmentPayload& payload) {
    // Works in three stages: check everything, make sure the product exists, then store the
    // treatment with its birds. The species is settled once here, and both the selection and the
    // stored row use it.
    const auto species = selection_species(payload);
    const TreatmentFields f = treatment_fields(payload, "Indica um nome para o tratamento.");
    // Uses the start date already in stored form, in which an empty one has become today.
    const std::string status = health::normalise_status_for_dates(payload.status, f.start_date,
                                                                  payload.schedule_enabled, clock().today_ymd());

    // Every refusal comes before the product is ensured, so a refused treatment changes nothing.
    std::vector<std::int64_t> birds;
    const bool general = payload.is_general();
    if (general) {
        // The birds are fixed at this moment. The treatment keeps them as rows, and a bird added
        // to the species later is not covered until a restart.
        birds = selection_.included_bird_ids(species, payload);
        if (birds.empty()) throw DomainError("Não há aves elegíveis após os filtros/exclusões escolhidos.");
    } else {
        // A bird id of 0 is refused as no choice, before the database is asked about it.
        const auto bird_id = non_zero(payload.bird_id);
        if (!bird_id) throw DomainError("Seleciona a ave para o tratamento individual.");
        if (!live_bird_exists(db_, *bird_id)) throw DomainError("Ave não encontrada.");
        birds.push_back(*bird_id);
    }

    const auto product_id = ensure_product(f.product_name, f.treatment_type, f.dose, f.frequency, f.notes);

    // The treatment and its bird rows go in together: if one bird row fails, the treatment is not
    // left behind without its birds.
    const std::int64_t treatment_id = db_.transaction([&](sql::Connection& conn) -> std::int64_t {
        SQLite::Statement ins(
            conn,
            "INSERT INTO health_treatments (collection_id, name, treatment_type, product_id, product_name, dose, "
            "start_date, end_date, frequency, status, is_general, include_cages, exclude_cages, exclude_rings, "
            "exclude_inactive, exclude_active_clutches, exclude_with_chicks, exclude_to_ring, notes, updated_at, sync_id) "
            "VALUES (:collection_id, :name, :treatment_type, :product_id, :product_name, :dose, :start_date, "
            ":end_date, :frequency, :status, :is_general, :include_cages, :exclude_cages, :exclude_rings, "
            ":exclude_inactive, :exclude_active_clutches, :exclude_with_chicks, :exclude_to_ring, :notes, "
            "CURRENT_TIMESTAMP, :sync_id)");
        ins.bind(":sync_id", new_uuid_v4());
        // Stores NULL when the treatment is for all species; the listing then finds it through the
        // birds it covers.
        bind_id(ins, ":collection_id", species);
        bind_treatment(ins, f, product_id, status, payload);
        ins.bind(":is_general", general ? 1 : 0);
        ins.exec();
        // Has to be read before the bird rows are inserted, since each of those inserts replaces
        // the last row id.
        const std::int64_t id = conn.getLastInsertRowid();
        // Every bird starts with the treatment's own status, planned for its start date.
        insert_bird_rows(conn, id, birds, f.start_date, status);
        return id;
    });
    emit_changed();
    return treatment_id;
}

// Rewrites the treatment and brings its open bird rows into line. The birds themselves are not
// chosen again: changed cages, rings or exclusions are only stored, and a restart reads them.
void HealthService::update_treatment(std::int64_t treatment_id, const TreatmentPayload& payload) {
    const TreatmentFields f = treatment_fields(payload, "Indica o nome do tratamento.");
    // A closed treatment stays closed; an open one takes the status a new treatment with these
    // dates and this schedule choice would get, so unticking "Agendar tratamento" counts.
    const std::string asked = health::is_closed_status(payload.status) ? payload.status : std::string();
    const std::string status =
        health::normalise_status_for_dates(asked, f.start_date, payload.schedule_enabled, clock().today_ymd());
    // An id without a live treatment changes nothing, not even the product catalogue.
    if (!live_treatment_exists(db_, treatment_id)) return;
    const auto product_id = ensure_product(f.product_name, f.treatment_type, f.dose, f.frequency, f.notes);

    db_.transaction([&](sql::Connection& conn) {
        SQLite::Statement up(
            conn, "UPDATE health_treatments SET name = :name, treatment_type = :treatment_type, "
                  "product_id = :product_id, product_name = :product_name, dose = :dose, start_date = :start_date, "
                  "end_date = :end_date, frequency = :frequency, status = :status, include_cages = :include_cages, "
                  "exclude_cages = :exclude_cages, exclude_rings = :exclude_rings, "
                  "exclude_inactive = :exclude_inactive, exclude_active_clutches = :exclude_active_clutches, "
                  "exclude_with_chicks = :exclude_with_chicks, exclude_to_ring = :exclude_to_ring, notes = :notes, "
                  "updated_at = CURRENT_TIMESTAMP, sync_status = 'pending' WHERE id = :id AND " +
                      sql::live());
        bind_treatment(up, f, product_id, status, payload);
        up.bind(":id", static_cast<std::int64_t>(treatment_id));
        // exec returns the number of rows changed. It is 0 if the treatment was archived after the
        // check above, and then the bird rows are left alone.
        if (up.exec() == 0) return;
        // Only open rows follow the new date and status. A bird already completed or cancelled
        // keeps its own record when the treatment is edited.
        SQLite::Statement birds(conn,
                                "UPDATE health_treatment_birds SET scheduled_date = ?, status = ?, updated_at = "
                                "CURRENT_TIMESTAMP, sync_status = 'pending' WHERE treatment_id = ? AND " +
                                    sql::live() + " AND " + open_bird_row_sql());
        birds.bind(1, f.start_date);
        birds.bind(2, status);
        birds.bind(3, static_cast<std::int64_t>(treatment_id));
        birds.exec();
    });
    emit_changed();
}

// Puts the treatment in progress from today, with an end worked out anew, and for a general one
// adds the birds that have become eligible since. It sends no notice; set_treatment_status does so
// after calling it.
void HealthService::restart_treatment(std::int64_t treatment_id) {
    // Declared outside the block so that the values outlive the connection, which is closed before
    // the selection and the transaction use the database.
    Row row;
    {
        auto conn = db_.connect();
        // The product's duration counts even when the product has been archived since.
        SQLite::Statement st(
            conn, "SELECT t.id, t.collection_id, t.is_general, t.start_date, t.end_date, t.include_cages, "
                  "t.exclude_cages, t.exclude_rings, t.exclude_inactive, t.exclude_active_clutches, "
                  "t.exclude_with_chicks, t.exclude_to_ring, p.default_duration_days AS product_duration "
                  "FROM health_treatments t LEFT JOIN health_products p ON p.id = t.product_id "
                  "WHERE t.id = ? AND " +
                      sql::live("t"));
        st.bind(1, static_cast<std::int64_t>(treatment_id));
        if (!st.executeStep()) throw DomainError("Tratamento não encontrado.");
        row = Row::from_statement(st);
    }

    std::vector<std::int64_t> eligible;
    // Only a general treatment chooses its birds again, from the settings stored with it; an
    // individual one stays with the bird it has. The selection runs before the write transaction,
    // so the lock is not held during it.
    if (row.integer("is_general").value_or(0) == 1) {
        const TreatmentPayload settings = _payload_from_treatment_row(row);
        eligible = selection_.included_bird_ids(selection_species(settings), settings);
    }

    const auto today = clock().today_ymd();
    const std::string start = validation::format_iso_date(today);
    // The product's duration wins over the span of the old dates, and 1 is used when neither can
    // be read.
    const std::int64_t days = health::duration_days_from_row(
        row.integer("product_duration"), row.text("start_date").value_or(""), row.text("end_date").value_or(""));
    // The first day counts too, hence the minus one: seven days from the 1st end on the 7th.
    const std::string end = health::add_days(today, days - 1);

    db_.transaction([&](sql::Connection& conn) {
        // Needs no live condition of its own: the read above has already refused an archived
        // treatment.
        SQLite::Statement up(conn,
                             "UPDATE health_treatments SET status = ?, start_date = ?, end_date = ?, updated_at = "
                             "CURRENT_TIMESTAMP, sync_status = 'pending' WHERE id = ?");
        up.bind(1, health::STATUS_IN_PROGRESS);
        up.bind(2, start);
        up.bind(3, end);
        up.bind(4, static_cast<std::int64_t>(treatment_id));
        up.exec();

        // Open rows start afresh, with today as planned date and no done date. Completed and
        // cancelled rows keep both their status and their dates.
        SQLite::Statement open(conn,
                               "UPDATE health_treatment_birds SET status = ?, scheduled_date = ?, done_date = NULL, "
                               "updated_at = CURRENT_TIMESTAMP, sync_status = 'pending' WHERE treatment_id = ? AND " +
                                   sql::live() + " AND " + open_bird_row_sql());
        open.bind(1, health::STATUS_IN_PROGRESS);
        open.bind(2, start);
        open.bind(3, static_cast<std::int64_t>(treatment_id));
        open.exec();

        // Leaves only the lambda, and normally, so the updates above are still committed.
        if (eligible.empty()) return;
        // Holds the birds of all live rows, closed ones included, so that a bird already completed
        // or cancelled does not get a second row.
        std::unordered_set<std::int64_t> covered;
        SQLite::Statement have(conn, "SELECT bird_id FROM health_treatment_birds WHERE treatment_id = ? AND " +
                                         sql::live());
        have.bind(1, static_cast<std::int64_t>(treatment_id));
        while (have.executeStep()) covered.insert(have.getColumn(0).getInt64());
        std::vector<std::int64_t> added;
        // With 3, 5 and 8 eligible and 3 and 5 covered, only 8 is added. The comparison works one
        // way: a bird that is no longer eligible keeps its row.
        for (const std::int64_t id : eligible)
            if (!covered.count(id)) added.push_back(id);
        insert_bird_rows(conn, treatment_id, added, start, health::STATUS_IN_PROGRESS);
    });
}

void HealthService::set_treatment_status(std::int64_t treatment_id, const std::string& status) {
    // Both sides of each comparison go through the same folding, so letter case and outer blanks
    // do not matter, the accented letter included.
    const std::string wanted = text::lower_latin1(trim(status));
    // Going back to in progress is more than a change of word: the dates and the bird rows have to
    // be renewed, so it goes through the restart.
    if (wanted == text::lower_latin1(health::STATUS_IN_PROGRESS)) {
        restart_treatment(treatment_id);
        emit_changed();
        return;
    }
    // Beyond in progress, only completed and cancelled are accepted. "Agendado" is refused like
    // any unknown word, since that status follows from the dates and the schedule choice.
    const bool complete = wanted == text::lower_latin1(health::STATUS_COMPLETED);
    if (!complete && wanted != text::lower_latin1(health::STATUS_CANCELLED))
        throw DomainError("Estado de tratamento inválido.");
    // The program's own spelling is stored, not the text received, so "CANCELADO" is kept as
    // "Cancelado".
    const char* word = complete ? health::STATUS_COMPLETED : health::STATUS_CANCELLED;

    // Hands back whether a live treatment was found, which decides on the notice after the commit.
    const bool changed = db_.transaction([&](sql::Connection& conn) {
        SQLite::Statement up(conn,
                             "UPDATE health_treatments SET status = ?, updated_at = CURRENT_TIMESTAMP, sync_status = "
                             "'pending' WHERE id = ? AND " +
                                 sql::live());
        up.bind(1, word);
        up.bind(2, static_cast<std::int64_t>(treatment_id));
        if (up.exec() == 0) return false;
        // Completing gives today to the rows not yet done; cancelling leaves done dates alone.
        SQLite::Statement birds(
            conn, std::string("UPDATE health_treatment_birds SET status = :status, ") +
                      (complete ? "done_date = CASE WHEN TRIM(COALESCE(done_date, '')) = '' THEN :today "
                                  "ELSE done_date END, "
                                : "") +
                      "updated_at = CURRENT_TIMESTAMP, sync_status = 'pending' WHERE treatment_id = :id AND " +
                      sql::live());
        // Unlike the automatic completion, this has no open-row condition: every live row of the
        // treatment takes the new word.
        birds.bind(":status", word);
        // The parameter exists only in the completing form of the statement; binding it when
        // cancelling would raise an error.
        if (complete) birds.bind(":today", clock().today_local());
        birds.bind(":id", static_cast<std::int64_t>(treatment_id));
        birds.exec();
        return true;
    });
    // An id that names no live treatment is no error, and nothing is reported.
    if (changed) emit_changed();
}

void HealthService::delete_treatment(std::int64_t treatment_id) {
    // Marks the treatment and its bird rows in one transaction, so that no live bird row is left
    // pointing to a deleted treatment.
    db_.transaction([&](sql::Connection& conn) {
        for (const char* q :
             {"UPDATE health_treatments SET deleted_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP, "
              "sync_status = 'pending' WHERE id = ? AND ",
              "UPDATE health_treatment_birds SET deleted_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP, "
              "sync_status = 'pending' WHERE treatment_id = ? AND "}) {
            // Both texts end in "AND " and are completed by the live condition. Rows deleted
            // earlier therefore keep their own deletion time.
            SQLite::Statement st(conn, q + sql::live());
            st.bind(1, static_cast<std::int64_t>(treatment_id));
            st.exec();
        }
    });
    emit_changed();
}

namespace {

// Live treatments in progress whose end date has passed.
std::string finished_treatments_sql() {
    // The comparison is strict: a treatment that ends today is still in progress and is finished
    // from tomorrow on. An empty end never finishes. Whoever uses this text has to bind :today.
    return "SELECT id FROM health_treatments WHERE " + sql::live() + " AND " + health::folded_status_sql("status") +
           " = 'em curso' AND TRIM(COALESCE(end_date, '')) <> '' AND end_date < :today";
}

}  // namespace

bool HealthService::has_finished_treatments(sql::Connection& conn, const std::string& today) const {
    // EXISTS stops at the first match and gives a single 0 or 1, which keeps this check cheap on
    // each listing and count.
    SQLite::Statement any(conn, "SELECT EXISTS (" + finished_treatments_sql() + ")");
    any.bind(":today", today);
    return any.executeStep() && any.getColumn(0).getInt() != 0;
}

// Returns how many treatments were completed; the bird rows are not in the number. Opens its own
// transaction, so it can run on the worker as well as on the calling thread.
int HealthService::complete_finished_treatments(const std::string& today) const {
    const std::string finished = finished_treatments_sql();
    return db_.transaction([&](sql::Connection& conn) -> int {
        // The bird rows must come first: they are found through treatments still in progress, and
        // once those were marked completed the same subquery would return none. A row without a
        // done date takes the treatment's end date, not today: ended on the 5th and completed on
        // the 8th, it says the 5th.
        SQLite::Statement birds(
            conn, "UPDATE health_treatment_birds SET status = :done, done_date = CASE WHEN TRIM(COALESCE(done_date, "
                  "'')) = '' THEN (SELECT t.end_date FROM health_treatments t WHERE t.id = treatment_id) "
                  "ELSE done_date END, updated_at = CURRENT_TIMESTAMP, sync_status = 'pending' WHERE " +
                      sql::live() + " AND " + open_bird_row_sql() + " AND treatment_id IN (" + finished + ")");
        birds.bind(":done", health::STATUS_COMPLETED);
        birds.bind(":today", today);
        birds.exec();
        SQLite::Statement treatments(conn,
                                     "UPDATE health_treatments SET status = :done, updated_at = CURRENT_TIMESTAMP, "
                                     "sync_status = 'pending' WHERE id IN (" +
                                         finished + ")");
        // Runs the same subquery with the same :today, within the same transaction, so it
        // completes the treatments whose bird rows were just handled.
        treatments.bind(":done", health::STATUS_COMPLETED);
        treatments.bind(":today", today);
        return treatments.exec();
    });
}

int HealthService::auto_complete_finished_treatments() {
    auto conn = db_.connect();
    return auto_complete_finished_treatments(conn);
}

int HealthService::auto_complete_finished_treatments(sql::Connection& conn) {
    // A completion under way on the worker ends first: this one then finds only what it left.
    completion_.wait_idle();
    // Taken once, so that the check and the completion judge by the same day even around midnight.
    const std::string today = clock().today_local();
    // Every listing and count comes here: take the write lock only when there is work.
    if (!has_finished_treatments(conn, today)) return 0;
    // Does not use the connection passed in, which serves for the check alone; the writing has its
    // own transaction.
    return complete_finished_treatments(today);
}

// ---- reads ------------------------------------------------------------------

std::vector<Row> HealthService::list_collections() const { return listings_.list_collections(); }

std::vector<Row> HealthService::list_products() const { return listings_.list_products(); }

std::vector<Row> HealthService::list_treatments(std::optional<std::int64_t> collection_id, const std::string& search,
                                                const std::string& status_filter) {
    // Has to come before the listing, which shows statuses as stored. It is also why this read is
    // not const.
    auto_complete_finished_treatments();
    return listings_.list_treatments(collection_id, search, status_filter);
}

std::vector<Row> HealthService::list_treatment_birds(std::int64_t treatment_id,
                                                     std::optional<std::int64_t> collection_id) const {
    // The reads that show a treatment's or a bird row's status wait for a completion under way.
    completion_.wait_idle();
    return listings_.list_treatment_birds(treatment_id, collection_id);
}

std::optional<Row> HealthService::get_treatment(std::int64_t treatment_id) const {
    completion_.wait_idle();
    return listings_.get_treatment(treatment_id);
}

HealthSummary HealthService::get_summary(std::optional<std::int64_t> collection_id) {
    // The check and the counts share a connection; the completion, when there is one, commits on
    // its own before the counts read.
    auto conn = db_.connect();
    // Waits for the worker and completes what is left, so the stored statuses and the counters
    // agree when this returns.
    auto_complete_finished_treatments(conn);
    return listings_.get_summary(conn, collection_id);
}

// For callers that should not wait for the completion: the counts are read at once and the writing
// is left to the worker. The counters do not suffer, because the summary already leaves a
// treatment past its end out of those in progress.
HealthSummary HealthService::get_summary_completing_aside(std::optional<std::int64_t> collection_id) {
    auto conn = db_.connect();
    const std::string today = clock().today_local();
    // Nothing is posted while an earlier job is still under way, so repeated calls do not pile up
    // the same work.
    if (completion_.idle() && has_finished_treatments(conn, today)) {
        // The date is copied into the job because the local variable is gone when it runs. The
        // service itself is used through this and has to stay alive until the job ends.
        completion_.post([this, today] {
            try {
                // The count is dropped and no change notice is sent from the worker.
                complete_finished_treatments(today);
            } catch (const std::exception& e) {
                // The next listing or count tries again.
                logging::get("services.health")->warn("Falha ao concluir os tratamentos terminados: {}", e.what());
            }
        });
    }
    // Does not wait for the job just posted, and reads on the connection opened at the start.
    return listings_.get_summary(conn, collection_id);
}

std::vector<Row> HealthService::get_bird_history(std::int64_t bird_id, int limit) const {
    // The history shows treatment statuses and done dates, both of which a completion under way
    // may be changing.
    completion_.wait_idle();
    return listings_.get_bird_history(bird_id, limit);
}

}  // namespace tavrelin
