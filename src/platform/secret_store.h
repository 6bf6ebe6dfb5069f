#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavrelin::platform {

// Per-user protection of secrets kept in files (tokens, a remembered password):
// libsodium secretbox under a random key in a file of mode 0600, kept outside the
// data folder so a copied data folder carries no usable secret.
//
// A protected value is a JSON object {"format": "tavrelin-secretbox", "version": 1,
// "nonce": ..., "ciphertext": ...}; a clear value of an older file is a JSON text,
// so the two can never be mistaken for each other, whatever the text holds.
class SecretStore {
public:
    // The key lives in key_dir / "secret.key"; both are created on first use.
    explicit SecretStore(std::filesystem::path key_dir);

    // $XDG_CONFIG_HOME/Tavrelin, else ~/.config/Tavrelin.
    static std::filesystem::path default_key_dir();

    const std::filesystem::path& key_dir() const { return key_dir_; }
    std::filesystem::path key_file() const { return key_dir_ / "secret.key"; }

    // Throws std::runtime_error when the key cannot be read or created.
    nlohmann::ordered_json protect(std::string_view clear) const;
    // Throws std::runtime_error when the value is not a protected value of this
    // store's key (another user's or machine's, damaged, or an unknown version).
    std::string release(const nlohmann::ordered_json& value) const;

    static bool is_protected(const nlohmann::ordered_json& value);

private:
    std::string load_or_create_key(bool create) const;
    std::filesystem::path key_dir_;
};

}  // namespace tavrelin::platform
