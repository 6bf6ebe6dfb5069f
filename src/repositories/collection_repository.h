#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/database.h"
#include "models/collection.h"

namespace tavrelin {

// The species tabs (table collections) and the delete of a whole species with
// everything recorded under it. Reads fill id, name and created_at only.
class CollectionRepository {
public:
    explicit CollectionRepository(DatabaseManager db);

    // Live species by id.
    std::vector<Collection> list_all() const;
    std::optional<Collection> get_by_id(std::int64_t collection_id) const;
    // Live species whose name equals the text with A to Z folded; the text is
    // compared as given.
    std::optional<Collection> get_by_name(const std::string& name) const;

    // Revives the tombstone holding exactly this name, else inserts a new row
    // with a sync id. A live species of exactly this name fails on the table's
    // uniqueness.
    Collection create(const std::string& name) const;
    // Renames a live species; no value (nothing written) for any other id. A name
    // held by another row fails on the table's uniqueness.
    std::optional<Collection> rename(std::int64_t collection_id, const std::string& new_name) const;
    // Deletes the species and its records in one transaction.
    void delete_(std::int64_t collection_id) const;

private:
    DatabaseManager db_;
};

}  // namespace tavrelin
