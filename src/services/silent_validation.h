#pragma once

#include <filesystem>
#include <optional>

#include "config/config.h"
#include "core/file_state.h"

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
    // checked: the file as the preflight found it. A run that repairs nothing on
    // that very file notes its state beside it (clean_state_path); a later run
    // given a check of the same state skips the pass: the file is the one found clean.
    void run(const std::optional<CheckedFileState>& checked = std::nullopt) const noexcept;

    const std::filesystem::path& db_path() const { return db_path_; }
    std::filesystem::path clean_state_path() const { return db_path_.string() + ".clean"; }

private:
    std::filesystem::path db_path_;
};

}  // namespace tavrelin
