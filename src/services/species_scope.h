#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tavrelin {

inline constexpr const char* NO_CURRENT_SPECIES = "Nenhuma espécie ativa selecionada.";

// Reads the current species id at each call, so a service follows the tab the
// user is on without being told.
using SpeciesGetter = std::function<std::optional<std::int64_t>()>;

// The current species id; DomainError NO_CURRENT_SPECIES when there is no getter,
// it gives no value, or it gives 0 (ids start at 1).
std::int64_t require_current_species(const SpeciesGetter& getter);

}  // namespace tavrelin
