#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "config/config.h"
#include "services/stability_service.h"

namespace tavrelin {

struct CrashStartup {
    // True when the previous run did not reach its orderly close.
    bool previous_crash = false;
    // The previous marker's content, or an empty object.
    nlohmann::ordered_json previous_state = nlohmann::ordered_json::object();
};

// The crash marker: records that a run is in progress so the next start can
// tell whether this one ended in order.
class CrashRecovery {
public:
    static constexpr const char* STATE_FILE_NAME = "runtime_state.json";

    explicit CrashRecovery(const config::Paths& paths);
    explicit CrashRecovery(std::filesystem::path state_path);
    // After startup, marks the run closed, as the exit handler would.
    ~CrashRecovery();
    CrashRecovery(const CrashRecovery&) = delete;
    CrashRecovery& operator=(const CrashRecovery&) = delete;

    // Reads the previous marker and writes this run's. Throws when the marker
    // cannot be written.
    CrashStartup startup();
    // Marks the run closed once startup has written its marker. Never throws;
    // may be called again (later closed_at).
    void shutdown() noexcept;

    const std::filesystem::path& state_path() const { return state_path_; }
    const std::string& session_id() const { return session_id_; }

private:
    void write_marker(bool running, const std::string& started_at, const std::string& closed_at) const;

    std::filesystem::path state_path_;
    std::string session_id_;
    bool started_ = false;
    stability::ExitHookId exit_hook_ = 0;
};

}  // namespace tavrelin
