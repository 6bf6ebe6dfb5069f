/*
 * Keeps a small JSON file that says whether a run is in progress. startup reads what the previous
 * run left, reports a crash if it still says running, and only then replaces it with this run's
 * marker; shutdown rewrites it as closed. An exit hook and the destructor both lead to shutdown,
 * and until started_ is set neither touches the file. A failed write stops startup with a
 * DomainError but is only logged while closing.
 */
#include "services/crash_recovery.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/clock.h"
#include "core/domain_error.h"
#include "core/logger.h"
#include "core/uuid.h"
#include "platform/durable_file.h"
#include "platform/platform.h"

namespace tavrelin {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

auto log() { return logging::get("services.crash_recovery"); }

// The marker's content; a missing, unreadable or foreign file gives an empty object.
ordered_json read_marker(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return ordered_json::object();
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("não foi possível abrir " + path.string());
        std::ostringstream ss;
        ss << in.rdbuf();
        auto j = ordered_json::parse(ss.str());
        return j.is_object() ? j : ordered_json::object();
    } catch (const std::exception& e) {
        log()->warn("Falha ao ler estado runtime. {}", e.what());
        return ordered_json::object();
    }
}

// The value comes from a file and need not be a boolean: the number 1 counts as true, 0 and null
// as false.
bool truthy(const ordered_json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
    return false;
}

// runtime_state.json gives runtime_state.tmp in the same folder, which keeps the replacement on
// one file system.
fs::path tmp_path_of(const fs::path& path) {
    fs::path tmp = path;
    tmp.replace_extension(".tmp");
    return tmp;
}

}  // namespace

CrashRecovery::CrashRecovery(const config::Paths& paths) : CrashRecovery(paths.data_dir() / STATE_FILE_NAME) {}

CrashRecovery::CrashRecovery(fs::path state_path) : state_path_(std::move(state_path)), session_id_(new_uuid_v4()) {}

CrashRecovery::~CrashRecovery() {
    if (!started_) return;
    // The hook holds this object's address, so it must be gone before the object is.
    stability::remove_exit_hook(exit_hook_);
    shutdown();
}

void CrashRecovery::write_marker(bool running, const std::string& started_at, const std::string& closed_at) const {
    ordered_json j;
    j["running"] = running;
    j["session_id"] = session_id_;
    j["pid"] = platform::current_pid();
    j["started_at"] = started_at;
    j["closed_at"] = closed_at;
    // The replace handler turns invalid UTF-8 into a replacement character, where the default
    // handler would make dump throw.
    platform::write_file_durably(state_path_, tmp_path_of(state_path_),
                                j.dump(2, ' ', false, ordered_json::error_handler_t::replace));
}

CrashStartup CrashRecovery::startup() {
    // A marker that cannot be written (a full disk, a read-only folder) stops
    // the start with the folder and the reason, as the lock does.
    const auto cannot_write = [this](const std::exception& e) {
        log()->error("Falha ao gravar estado runtime. {}", e.what());
        return DomainError(
            stability::data_folder_write_sentence(state_path_.parent_path(), stability::error_code_of(e)));
    };
    try {
        fs::create_directories(state_path_.parent_path());
    } catch (const std::exception& e) {
        throw cannot_write(e);
    }
    CrashStartup result;
    // Must come before write_marker, which replaces the only record of how the last run ended.
    result.previous_state = read_marker(state_path_);
    if (result.previous_state.contains("running") && truthy(result.previous_state.at("running"))) {
        result.previous_crash = true;
        log()->warn("Crash/fecho inesperado detetado. Estado anterior: {}",
                    result.previous_state.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    }
    try {
        write_marker(true, clock().now_local(), "");
    } catch (const std::exception& e) {
        throw cannot_write(e);
    }
    // Registered only after the marker is on the disk, and only once even if startup is called
    // again.
    if (!started_) exit_hook_ = stability::add_exit_hook([this] { shutdown(); });
    started_ = true;
    return result;
}

void CrashRecovery::shutdown() noexcept {
    // A run that never wrote its marker has nothing to close: the marker on
    // the disk is the previous run's, and a crash it records must stay seen.
    if (!started_) return;
    try {
        // The marker is rewritten as a whole, so started_at is fetched from the file to carry it
        // over; if missing or not text, it becomes empty.
        const ordered_json current = read_marker(state_path_);
        std::string started_at;
        if (current.contains("started_at") && current.at("started_at").is_string())
            started_at = current.at("started_at").get<std::string>();
        write_marker(false, started_at, clock().now_local());
        log()->info("Estado runtime fechado corretamente.");
    } catch (const std::exception& e) {
        // Logging can throw as well, and an exception leaving a noexcept function ends the
        // program.
        try {
            log()->error("Falha ao gravar estado de fecho. {}", e.what());
        } catch (...) {
        }
    }
}

}  // namespace tavrelin
