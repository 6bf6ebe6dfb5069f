/*
 * Checks names and ids for the species tabs before handing a write to the repository, then
 * announces the change on the event bus. Each write keeps that order, so a refused or failed one
 * emits nothing. The checks made beforehand pick the precise sentence, while the table's
 * uniqueness constraint still catches a name taken in between.
 */
#include "services/collection_service.h"

#include <SQLiteCpp/Exception.h>

#include "core/domain_error.h"
#include "core/events.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {

constexpr const char* NAME_REQUIRED = "O nome da espécie é obrigatório.";
constexpr const char* NAME_TAKEN = "Já existe uma aba com esse nome.";
constexpr const char* NOT_FOUND = "Espécie não encontrada.";

// The extended code is needed because the primary code SQLITE_CONSTRAINT also covers foreign key
// and not-null failures, which must pass on unchanged.
bool is_unique_failure(const SQLite::Exception& e) {
    return e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE;
}

}  // namespace

// The bus is held by reference, so it must outlive the service.
CollectionService::CollectionService(CollectionRepository repository, EventBus& event_bus)
    : repository_(std::move(repository)), event_bus_(event_bus) {}

std::vector<Collection> CollectionService::list_collections() const { return repository_.list_all(); }

std::optional<Collection> CollectionService::get_collection(std::int64_t collection_id) const {
    return repository_.get_by_id(collection_id);
}

Collection CollectionService::create_collection(const std::string& name) const {
    const std::string clean = text::trim(name);
    if (clean.empty()) throw DomainError(NAME_REQUIRED);
    if (repository_.get_by_name(clean)) throw DomainError(NAME_TAKEN);
    Collection created;
    try {
        created = repository_.create(clean);
    } catch (const SQLite::Exception& e) {
        // Reached when the table refuses a name that the check above let through, for example one
        // inserted in between.
        if (is_unique_failure(e)) throw DomainError("Não foi possível criar a espécie.");
        throw;
    }
    event_bus_.emit(events::COLLECTIONS_CHANGED);
    return created;
}

Collection CollectionService::rename_collection(std::int64_t collection_id, const std::string& new_name) const {
    const std::string clean = text::trim(new_name);
    if (clean.empty()) throw DomainError(NAME_REQUIRED);
    if (!repository_.get_by_id(collection_id)) throw DomainError(NOT_FOUND);
    // The species' own name in other capitals is allowed.
    if (auto same = repository_.get_by_name(clean); same && same->id != collection_id) throw DomainError(NAME_TAKEN);
    std::optional<Collection> renamed;
    try {
        renamed = repository_.rename(collection_id, clean);
    } catch (const SQLite::Exception& e) {
        if (is_unique_failure(e)) throw DomainError("Não foi possível renomear a espécie.");
        throw;
    }
    // Deleted between the check and the write.
    if (!renamed) throw DomainError(NOT_FOUND);
    event_bus_.emit(events::COLLECTIONS_CHANGED);
    event_bus_.emit(events::COLLECTION_CHANGED, collection_id);
    return *renamed;
}

Collection CollectionService::delete_collection(std::int64_t collection_id) const {
    // Read before the delete, since the row is returned to the caller and can no longer be fetched
    // afterwards.
    auto existing = repository_.get_by_id(collection_id);
    if (!existing) throw DomainError(NOT_FOUND);
    repository_.delete_(collection_id);
    event_bus_.emit(events::COLLECTIONS_CHANGED);
    event_bus_.emit(events::COLLECTION_DELETED, collection_id);
    return *existing;
}

}  // namespace tavrelin
