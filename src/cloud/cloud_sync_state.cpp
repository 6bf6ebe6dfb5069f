/*
 * Keeps the sync state as one JSON object in a file and reads error counts out of results. Each
 * write loads the stored object, merges the updates and replaces the file, so keys that are not
 * mentioned survive.
 */
#include "cloud/cloud_sync_state.h"

#include <charconv>
#include <cmath>

#include "cloud/cloud_time.h"
#include "core/logger.h"
#include "shared/text/text.h"

namespace tavrelin::cloud {

namespace {
auto log() { return logging::get("services.cloud_sync"); }
}  // namespace

Json get_sync_state(const CloudEnv& env) {
    const auto path = env.paths.cloud_sync_state_path();
    std::error_code ec;
    // With the error code overload a failed check does not throw; it reads as a missing file.
    if (!std::filesystem::exists(path, ec)) return Json::object();
    try {
        Json state = Json::parse(read_text_file(path));
        return state.is_object() ? state : Json::object();
    } catch (const std::exception& e) {
        log()->error("Falha ao ler estado do sync cloud. {}", e.what());
        // An unreadable file counts as empty state, so the next write starts a new object.
        return Json::object();
    }
}

Json _write_sync_state(const CloudEnv& env, const Json& updates) {
    Json state = get_sync_state(env);
    if (updates.is_object())
        for (const auto& [k, v] : updates.items())
            if (!v.is_null()) state[k] = v;
    // Set after the merge, so it overrides any updated_at among the updates.
    state["updated_at"] = cloud_now();
    try {
        std::filesystem::create_directories(env.paths.data_dir());
        write_text_file_atomic(env.paths.cloud_sync_state_path(), dump_json(state));
    } catch (const std::exception& e) {
        log()->error("Falha ao guardar estado do sync cloud. {}", e.what());
    }
    // The merged state is returned even when saving failed.
    return state;
}

// Anything that cannot be read as a count is taken as an error.
bool result_has_errors(const Json& result) {
    if (!result.is_object()) return true;
    const auto it = result.find("errors");
    if (it == result.end() || it->is_null()) return true;
    if (it->is_number_integer()) return it->get<long long>() > 0;
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // The cast drops the fraction: 0.5 counts as no error, 1.5 as one.
        return !std::isfinite(v) || static_cast<long long>(v) > 0;
    }
    if (it->is_string()) {
        const std::string t = text::trim(it->get_ref<const std::string&>());
        long long v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole text must be a number, so "3x" is an error and " 0 " is not.
        if (ec != std::errc{} || end != t.data() + t.size() || t.empty()) return true;
        return v > 0;
    }
    return true;
}

}  // namespace tavrelin::cloud
