#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The readings of a bird's typed status and origin that the bird rules and the
// automatic money entries share.
namespace tavrelin::bird_rules {

// Number of UTF-8 code points, so a limit counts letters, not bytes.
std::size_t code_points(std::string_view text);

// The stored status word for a typed status: "Ativa", "Retida", "Vendida",
// "Reservada", "Falecida", "Transferida", or the trimmed text as typed when no
// rule knows it; empty gives "Ativa".
std::string normalize_status(std::string_view status);

// A status meaning the bird was sold ("vend", "sold" in its lower case).
bool is_sale_status(std::string_view status);
// A status that ends the bird's active pairs: sold or dead. A transfer does not.
bool ends_pairs(std::string_view status);
// An origin saying the bird was bought ("compr", "purchase"), which asks for a
// purchase price.
bool is_purchase_origin(std::string_view origin);
// An origin whose purchase price becomes an automatic expense: also "adquir".
bool origin_makes_purchase_entry(std::string_view origin);

}  // namespace tavrelin::bird_rules
