/*
 * Gathers what is known about one bird and turns it into the texts, badge, permitted actions and
 * tables of its record window. load_bird_record() does the reading; the functions after it take
 * the loaded record and touch neither the service nor any widget. Because they work from the same
 * snapshot, the summary, the data rows and the timeline agree with each other. Missing values
 * become dashes or short phrases, and the lists give a placeholder line when there is nothing to
 * show.
 */
#include "modules/aves/bird_record_model.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "modules/aves/bird_list_rules.h"
#include "services/bird_service.h"
#include "shared/text/text.h"

namespace tavrelin::modules {

namespace {

const QString DASH = QStringLiteral("—");

// Missing and empty texts both come out empty, so the callers below need to test for blank only
// once.
QString q(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }
QString q(const Row& row, const char* key) { return q(row.text(key)); }
// The value, or `fallback` when it is missing or blank.
QString or_else(const QString& value, const QString& fallback) {
    return value.trimmed().isEmpty() ? fallback : value;
}
QString or_dash(const Text& value) { return or_else(q(value), DASH); }
// A missing number reads as 0, so id_text() shows "0" for it. Where a missing value has a meaning
// of its own, the callers check is_null() first.
std::int64_t number(const Row& row, const char* key) { return row.integer(key).value_or(0); }
QString id_text(const Row& row, const char* key) { return QString::number(number(row, key)); }

// Both texts go into a single arg() call, which replaces the markers in one pass, so a name that
// contains "%2" is left alone. A bird named Kiko without a ring gives "Kiko [sem anilha]".
QString name_ring(const QString& name, const QString& ring, const QString& no_name) {
    return QStringLiteral("%1 [%2]").arg(or_else(name, no_name), or_else(ring, QStringLiteral("sem anilha")));
}

// A price of 0 is shown as "€0.00" here, unlike in the list indicators, because only a missing
// price is left out. A price of 25 with a date gives "€25.00 • 2024-05-01", and a date without a
// price stands alone.
QString money_and_date(const Real& price, const Text& date) {
    const QString day = q(date).trimmed();
    if (price) return QStringLiteral("€") + money_text(*price) + (day.isEmpty() ? QString() : QStringLiteral(" • ") + day);
    return or_else(day, DASH);
}

// Spells out "U" as "Indefinido" where the list's sex_label() shows a dash; the dash here means
// that nothing is stored. Other codes appear as they are.
QString sex_word(const Text& sex) {
    if (!sex || text::trim(*sex).empty()) return DASH;
    if (*sex == "M") return QStringLiteral("Macho");
    if (*sex == "F") return QStringLiteral("Fêmea");
    if (*sex == "U") return QStringLiteral("Indefinido");
    return q(sex);
}

bool is_set(const QString& s) { return !s.trimmed().isEmpty(); }

}  // namespace

// The bird is read first, so an unknown id returns before any of the related lists are queried.
std::optional<BirdRecord> load_bird_record(const BirdService& birds, std::int64_t bird_id) {
    std::optional<Bird> bird = birds.get_bird(bird_id);
    if (!bird) return std::nullopt;
    BirdRecord r;
    r.bird = std::move(*bird);
    r.parents = birds.get_parents(bird_id);
    r.current_partner = birds.get_current_partner(bird_id);
    r.birth_record = birds.get_birth_record(bird_id);
    r.children = birds.get_children(bird_id);
    r.siblings = birds.get_siblings(bird_id);
    r.partners = birds.get_partners(bird_id);
    r.history = birds.get_reproduction_history(bird_id);
    return r;
}

// Compares dates as text, which matches calendar order for the year-month-day form: "2023-12-31" <
// "2024-01-05". An empty text is below any date, so missing ones drop out by themselves.
QString last_activity(const BirdRecord& r) {
    std::string latest;
    for (const Text& d : {r.bird.sale_date, r.bird.purchase_date, r.bird.birth_date})
        latest = std::max(latest, d.value_or(""));
    // Only the last event of each pair counts; a pair's own start and end dates do not.
    for (const Row& h : r.history) latest = std::max(latest, h.text("last_event_date").value_or(""));
    return latest.empty() ? DASH : QString::fromStdString(latest);
}

// Returns label and value pairs in display order. The texts that need more than one field are put
// together first, and the list at the end then places them.
std::vector<std::pair<QString, QString>> record_data_rows(const BirdRecord& r) {
    const Bird& b = r.bird;
    QString parents;
    if (r.parents) {
        QStringList parts;
        // The id decides whether a parent is shown, not the name: a linked father without name or
        // ring still appears as "Pai: — [sem anilha]". If neither id is set, `parents` stays empty
        // and the row says there are no parents.
        if (!r.parents->is_null("father_bird_id"))
            parts << QStringLiteral("Pai: ") + name_ring(q(*r.parents, "father_name"), q(*r.parents, "father_ring"), DASH);
        if (!r.parents->is_null("mother_bird_id"))
            parts << QStringLiteral("Mãe: ") + name_ring(q(*r.parents, "mother_name"), q(*r.parents, "mother_ring"), DASH);
        parents = parts.join(QStringLiteral(" • "));
    }
    QString partner = QStringLiteral("Sem parceiro registado");
    // The current partner can come from a pair that is no longer active, so the state is added to
    // the text.
    if (r.current_partner)
        partner = name_ring(q(*r.current_partner, "partner_name"), q(*r.current_partner, "partner_ring"), DASH) +
                  (number(*r.current_partner, "is_active") == 1 ? QStringLiteral(" • ativo")
                                                                 : QStringLiteral(" • histórico"));
    QString birth = QStringLiteral("Sem registo direto da postura");
    if (r.birth_record) {
        // With pair 4, clutch 9 and egg 2 this reads "Casal #4 • Postura #9 • Ovo 2". The egg part
        // is dropped when no egg number is stored.
        birth = QStringLiteral("Casal #%1 • Postura #%2").arg(id_text(*r.birth_record, "pair_id"),
                                                              id_text(*r.birth_record, "clutch_id"));
        if (!r.birth_record->is_null("egg_no")) birth += QStringLiteral(" • Ovo ") + q(*r.birth_record, "egg_no");
    }
    return {
        {QStringLiteral("Anilha"), or_dash(b.ring_number)},
        {QStringLiteral("Espécie"), or_dash(b.species)},
        {QStringLiteral("Mutação visual"), or_dash(b.mutation_visual)},
        {QStringLiteral("Sexo"), sex_word(b.sex)},
        {QStringLiteral("Nascimento"), or_dash(b.birth_date)},
        {QStringLiteral("Estado"), or_dash(b.status)},
        {QStringLiteral("Origem"), or_dash(b.origin)},
        {QStringLiteral("Compra"), money_and_date(b.purchase_price, b.purchase_date)},
        {QStringLiteral("Venda"), money_and_date(b.sale_price, b.sale_date)},
        {QStringLiteral("Nº gaiola"), or_dash(b.cage_no)},
        {QStringLiteral("CITES"), or_dash(b.cites_name)},
        {QStringLiteral("Averbamento/ano"), or_dash(b.averbamento_ano)},
        {QStringLiteral("Pais"), parents.isEmpty() ? QStringLiteral("Sem pais associados") : parents},
        {QStringLiteral("Parceiro atual"), partner},
        {QStringLiteral("Última atividade"), last_activity(r)},
        {QStringLiteral("Registo de nascimento"), birth},
        {QStringLiteral("Notas"), or_dash(b.notes)},
    };
}

// Children are counted from the child records, while clutches and births are sums over the bird's
// pairs. The two sources are separate, so `born` need not equal `children`.
RecordCounts record_counts(const BirdRecord& r) {
    RecordCounts c;
    c.children = static_cast<int>(r.children.size());
    c.siblings = static_cast<int>(r.siblings.size());
    c.partners = static_cast<int>(r.partners.size());
    for (const Row& h : r.history) {
        c.clutches += static_cast<int>(number(h, "clutches_total"));
        c.born += static_cast<int>(number(h, "born_total"));
    }
    return c;
}

// Each arg() call fills the lowest marker still left, so the calls must follow the order %1 to %4.
QString record_summary(const BirdRecord& r) {
    const RecordCounts c = record_counts(r);
    return QStringLiteral("Resumo: %1 parceiro(s) • %2 postura(s) • %3 filho(s) • última atividade %4.")
        .arg(c.partners)
        .arg(c.clutches)
        .arg(c.children)
        .arg(last_activity(r));
}

Badge initial_badge() { return {QStringLiteral("ATIVA"), QStringLiteral("#e5e7eb"), QStringLiteral("#111827")}; }

// A pair counts only if it is marked active and names a partner. The badge and the actions both
// ask here, so a bird shown as breeding is also one whose pair can be opened.
bool has_active_pair(const BirdRecord& r) {
    return r.current_partner && !r.current_partner->is_null("partner_id") &&
           number(*r.current_partner, "is_active") == 1;
}

// The first match decides, and an active pair comes before the status: a bird marked sold whose
// pair is still active shows "EM REPRODUÇÃO". A status that matches no stem, such as "Retida" or a
// blank one, ends as active.
Badge record_badge(const BirdRecord& r) {
    const std::string status = text::lower_latin1(text::trim(r.bird.status));
    if (has_active_pair(r)) return {QStringLiteral("EM REPRODUÇÃO"), QStringLiteral("#fef3c7"), QStringLiteral("#92400e")};
    if (status_has_any(status, {"vend", "sold"}))
        return {QStringLiteral("VENDIDA"), QStringLiteral("#dbeafe"), QStringLiteral("#1d4ed8")};
    if (status_has_any(status, {"falec", "morr", "dead"}))
        return {QStringLiteral("FALECIDA"), QStringLiteral("#e5e7eb"), QStringLiteral("#111827")};
    if (status_has_any(status, {"transfer"}))
        return {QStringLiteral("TRANSFERIDA"), QStringLiteral("#ede9fe"), QStringLiteral("#6d28d9")};
    return {QStringLiteral("ATIVA NO PLANTEL"), QStringLiteral("#dcfce7"), QStringLiteral("#166534")};
}

// `paired` splits the pair actions: a new pair needs a bird without an active one, a new clutch
// needs one with it. Opening the pair does not depend on the status, so it stays possible for a
// bird that has left the stock.
RecordActions record_actions(const BirdRecord& r) {
    const bool stock = is_active_stock(r.bird.status);
    const bool paired = has_active_pair(r);
    const std::string sex = r.bird.sex.value_or("");
    RecordActions a;
    // Pairing needs a known sex, so "U" or a missing value rules it out.
    a.create_pair = stock && !paired && (sex == "M" || sex == "F");
    a.open_pair = paired;
    a.new_clutch = stock && paired;
    a.mark_sold = stock;
    a.mark_dead = stock;
    // Depends on a stored path alone; whether the file still exists is not checked here.
    a.open_photo = !text::trim(r.bird.photo_original).empty();
    return a;
}

// Pairs each text with the id of the bird it describes. The placeholder has no id, which marks it
// as a line that leads to no bird.
std::vector<RelationLine> relative_lines(const std::vector<Row>& birds) {
    std::vector<RelationLine> out;
    for (const Row& b : birds)
        out.push_back({QStringLiteral("#%1 • %2 • %3")
                           .arg(id_text(b, "id"), name_ring(q(b, "name"), q(b, "ring_number"), QStringLiteral("Sem nome")),
                                or_else(q(b, "birth_date"), QStringLiteral("sem data"))),
                       b.integer("id")});
    if (out.empty()) out.push_back({QStringLiteral("Sem registos."), std::nullopt});
    return out;
}

// The number in the text is the pair's id, but the id that goes with the line is the partner's, so
// following a line leads to a bird and not to a pair.
std::vector<RelationLine> partner_lines(const std::vector<Row>& partners) {
    std::vector<RelationLine> out;
    for (const Row& p : partners)
        out.push_back({QStringLiteral("Casal #%1 • %2 • %3")
                           .arg(id_text(p, "id"), name_ring(q(p, "partner_name"), q(p, "partner_ring"), DASH),
                                number(p, "is_active") == 1 ? QStringLiteral("Ativo") : QStringLiteral("Histórico")),
                       p.integer("partner_id")});
    if (out.empty()) out.push_back({QStringLiteral("Sem registos."), std::nullopt});
    return out;
}

std::vector<QStringList> history_rows(const BirdRecord& r) {
    std::vector<QStringList> out;
    for (const Row& h : r.history) {
        const QString start = q(h, "start_date").trimmed(), end = q(h, "end_date").trimmed();
        // One missing end still shows the arrow: a pair that started on 2024-02-01 and has not
        // ended gives "2024-02-01 → —". With both missing a single dash is enough.
        const QString period = start.isEmpty() && end.isEmpty()
                                   ? DASH
                                   : QStringLiteral("%1 → %2").arg(or_else(start, DASH), or_else(end, DASH));
        out.push_back({id_text(h, "pair_id"), name_ring(q(h, "partner_name"), q(h, "partner_ring"), DASH), period,
                       number(h, "is_active") == 1 ? QStringLiteral("Sim") : QStringLiteral("Não"),
                       id_text(h, "clutches_total"), id_text(h, "eggs_total"), id_text(h, "born_total"),
                       or_else(q(h, "last_event_date"), DASH)});
    }
    // Has eight cells like the ordinary rows, so the table's columns stay filled.
    if (out.empty()) out.push_back({DASH, QStringLiteral("Sem histórico reprodutivo"), {}, {}, {}, {}, {}, {}});
    return out;
}

// Works in stages: collect events from the parts of the record, drop repeats, sort, then fill in
// what is shown for missing dates. Collecting order does not decide the final order, so a new kind
// of event can be added at any point before the repeats are dropped.
std::vector<TimelineEvent> timeline(const BirdRecord& r) {
    const Bird& b = r.bird;
    std::vector<TimelineEvent> events;
    const QString ring = q(b.ring_number).trimmed();
    if (is_set(q(b.birth_date)))
        events.push_back({q(b.birth_date), QStringLiteral("🟢 Nascimento"),
                          q(b.name) + QStringLiteral(" nasceu") +
                              (ring.isEmpty() ? QString() : QStringLiteral(" com anilha ") + ring) + QStringLiteral(".")});
    if (r.birth_record) {
        const Row& e = *r.birth_record;
        // Uses the hatching date and falls back to the laying date. With neither, the event stays
        // without a date and goes to the end.
        events.push_back({or_else(q(e, "hatch_date"), q(e, "lay_date")), QStringLiteral("🟡 Postura"),
                          QStringLiteral("Origem na postura #%1 do casal #%2").arg(id_text(e, "clutch_id"), id_text(e, "pair_id")) +
                              (e.is_null("egg_no") ? QString() : QStringLiteral(" • ovo ") + q(e, "egg_no"))});
    }
    // A price alone is enough to show a purchase; without a date the event is listed among the
    // undated ones.
    if (is_set(q(b.purchase_date)) || b.purchase_price) {
        QString detail = QStringLiteral("Entrada por compra");
        if (b.purchase_price) detail += QStringLiteral(" • €") + money_text(*b.purchase_price);
        if (is_set(q(b.origin))) detail += QStringLiteral(" • origem: ") + q(b.origin);
        events.push_back({q(b.purchase_date), QStringLiteral("🟢 Compra"), detail});
    }
    // One pair can give two events, its start and its end, and each needs its own date to appear.
    for (const Row& p : r.partners) {
        const QString who = name_ring(q(p, "partner_name"), q(p, "partner_ring"), QStringLiteral("Parceiro sem nome"));
        if (is_set(q(p, "start_date")))
            events.push_back({q(p, "start_date"), QStringLiteral("❤️ Casal"), QStringLiteral("Início de casal com ") + who});
        if (is_set(q(p, "end_date")))
            events.push_back({q(p, "end_date"), QStringLiteral("🔴 Fim casal"), QStringLiteral("Fim de casal com ") + who});
    }
    for (const Row& h : r.history)
        if (is_set(q(h, "last_event_date")))
            events.push_back({q(h, "last_event_date"), QStringLiteral("🥚 Reprodução"),
                              QStringLiteral("Casal #%1 • %2 postura(s) • %3 ovo(s) • %4 nascido(s)")
                                  .arg(id_text(h, "pair_id"), id_text(h, "clutches_total"), id_text(h, "eggs_total"),
                                       id_text(h, "born_total"))});
    // Children without a birth date are left out here, although record_counts() still counts them.
    for (const Row& c : r.children)
        if (is_set(q(c, "birth_date"))) {
            const QString child_ring = q(c, "ring_number").trimmed();
            events.push_back({q(c, "birth_date"), QStringLiteral("🐣 Filho"),
                              QStringLiteral("Filho: ") + or_else(q(c, "name"), QStringLiteral("Sem nome")) +
                                  (child_ring.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(child_ring))});
        }
    const QString status = q(b.status).trimmed();
    // The status is part of the sale's detail, so the separate status event below is needed only
    // when there is neither a sale date nor a sale price.
    if (is_set(q(b.sale_date)) || b.sale_price) {
        QString detail = QStringLiteral("Saída / venda");
        if (b.sale_price) detail += QStringLiteral(" • €") + money_text(*b.sale_price);
        detail += QStringLiteral(" • estado: ") + or_else(status, DASH);
        events.push_back({q(b.sale_date), QStringLiteral("🔵 Saída"), detail});
    } else if (!status.isEmpty() && status != QLatin1String("Ativa") && status != QLatin1String("Retida") &&
               status != QLatin1String("Reservada")) {
        // The first ten characters of a time stamp are its date: "2024-05-01 10:20:30" becomes
        // "2024-05-01", which sorts with the other dates.
        events.push_back({q(b.updated_at).left(10), QStringLiteral("⚫ Estado"), QStringLiteral("Estado atual: ") + status});
    }

    // Equal events once (the first); by date as text, the undated last, then kind and detail.
    std::vector<TimelineEvent> unique;
    std::set<std::tuple<QString, QString, QString>> seen;
    for (auto& e : events) {
        // Trimmed before the comparison, so two events that differ only by spaces around the date
        // count as equal.
        e.date = e.date.trimmed();
        // insert() reports true just for a combination not met before, so the first of several
        // equal events is kept.
        if (seen.insert({e.date, e.kind, e.detail}).second) unique.push_back(e);
    }
    // An undated event gets "9999-99-99" as its key, which sorts after any real date. UTF-8 bytes
    // compare by code point, so the order within a day is fixed and does not depend on the
    // language settings.
    const auto key = [](const TimelineEvent& e) {
        return std::make_tuple((e.date.isEmpty() ? QStringLiteral("9999-99-99") : e.date).toUtf8(), e.kind.toUtf8(),
                               e.detail.toUtf8());
    };
    std::stable_sort(unique.begin(), unique.end(), [&](const auto& a, const auto& b2) { return key(a) < key(b2); });
    // The dash is put in after sorting, because the sort key recognises an undated event by its
    // empty date.
    for (auto& e : unique)
        if (e.date.isEmpty()) e.date = DASH;
    if (unique.empty())
        unique.push_back({DASH, QStringLiteral("Sem eventos"), QStringLiteral("Ainda não há histórico suficiente desta ave.")});
    return unique;
}

// Joins the ring and the name, in that order, leaving out a blank one. With both blank the bird's
// number is used, and 0 when it has no id yet.
QString health_label(const Bird& bird) {
    QStringList parts;
    for (const Text& t : {bird.ring_number, bird.name})
        if (!text::trim(t).empty()) parts << QString::fromStdString(text::trim(t));
    return parts.isEmpty() ? QStringLiteral("Ave #%1").arg(bird.id.value_or(0)) : parts.join(QStringLiteral(" • "));
}

// The ring is the last text put in, so a "%" sign inside it cannot be taken for a marker by a
// later arg().
QString record_title(const Bird& bird) {
    const std::string ring = text::trim(bird.ring_number);
    return QStringLiteral("Ficha da ave #%1 • %2")
        .arg(bird.id.value_or(0))
        .arg(ring.empty() ? QStringLiteral("Sem anilha") : QString::fromStdString(ring));
}

}  // namespace tavrelin::modules
