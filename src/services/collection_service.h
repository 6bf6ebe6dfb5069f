#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "models/collection.h"
#include "repositories/collection_repository.h"

namespace tavrelin {

// The species tabs: their naming rules and change events. Refusals are
// DomainErrors carrying the sentence to show; only the table's uniqueness
// failure becomes a sentence, other database failures pass unchanged.
class CollectionService {
public:
    CollectionService(CollectionRepository repository, EventBus& event_bus);

    std::vector<Collection> list_collections() const;
    std::optional<Collection> get_collection(std::int64_t collection_id) const;

    // Emits collections_changed.
    Collection create_collection(const std::string& name) const;
    // Emits collections_changed, then collection_changed with the id.
    Collection rename_collection(std::int64_t collection_id, const std::string& new_name) const;
    // Emits collections_changed, then collection_deleted with the id; returns the
    // species as it was before. Leaves the context's current species alone.
    Collection delete_collection(std::int64_t collection_id) const;

private:
    CollectionRepository repository_;
    EventBus& event_bus_;
};

}  // namespace tavrelin
