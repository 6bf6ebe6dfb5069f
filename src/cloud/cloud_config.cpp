/*
 * Holds the cloud settings as one JSON object on disk, with nothing cached in memory. A read lays
 * the file's keys over the built-in defaults, and a save writes the merged object back whole.
 * Switching the cloud on or off is a load, one changed key and a save, while asking whether it is
 * on reads the file again. The effective address and key are worked out from a config the caller
 * has already loaded.
 */
#include "cloud/cloud_config.h"

#include "core/logger.h"
#include "platform/secret_store.h"

namespace tavrelin::cloud {

namespace {
auto log() { return logging::get("services.cloud_config"); }

// A missing key and a value of another type both give "", which sends the callers to the built-in
// value; get<std::string> on a number would throw.
std::string text_or_empty(const Json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || !it->is_string()) return {};
    return it->get<std::string>();
}
}  // namespace

CloudEnv CloudEnv::for_paths(const config::Paths& paths) {
    return CloudEnv{paths, platform::SecretStore::default_key_dir(), DEFAULT_TIMEOUT};
}

bool json_truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    // Only the length counts, so the texts "false" and "0" are on.
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

Json default_config() {
    Json d;
    d["enabled"] = false;
    d["sync_birds"] = true;
    d["sync_pairs"] = true;
    d["sync_clutches"] = true;
    d["url"] = DEFAULT_URL;
    d["key"] = DEFAULT_KEY;
    return d;
}

namespace {
// Merges top-level keys only: {"enabled": true} changes that key and keeps the other five
// defaults. Keys the defaults lack are kept too, and anything but an object yields the plain
// defaults.
Json overlay(const Json& over) {
    Json out = default_config();
    if (over.is_object())
        for (const auto& [k, v] : over.items()) out[k] = v;
    return out;
}

void write_config(const CloudEnv& env, const Json& config) {
    std::filesystem::create_directories(env.paths.data_dir());
    write_text_file_atomic(env.paths.cloud_config_path(), dump_json(config, true));
}
}  // namespace

Json load_config(const CloudEnv& env) {
    const auto path = env.paths.cloud_config_path();
    std::error_code ec;
    // The error_code form keeps a folder that cannot be made from throwing, so the caller still
    // gets the defaults.
    std::filesystem::create_directories(env.paths.data_dir(), ec);
    if (!std::filesystem::exists(path, ec)) {
        Json d = default_config();
        try {
            write_config(env, d);
        } catch (const std::exception&) {
            // The defaults still hold; the file is written on the next save.
        }
        return d;
    }
    try {
        return overlay(Json::parse(read_text_file(path)));
    } catch (const std::exception& e) {
        log()->error("Falha ao ler config Supabase. {}", e.what());
        return default_config();
    }
}

Json save_config(const CloudEnv& env, const Json& config) {
    Json merged = overlay(config);
    write_config(env, merged);
    return merged;
}

Json set_enabled(const CloudEnv& env, bool enabled) {
    Json config = load_config(env);
    config["enabled"] = enabled;
    return save_config(env, config);
}

bool is_enabled(const CloudEnv& env) {
    const Json config = load_config(env);
    const auto it = config.find("enabled");
    return it != config.end() && json_truthy(*it);
}

std::string effective_url(const Json& config) {
    std::string url = text_or_empty(config, "url");
    if (url.empty()) url = DEFAULT_URL;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string effective_key(const Json& config) {
    std::string key = text_or_empty(config, "key");
    return key.empty() ? DEFAULT_KEY : key;
}

}  // namespace tavrelin::cloud
