/*
 * Carries a bird between its stored record, the form's map of texts and the service's input. Both
 * map builders start from the same texts and add the prices in their own format; to_bird_data then
 * picks the known keys out of such a map.
 */
#include "modules/aves/bird_fields.h"

#include <fmt/format.h>

#include "shared/text/text.h"

namespace tavrelin::modules {

namespace {

// Looks up without inserting, so a missing key gives an empty text and the map stays unchanged.
std::string field(const BirdFields& f, const char* key) {
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

// Prices are left out because the two callers format them differently.
BirdFields text_fields(const Bird& b) {
    return {
        {"name", b.name.value_or("")},
        {"ring_number", b.ring_number.value_or("")},
        {"species", b.species.value_or("")},
        {"mutation_visual", b.mutation_visual.value_or("")},
        {"mutation_genetic", b.mutation_genetic.value_or("")},
        {"sex", b.sex.value_or("")},
        {"birth_date", b.birth_date.value_or("")},
        {"origin", b.origin.value_or("")},
        {"purchase_date", b.purchase_date.value_or("")},
        {"sale_date", b.sale_date.value_or("")},
        {"status", b.status.value_or("")},
        {"notes", b.notes.value_or("")},
        {"cage_no", b.cage_no.value_or("")},
        {"cites_name", b.cites_name.value_or("")},
        {"averbamento_ano", b.averbamento_ano.value_or("")},
        {"photo_original", b.photo_original.value_or("")},
        {"photo_thumb", b.photo_thumb.value_or("")},
    };
}

}  // namespace

BirdFields form_fields(const Bird& bird) {
    BirdFields f = text_fields(bird);
    // Rounds for display: 12.5 shows as "12.50", and no price as an empty text, distinct from
    // "0.00".
    const auto price = [](const Real& v) { return v ? fmt::format("{:.2f}", *v) : std::string(); };
    f["purchase_price"] = price(bird.purchase_price);
    f["sale_price"] = price(bird.sale_price);
    return f;
}

BirdFields full_payload(const Bird& bird, const BirdFields& overrides) {
    BirdFields f = text_fields(bird);
    // Whole strings moved in: GCC 12 at -O3 flags a literal copied over a blank as overlapping.
    if (text::trim(f["sex"]).empty()) f["sex"] = std::string("U");
    if (text::trim(f["status"]).empty()) f["status"] = std::string("Ativa");
    // Writes the shortest text that reads back as the same double, so 12.3456 stays "12.3456"
    // where the form's format would give "12.35".
    const auto number = [](const Real& v) { return v ? fmt::format("{}", *v) : std::string(); };
    f["purchase_price"] = number(bird.purchase_price);
    f["sale_price"] = number(bird.sale_price);
    // Applied last, so an override wins even over the defaults: an empty status passed here stays
    // empty and does not become "Ativa".
    for (const auto& [key, value] : overrides) f[key] = value;
    return f;
}

// Unknown keys are ignored and absent ones become empty texts, so a map holding only the changed
// fields would blank the rest; full_payload supplies a complete one.
BirdData to_bird_data(const BirdFields& f) {
    BirdData d;
    d.name = field(f, "name");
    d.ring_number = field(f, "ring_number");
    d.species = field(f, "species");
    d.mutation_visual = field(f, "mutation_visual");
    d.mutation_genetic = field(f, "mutation_genetic");
    d.sex = field(f, "sex");
    d.birth_date = field(f, "birth_date");
    d.status = field(f, "status");
    d.origin = field(f, "origin");
    d.purchase_price = MoneyInput(field(f, "purchase_price"));
    d.purchase_date = field(f, "purchase_date");
    d.sale_price = MoneyInput(field(f, "sale_price"));
    d.sale_date = field(f, "sale_date");
    d.notes = field(f, "notes");
    d.cage_no = field(f, "cage_no");
    d.cites_name = field(f, "cites_name");
    d.averbamento_ano = field(f, "averbamento_ano");
    d.photo_original = field(f, "photo_original");
    d.photo_thumb = field(f, "photo_thumb");
    return d;
}

}  // namespace tavrelin::modules
