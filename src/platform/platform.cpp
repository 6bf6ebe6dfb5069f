/*
 * Wraps the Linux calls for finding folders, testing processes, starting programs and checking an
 * installer's signature. Programs are started through spawn_detached, which start_installer and
 * open_with_default_handler both use. The signature check turns key and signature text into bytes,
 * then verifies the whole file in memory with libsodium. Failures come back mostly as false, an
 * empty path or a SignatureCheck value.
 */
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

namespace tavrelin::platform {

namespace fs = std::filesystem;

fs::path local_app_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return fs::path(xdg);
    // Without a usable HOME the folder falls under the system's temporary directory, so a path
    // always comes back.
    const char* home = std::getenv("HOME");
    fs::path h = (home != nullptr && *home != '\0') ? fs::path(home) : fs::temp_directory_path();
    return h / ".local" / "share";
}

fs::path executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Falls back to the current folder, where executable_path returns an empty path for the same
    // failure.
    if (ec) return fs::current_path();
    return exe.parent_path();
}

fs::path executable_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

bool process_alive(long pid) {
    // kill gives zero and negative ids a meaning of their own, such as a whole process group, so
    // they are refused first.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only tests whether the process could be signalled; EPERM means
    // it exists but belongs to someone else.
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

long current_pid() { return static_cast<long>(::getpid()); }

bool spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    // argv needs writable, null-terminated strings. The pointers are taken once the vector is
    // complete, since growing it would move the strings and leave them dangling.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A program name without a slash is looked up in PATH. The error comes back as the result, not
    // in errno, and 0 says that the start worked, not how the program ends.
    const int rc = ::posix_spawnp(&pid, owned.front().c_str(), nullptr, nullptr, argv.data(), environ);
    return rc == 0;
}

namespace {

// Hex or base64 (with or without padding) text of exactly `size` bytes; empty when it is neither.
std::string decode_key_text(const std::string& text, std::size_t size) {
    // For a 32-byte key the hex form has 64 characters and the base64 form 44, or 43 without
    // padding. The decoders can stop early at a foreign character, so both the byte count and the
    // end position must match.
    std::string out(size, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    if (text.size() == size * 2 &&
        sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), size, text.c_str(), text.size(), nullptr, &len,
                       &end) == 0 &&
        len == size && end == text.c_str() + text.size())
        return out;
    for (const int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), size, text.c_str(), text.size(), nullptr,
                              &len, &end, variant) == 0 &&
            len == size && end == text.c_str() + text.size())
            return out;
    }
    return {};
}

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

SignatureCheck verify_installer_signature(const fs::path& file, const std::string& signature,
                                          const std::string& publisher_key, std::uint64_t max_bytes) {
    if (sodium_init() < 0) return SignatureCheck::unreadable;
    const std::string key_text = trimmed(publisher_key);
    // The order of the tests decides the answer: a missing or malformed key is reported before
    // anything about the signature, and both before the file is touched.
    if (key_text.empty()) return SignatureCheck::no_key;
    const std::string key = decode_key_text(key_text, crypto_sign_PUBLICKEYBYTES);
    if (key.empty()) return SignatureCheck::bad_key;
    const std::string sig_text = trimmed(signature);
    if (sig_text.empty()) return SignatureCheck::no_signature;
    const std::string sig = decode_key_text(sig_text, crypto_sign_BYTES);
    if (sig.empty()) return SignatureCheck::bad_signature;

    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // Tested before reading, because the whole file is then held in memory.
    if (ec || size > max_bytes) return SignatureCheck::unreadable;
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has failbit without eofbit; its empty body must not be
    // judged as the installer's content.
    if (!in.eof() && in.fail()) return SignatureCheck::unreadable;
    const int rc = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                               reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                                               reinterpret_cast<const unsigned char*>(key.data()));
    return rc == 0 ? SignatureCheck::verified : SignatureCheck::bad_signature;
}

bool start_installer(const fs::path& path) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
    // An absolute path contains a slash, so spawn_detached does not look it up in PATH. No
    // signature is checked here: the caller must have had `verified` first.
    if (ec || !path.is_absolute()) return false;
    return spawn_detached(path, {});
}

// True means that xdg-open, found through PATH, was started, not that the file was opened.
bool open_with_default_handler(const fs::path& path) { return spawn_detached("xdg-open", {path.string()}); }

}  // namespace tavrelin::platform
