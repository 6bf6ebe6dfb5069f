/*
 * Resolves the current species id or throws.
 */
#include "services/species_scope.h"

#include "core/domain_error.h"

namespace tavrelin {

std::int64_t require_current_species(const SpeciesGetter& getter) {
    // The getter is tested first because calling an empty std::function throws bad_function_call.
    const std::optional<std::int64_t> id = getter ? getter() : std::nullopt;
    if (!id || *id == 0) throw DomainError(NO_CURRENT_SPECIES);
    return *id;
}

}  // namespace tavrelin
