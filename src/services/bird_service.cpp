/*
 * Checks and saves bird records, and answers the pages' reads by handing them to the bird
 * repository, mostly with the current species. A save runs in one transaction: the typed fields
 * are checked and turned into a Bird, the parents are checked, the row and parent link are
 * written, then active pairs and automatic money entries are brought into line. What changed is
 * collected in a Saved, and events go out only after the transaction has returned. Table
 * constraint failures are turned into sentences for the user on the way out. Chicks take the same
 * checks but run inside a transaction their caller owns.
 */
#include "services/bird_service.h"

#include <chrono>
#include <fmt/format.h>
#include <sqlite3.h>
#include <string_view>
#include <utility>

#include "core/clock.h"
#include "core/domain_error.h"
#include "core/events.h"
#include "services/bird_rules.h"
#include "shared/validation/validation.h"

namespace tavrelin {

using validation::clean_text;

// Carries the outcome of a save out of its transaction, so that emit_saved can tell listeners
// about it after the commit. The flags start false, and a step that does not run leaves its flag
// so.
struct BirdService::Saved {
    Bird bird;
    bool pairs_ended = false;
    bool expense_changed = false;
    bool revenue_changed = false;
};

namespace {

// Both limits are compared with code_points of the cleaned text, so accented letters count once
// and surrounding blanks do not use up the length.
constexpr std::size_t MAX_RING = 80;
constexpr std::size_t MAX_SPECIES = 120;

// An id of 0 means no parent, just like an id without a value; both the checks and the link
// writing go through this test.
bool given(const Id& id) { return id && *id != 0; }
// Turns 0 into no value, so that set_parents is not handed 0 as if it were a bird's id.
Id parent_or_none(const Id& id) { return given(id) ? id : Id(); }

// A date already checked by parse_iso_date, or no value for an empty one.
std::optional<std::chrono::year_month_day> checked_date(const std::string& text) {
    return validation::parse_iso_date(text);
}

// The lenient counterpart of checked_date: a date that does not parse counts as absent. It reads
// dates of records already stored, where a bad start date in a pair would otherwise abort the save
// of the bird.
std::optional<std::chrono::year_month_day> date_or_none(const Text& text) {
    try {
        return validation::parse_iso_date(text.value_or(""));
    } catch (const DomainError&) {
        return std::nullopt;
    }
}

// No date passes. The test is on the year alone: 1899-12-31 is refused and 1900-01-01 is accepted.
void refuse_before_1900(const std::optional<std::chrono::year_month_day>& date, const char* sentence) {
    if (date && date->year() < std::chrono::year{1900}) throw DomainError(sentence);
}

// An empty price is no value; one that does not read is refused.
std::optional<double> read_price(const MoneyInput& price, const char* refusal) {
    // Must come before read(), whose missing result is taken below as unreadable text; without
    // this line a blank price would be refused.
    if (price.empty()) return std::nullopt;
    const std::optional<double> value = price.read();
    if (!value) throw DomainError(refusal);
    return value;
}

// A price of 0 counts as not given in the sale and purchase rules, although checked_fields still
// stores it as 0.
bool nonzero(const std::optional<double>& price) { return price && *price != 0.0; }

// Runs a save, turning a failed table constraint into the user's sentence; the
// transaction has rolled back by then, so nothing of the save is stored.
template <class F>
auto with_save_sentences(const char* other_failure, F&& save) {
    // Only SQLite exceptions are caught, so a DomainError thrown by the checks inside the save
    // reaches the user with its own sentence.
    try {
        return save();
    } catch (const SQLite::Exception& e) {
        // SQLite keeps the primary code in the low byte and the detail above it: a unique
        // violation is 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT. Without the mask an
        // extended code would not match. Other errors, such as a busy database, go on unchanged.
        if ((e.getErrorCode() & 0xFF) != SQLITE_CONSTRAINT) throw;
        // Rings are unique across species in the table, case and all.
        if (std::string_view(e.what()).find("ring_number") != std::string_view::npos)
            throw DomainError("Já existe uma ave com essa anilha.");
        // Reached by constraint failures that do not mention the ring, such as a foreign key; the
        // caller supplies the sentence that fits its operation.
        throw DomainError(other_failure);
    }
}

}  // namespace

// Fields without a value become empty text. Sent back unchanged through an update, checked_fields
// then gives such a field as empty text, a missing sex as "U" and a missing status as "Ativa".
BirdData BirdData::from_bird(const Bird& bird) {
    BirdData d;
    d.name = bird.name.value_or("");
    d.ring_number = bird.ring_number.value_or("");
    d.species = bird.species.value_or("");
    d.mutation_visual = bird.mutation_visual.value_or("");
    d.mutation_genetic = bird.mutation_genetic.value_or("");
    d.sex = bird.sex.value_or("");
    d.birth_date = bird.birth_date.value_or("");
    d.status = bird.status.value_or("");
    d.origin = bird.origin.value_or("");
    d.purchase_price = MoneyInput(bird.purchase_price);
    d.purchase_date = bird.purchase_date.value_or("");
    d.sale_price = MoneyInput(bird.sale_price);
    d.sale_date = bird.sale_date.value_or("");
    d.notes = bird.notes.value_or("");
    d.cage_no = bird.cage_no.value_or("");
    d.cites_name = bird.cites_name.value_or("");
    d.averbamento_ano = bird.averbamento_ano.value_or("");
    d.photo_original = bird.photo_original.value_or("");
    d.photo_thumb = bird.photo_thumb.value_or("");
    return d;
}

// pairs_ takes its database from the member repository_, not from the parameter, which has been
// moved from by then. This relies on repository_ being declared before pairs_ in the class, since
// members are initialized in declaration order. The event bus is held by reference and the money
// services by plain pointer, so all of them must outlive this object.
BirdService::BirdService(BirdRepository repository, EventBus& event_bus, SpeciesGetter context_getter,
                         const ExpenseService* expense_service, const RevenueService* revenue_service)
    : repository_(std::move(repository)),
      pairs_(repository_.database()),
      event_bus_(event_bus),
      context_getter_(std::move(context_getter)),
      expense_service_(expense_service),
      revenue_service_(revenue_service) {}

// ---- reads ----------------------------------------------------------------------

std::vector<Bird> BirdService::list_birds(const std::string& query) const {
    // The getter is consulted on each call instead of a species being kept here, so a list read
    // after the user switches species is for the new one.
    return repository_.search_active(require_current_species(context_getter_), query);
}

std::vector<Bird> BirdService::list_archived_birds(const std::string& query) const {
    return repository_.search_archived(require_current_species(context_getter_), query);
}

std::vector<BirdListRow> BirdService::list_bird_rows(const std::string& query) const {
    return repository_.search_active_rows(require_current_species(context_getter_), query);
}

std::vector<BirdListRow> BirdService::list_archived_bird_rows(const std::string& query) const {
    return repository_.search_archived_rows(require_current_species(context_getter_), query);
}

BirdRepository::StockRows BirdService::list_stock_bird_rows(const std::string& query) const {
    return repository_.search_stock_rows_both(require_current_species(context_getter_), query);
}

std::vector<Bird> BirdService::list_birds_by_sex(const std::string& sex) const {
    return repository_.list_by_sex(require_current_species(context_getter_), sex);
}

std::optional<Bird> BirdService::get_bird(std::int64_t bird_id) const { return repository_.get_by_id(bird_id); }

// Goes by the bird's id alone and needs no current species, unlike the reads of children,
// siblings, partners and history, which pass the current species along.
std::optional<Row> BirdService::get_parents(std::int64_t bird_id) const { return repository_.get_parents(bird_id); }

std::vector<Row> BirdService::get_children(std::int64_t bird_id) const {
    return repository_.get_children(bird_id, require_current_species(context_getter_));
}

std::vector<Row> BirdService::get_siblings(std::int64_t bird_id) const {
    return repository_.get_siblings(bird_id, require_current_species(context_getter_));
}

std::vector<Row> BirdService::get_partners(std::int64_t bird_id) const {
    return repository_.get_partners(bird_id, require_current_species(context_getter_));
}

std::optional<Row> BirdService::get_current_partner(std::int64_t bird_id) const {
    return repository_.get_current_partner(bird_id, require_current_species(context_getter_));
}

std::vector<Row> BirdService::get_reproduction_history(std::int64_t bird_id) const {
    return repository_.get_reproduction_history(bird_id, require_current_species(context_getter_));
}

std::optional<Row> BirdService::get_birth_record(std::int64_t bird_id) const {
    return repository_.get_birth_record(bird_id);
}

BirdRepository::BirdLinks BirdService::list_bird_links() const { return repository_.list_links(); }

// ---- rules ------------------------------------------------------------------------

// Checks the mapping in the order that decides which sentence the user sees and
// returns the bird's business fields as they are stored, in the current species.
Bird BirdService::checked_fields(sql::Connection& conn, const BirdData& data, Id bird_id,
                                 bool sale_terms_required, Id own_species) const {
    const std::string typed_sex = clean_text(data.sex);
    // A sex left empty is stored as "U". The codes are compared exactly, so a lower-case "f" is
    // refused.
    const std::string sex = typed_sex.empty() ? std::string("U") : typed_sex;
    if (sex != "F" && sex != "M" && sex != "U") throw DomainError("Sexo inválido.");
    const std::string ring = clean_text(data.ring_number);
    if (bird_rules::code_points(ring) > MAX_RING) throw DomainError("A anilha é demasiado longa.");
    const std::string species_name = clean_text(data.species);
    if (bird_rules::code_points(species_name) > MAX_SPECIES) throw DomainError("A espécie é demasiado longa.");
    // Dates are parsed before the database is asked anything, so a malformed one is refused first.
    // The parsed values serve the year limits, the sale and purchase rules and the stored form
    // further down.
    const auto birth = checked_date(data.birth_date);
    const auto purchase = checked_date(data.purchase_date);
    const auto sale = checked_date(data.sale_date);

    // A species handed in wins, which is how update_bird_in_own_species keeps the bird where it
    // is. Otherwise the current species is used, both for the ring check and for the returned
    // record.
    const std::int64_t species = own_species ? *own_species : require_current_species(context_getter_);
    // The bird's own id goes along so that saving a bird with its ring unchanged does not clash
    // with itself. Birds without a ring are not compared, so a species may hold many of them. A
    // clash with another species is not looked for here; it shows up as the table's constraint
    // failure, which with_save_sentences translates.
    if (!ring.empty() && repository_.find_by_ring_exact(conn, species, ring, bird_id))
        throw DomainError(fmt::format("Já existe uma ave com a anilha {}.", ring));

    validation::ensure_date_order(data.birth_date, data.purchase_date, "data de nascimento", "data de compra");
    validation::ensure_date_order(data.birth_date, data.sale_date, "data de nascimento", "data de venda");
    validation::ensure_date_order(data.purchase_date, data.sale_date, "data de compra", "data de venda");
    refuse_before_1900(birth, "A data de nascimento parece inválida.");
    refuse_before_1900(purchase, "A data de compra parece inválida.");
    refuse_before_1900(sale, "A data de venda parece inválida.");

    const std::optional<double> purchase_price = read_price(data.purchase_price, "Preço de compra inválido.");
    const std::optional<double> sale_price = read_price(data.sale_price, "Preço de venda inválido.");
    // Zero gets past this check and is kept, but the rules below treat it as no price.
    if (purchase_price && *purchase_price < 0.0) throw DomainError("O preço de compra não pode ser negativo.");
    if (sale_price && *sale_price < 0.0) throw DomainError("O preço de venda não pode ser negativo.");

    const std::string origin = clean_text(data.origin);
    // The origin asks for a price and the price asks for a date, so a bought bird ends up needing
    // both: "compra" with 50 and no date passes this check and fails the next. A price asks for
    // its date whatever the origin says.
    if (bird_rules::is_purchase_origin(origin) && !nonzero(purchase_price))
        throw DomainError("Se a origem for compra, indica um valor de compra.");
    if (nonzero(purchase_price) && !purchase)
        throw DomainError("Se existe preço de compra, indica também a data de compra.");
    const std::string status = bird_rules::normalize_status(data.status);
    // The status is normalized first, so this test sees the word that will be stored. For a chick
    // the flag is false and the two checks on a sold bird are skipped, yet the last one still
    // holds: a chick given a sale price of 30 needs a sale date.
    const bool sold = sale_terms_required && bird_rules::is_sale_status(status);
    if (sold && !nonzero(sale_price)) throw DomainError("Se a ave estiver vendida, indica um valor de venda.");
    if (sold && !sale) throw DomainError("Se a ave estiver vendida, indica também a data de venda.");
    if (nonzero(sale_price) && !sale) throw DomainError("Se existe preço de venda, indica também a data de venda.");

    // The record carries no parents; check_parents and set_parents handle them separately,
    // straight from the BirdData.
    Bird bird;
    bird.id = bird_id;
    bird.collection_id = species;
    bird.name = clean_text(data.name);
    bird.ring_number = ring;
    bird.species = species_name;
    bird.mutation_visual = clean_text(data.mutation_visual);
    bird.mutation_genetic = clean_text(data.mutation_genetic);
    bird.sex = sex;
    // Dates are written back from their parsed value rather than copied as typed, so they are
    // stored in one form; a missing date becomes empty text.
    bird.birth_date = birth ? validation::format_iso_date(*birth) : "";
    bird.status = status;
    bird.origin = origin;
    bird.purchase_price = purchase_price;
    bird.purchase_date = purchase ? validation::format_iso_date(*purchase) : "";
    bird.sale_price = sale_price;
    bird.sale_date = sale ? validation::format_iso_date(*sale) : "";
    bird.notes = clean_text(data.notes);
    bird.cage_no = clean_text(data.cage_no);
    bird.cites_name = clean_text(data.cites_name);
    bird.averbamento_ano = clean_text(data.averbamento_ano);
    bird.photo_original = clean_text(data.photo_original);
    bird.photo_thumb = clean_text(data.photo_thumb);
    return bird;
}

// A parent must be a live bird: a made-up id would fail on the foreign key, a
// deleted one would link a record nobody can open.
// On update, neither may be the bird itself or one of its descendants, or the
// pedigree would loop.
void BirdService::check_parents(sql::Connection& conn, const BirdData& data, Id bird_id) const {
    if (given(data.father_bird_id) && !repository_.get_by_id(conn, *data.father_bird_id))
        throw DomainError("O pai indicado não existe.");
    if (given(data.mother_bird_id) && !repository_.get_by_id(conn, *data.mother_bird_id))
        throw DomainError("A mãe indicada não existe.");
    // A bird being created has no id yet and so cannot have descendants; the loop check below is
    // for updates only.
    if (!bird_id) return;
    // If bird 1 is the father of 2 and 2 the father of 3, naming 3 as a parent of 1 is refused,
    // because 3 descends from 1.
    for (const Id& parent : {data.father_bird_id, data.mother_bird_id})
        if (given(parent) && repository_.is_self_or_descendant(conn, *bird_id, *parent))
            throw DomainError("Uma ave não pode ser pai ou mãe de si própria nem de um antepassado seu.");
}

// A sold or dead bird leaves its active pairs of the species. A pair with no
// end date ends on the day of the sale when the sale gives one, else today,
// and never before it started.
bool BirdService::end_active_pairs(sql::Connection& conn, const Bird& bird) const {
    const std::string status = bird.status.value_or("");
    if (!bird_rules::ends_pairs(status)) return false;
    // Only a sold status uses the sale date. A dead bird that also carries a sale date has its
    // pairs ended today, as does a sold bird whose sale date is missing or unreadable.
    const auto sale_day = bird_rules::is_sale_status(status) ? date_or_none(bird.sale_date) : std::nullopt;
    return end_pairs_on(conn, bird, sale_day ? *sale_day : clock().today_ymd());
}

bool BirdService::end_pairs_on(sql::Connection& conn, const Bird& bird,
                               std::chrono::year_month_day end_day) const {
    // Pairs are looked up by species and bird together, so a bird without a species has none to
    // find.
    if (!bird.collection_id) return false;
    const std::vector<Pair> pairs = pairs_.find_active_pairs_by_bird(conn, *bird.collection_id, *bird.id);
    for (Pair pair : pairs) {
        pair.is_active = 0;
        // An end date already present is kept and only the active flag changes.
        if (clean_text(pair.end_date).empty()) {
            // With an end day of 2024-06-01 and a pair started on 2024-06-10, the pair ends on
            // 2024-06-10. An unreadable start date does not hold the end day back.
            const auto start = date_or_none(pair.start_date);
            pair.end_date = validation::format_iso_date(start && *start > end_day ? *start : end_day);
        }
        pairs_.update(conn, pair);
    }
    // True when at least one active pair was found and closed, which is what decides whether
    // pair_changed is emitted.
    return !pairs.empty();
}

// Hands the money services the bird as the repository returned it, id included, on the save's own
// connection. Their entries therefore roll back with the bird when a later step throws.
void BirdService::sync_entries(sql::Connection& conn, const Bird& bird, Saved& saved) const {
    if (expense_service_) saved.expense_changed = expense_service_->sync_purchase_expense(conn, bird);
    if (revenue_service_) saved.revenue_changed = revenue_service_->sync_sale_revenue(conn, bird);
}

// Call only once the transaction has returned, or listeners would be told of a save that may still
// roll back. The money services are used without a null check because sync_entries sets their
// flags only when the service exists.
void BirdService::emit_saved(const Saved& saved) const {
    if (saved.pairs_ended) event_bus_.emit(events::PAIR_CHANGED);
    if (saved.expense_changed) expense_service_->emit_changed();
    if (saved.revenue_changed) revenue_service_->emit_changed();
    event_bus_.emit(events::BIRD_CHANGED);
}

// ---- writes -----------------------------------------------------------------------

Bird BirdService::create_bird(const BirdData& data) const {
    const Saved saved = with_save_sentences("Não foi possível gravar a ave.", [&] {
        return repository_.database().transaction([&](sql::Connection& conn) {
            const Bird fields = checked_fields(conn, data, std::nullopt);
            check_parents(conn, data, std::nullopt);
            // The row has to exist before the link: create returns the bird with its new id, which
            // set_parents and the money entries need. No pairs are ended here, since a new bird is
            // in none.
            Saved s{repository_.create(conn, fields)};
            if (given(data.father_bird_id) || given(data.mother_bird_id))
                repository_.set_parents(conn, *s.bird.id, parent_or_none(data.father_bird_id),
                                        parent_or_none(data.mother_bird_id));
            sync_entries(conn, s.bird, s);
            return s;
        });
    });
    // Reached only when the save went through; a refusal leaves by exception above and emits
    // nothing.
    emit_saved(saved);
    return saved.bird;
}

Bird BirdService::update_bird(std::int64_t bird_id, const BirdData& data) const {
    return update(bird_id, data, false);
}

Bird BirdService::update_bird_in_own_species(std::int64_t bird_id, const BirdData& data) const {
    return update(bird_id, data, true);
}

Bird BirdService::update(std::int64_t bird_id, const BirdData& data, bool own_species) const {
    const Saved saved = with_save_sentences("Não foi possível atualizar a ave.", [&] {
        return repository_.database().transaction([&](sql::Connection& conn) {
            Id species;
            if (own_species) {
                // The stored record is read inside the transaction just for its species, which
                // checked_fields needs before it can check the ring.
                const std::optional<Bird> stored = repository_.get_by_id(conn, bird_id);
                if (!stored) throw DomainError("Ave não encontrada.");
                species = stored->collection_id;
            }
            const Bird fields = checked_fields(conn, data, bird_id, true, species);
            // Comes after the field checks, so for an unknown bird an invalid field is reported
            // first. It comes before check_parents, which needs an existing bird to search for
            // descendants.
            if (!repository_.get_by_id(conn, bird_id)) throw DomainError("Ave não encontrada.");
            check_parents(conn, data, bird_id);
            std::optional<Bird> updated = repository_.update(conn, fields);
            if (!updated) throw DomainError("Ave não encontrada.");
            Saved s{std::move(*updated)};
            if (given(data.father_bird_id) || given(data.mother_bird_id))
                repository_.set_parents(conn, bird_id, parent_or_none(data.father_bird_id),
                                        parent_or_none(data.mother_bird_id));
            // Works from the updated record, whose status is already normalized. It runs on each
            // save of a sold or dead bird, not only when the status changes; once the pairs are
            // closed, a later save finds none and emits no pair_changed.
            s.pairs_ended = end_active_pairs(conn, s.bird);
            sync_entries(conn, s.bird, s);
            return s;
        });
    });
    emit_saved(saved);
    return saved.bird;
}

Bird BirdService::create_chick(sql::Connection& conn, const BirdData& data) const {
    // No transaction is opened here, so a failure undoes nothing by itself: the exception has to
    // leave the caller's transaction for the chick and whatever was stored before it to roll back.
    return with_save_sentences("Não foi possível gravar a ave.", [&] {
        // The false waives the price and date otherwise required of a sold bird.
        const Bird fields = checked_fields(conn, data, std::nullopt, false);
        check_parents(conn, data, std::nullopt);
        Bird bird = repository_.create(conn, fields);
        if (given(data.father_bird_id) || given(data.mother_bird_id))
            repository_.set_parents(conn, *bird.id, parent_or_none(data.father_bird_id),
                                    parent_or_none(data.mother_bird_id));
        return bird;
    });
}

// The bird's active pairs end today with it, as for a bird that died: a pair left
// active with a deleted bird is listed nowhere, yet it would keep the partner from
// being paired again.
void BirdService::delete_bird(std::int64_t bird_id) const {
    bool pairs_ended = false;
    try {
        pairs_ended = repository_.database().transaction([&](sql::Connection& conn) {
            // No live bird with this id means no pairs to end; the delete below is still
            // attempted.
            const std::optional<Bird> bird = repository_.get_by_id(conn, bird_id);
            // Ending the pairs shares the transaction with the delete, so if the delete is refused
            // the pairs are active again and keep their old end dates.
            const bool ended = bird && end_pairs_on(conn, *bird, clock().today_ymd());
            repository_.delete_(conn, bird_id);
            return ended;
        });
    } catch (const SQLite::Exception& e) {
        // A bird never synchronised is removed outright, which its pairs or children refuse.
        if ((e.getErrorCode() & 0xFF) != SQLITE_CONSTRAINT) throw;
        throw DomainError("Não foi possível apagar a ave.");
    }
    if (pairs_ended) event_bus_.emit(events::PAIR_CHANGED);
    // Sent after each delete that did not throw, whether or not pairs were ended.
    event_bus_.emit(events::BIRD_CHANGED);
}

}  // namespace tavrelin
