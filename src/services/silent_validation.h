#pragma once

#include <filesystem>

#include "config/config.h"

namespace tavrelin {

// Repairs a few common data faults in place, at start and at close, without
// telling the user. The repairs stay local: updated_at and sync_status are
// left as they are.
class SilentValidation {
public:
    explicit SilentValidation(const config::Paths& paths);
    explicit SilentValidation(std::filesystem::path db_path);

    // All repairs commit together, or none on failure. A row whose repair
    // would break a constraint is left as it is and logged. Never throws.
    void run() const noexcept;

    const std::filesystem::path& db_path() const { return db_path_; }

private:
    std::filesystem::path db_path_;
};

}  // namespace tavrelin
