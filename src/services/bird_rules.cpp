/*
 * Reads the free text typed for a bird's status and origin as the few meanings the rest of the
 * program acts on. Each reading cleans and lower-cases the text, then looks for whole words or
 * word fragments in Portuguese and English. The functions keep no state and refuse nothing: text
 * that matches no rule comes back as typed or answers false.
 */
#include "services/bird_rules.h"

#include <initializer_list>

#include "shared/text/text.h"
#include "shared/validation/validation.h"

namespace tavrelin::bird_rules {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts)
        if (text.find(p) != std::string_view::npos) return true;
    return false;
}

bool equals_any(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (text == w) return true;
    return false;
}

std::string lowered_trimmed(std::string_view text) { return text::lower_latin1(validation::clean_text(text)); }

}  // namespace


std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    // Counts the bytes that do not have the form 10xxxxxx, which UTF-8 uses only inside a
    // multi-byte letter; "é" is the bytes C3 A9 and counts as 1.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string normalize_status(std::string_view status) {
    const std::string trimmed = validation::clean_text(status);
    const std::string s = text::lower_latin1(trimmed);
    if (s.empty()) return "Ativa";
    if (equals_any(s, {"ativa", "ativo", "active"})) return "Ativa";
    if (equals_any(s, {"retida", "retido", "kept"})) return "Retida";
    if (equals_any(s, {"vendida", "vendido", "sold"})) return "Vendida";
    if (equals_any(s, {"reservada", "reservado", "reserved"})) return "Reservada";
    if (equals_any(s, {"falecida", "falecido", "morta", "morto", "dead"})) return "Falecida";
    if (equals_any(s, {"transferida", "transferido", "transferred"})) return "Transferida";
    // Fragments are tried only after the whole words, and the first match wins: "ativa, vendida
    // ontem" holds both "ativ" and "vend" and gives "Vendida".
    if (contains_any(s, {"vend", "sold"})) return "Vendida";
    if (contains_any(s, {"retid", "kept"})) return "Retida";
    if (contains_any(s, {"reserv"})) return "Reservada";
    if (contains_any(s, {"falec", "morr", "dead"})) return "Falecida";
    if (contains_any(s, {"transfer"})) return "Transferida";
    if (contains_any(s, {"ativ", "active"})) return "Ativa";
    return trimmed;
}

bool is_sale_status(std::string_view status) { return contains_any(lowered_trimmed(status), {"vend", "sold"}); }

// Knows fewer words than normalize_status: "morto" holds none of these fragments, but its stored
// word "Falecida" does, so pass the normalized status.
bool ends_pairs(std::string_view status) {
    return contains_any(lowered_trimmed(status), {"vend", "sold", "falec", "morr", "dead"});
}

bool is_purchase_origin(std::string_view origin) {
    return contains_any(lowered_trimmed(origin), {"compr", "purchase"});
}

bool origin_makes_purchase_entry(std::string_view origin) {
    return contains_any(lowered_trimmed(origin), {"compr", "purchase", "adquir"});
}

}  // namespace tavrelin::bird_rules
