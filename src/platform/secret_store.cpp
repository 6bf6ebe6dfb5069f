/*
 * Encrypts short secrets into JSON objects and decrypts them again with one random key kept in a
 * file. protect and release both get the key from load_or_create_key, but protect alone may create
 * it. A new key is written under a temporary name and linked into place, so processes starting
 * together end up sharing one key. Any failure is thrown as std::runtime_error, and both methods
 * wipe their copy of the key after use.
 */
#include "platform/secret_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrelin::platform {

namespace {

// These two are stored in each protected value. Another FORMAT would make existing values look
// unprotected; another VERSION would make release refuse them.
constexpr const char* FORMAT = "tavrelin-secretbox";
constexpr int VERSION = 1;

void ensure_sodium() {
    // The static runs sodium_init once, even with several threads; after a failure each later call
    // throws again.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::string to_base64(const unsigned char* data, std::size_t len) {
    // The length from libsodium counts the closing null: 24 nonce bytes need 33, and the resize
    // below leaves the 32 characters of text.
    std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::vector<unsigned char> from_base64(const std::string& text) {
    // Decoded bytes are fewer than the characters, so the text's length is room enough. With no
    // end pointer passed, libsodium refuses trailing characters itself.
    std::vector<unsigned char> out(text.size());
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("protected value is not valid base64");
    out.resize(len);
    return out;
}

// Call it straight after the failing call, before another one can change errno.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Reads exactly the key's bytes from a regular file, links not followed.
std::string read_key_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(errno_text("cannot open key file"));
    struct stat st {};
    // One byte more than the key, so a longer file shows: with a 32-byte key it reads 33 bytes and
    // is refused, as is a shorter one.
    std::string key(crypto_secretbox_KEYBYTES + 1, '\0');
    ssize_t n = -1;
    // Tested on the open descriptor, so the file checked is the file read. For anything but a
    // regular file n stays -1 and the error below is thrown.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A key that others can read is tightened rather than refused.
        if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
        n = ::read(fd, key.data(), key.size());
    }
    ::close(fd);
    if (n != static_cast<ssize_t>(crypto_secretbox_KEYBYTES))
        throw std::runtime_error("key file is not a key");
    key.resize(crypto_secretbox_KEYBYTES);
    return key;
}

}  // namespace

SecretStore::SecretStore(std::filesystem::path key_dir) : key_dir_(std::move(key_dir)) {}

std::filesystem::path SecretStore::default_key_dir() {
    // An empty variable counts as unset. Without HOME either, the folder is taken relative to the
    // current one.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "Tavrelin";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".config" / "Tavrelin";
}

std::string SecretStore::load_or_create_key(bool create) const {
    ensure_sodium();
    const auto file = key_file();
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return read_key_file(file);
    // release stops here: a fresh key could not open a value made with an earlier one.
    if (!create) throw std::runtime_error("no key file");

    std::filesystem::create_directories(key_dir_, ec);
    if (ec) throw std::runtime_error("cannot create key folder: " + ec.message());
    ::chmod(key_dir_.c_str(), 0700);

    // Written in full under a temporary name, then linked in place: a second
    // process racing us either wins the link (we read its key) or loses it.
    std::string tmpl = (key_dir_ / "secret.key.XXXXXX").string();
    // Made in the key folder because link cannot cross file systems.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error(errno_text("cannot create key file"));
    ::fchmod(fd, 0600);
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    // A short write counts as a failure. The flush comes before the link, so the final name is not
    // given to a key that is still only in memory.
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(tmpl.c_str());
        throw std::runtime_error("cannot write key file");
    }
    // link fails when the name exists, where rename would replace a key that another process may
    // already have used.
    const int linked = ::link(tmpl.c_str(), file.c_str());
    // Saved because unlink can change errno, which decides below between reading the other
    // process's key and failing.
    const int link_errno = errno;
    ::unlink(tmpl.c_str());
    if (linked != 0) {
        if (link_errno == EEXIST) return read_key_file(file);
        errno = link_errno;
        throw std::runtime_error(errno_text("cannot store key file"));
    }
    // Flushes the folder so the new name survives a power loss; a folder that cannot be opened
    // does not fail the call.
    if (const int dfd = ::open(key_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return key;
}

nlohmann::ordered_json SecretStore::protect(std::string_view clear) const {
    std::string key = load_or_create_key(true);
    // A fresh random nonce for each call, so the same text protected twice gives different
    // ciphertexts. It need not be secret and is stored beside the box.
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    randombytes_buf(nonce, sizeof nonce);
    // The box holds the text and a 16-byte authentication tag: 10 bytes of text give 26, empty
    // text gives 16.
    std::vector<unsigned char> box(clear.size() + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(box.data(), reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.data()));
    sodium_memzero(key.data(), key.size());
    nlohmann::ordered_json out;
    out["format"] = FORMAT;
    out["version"] = VERSION;
    out["nonce"] = to_base64(nonce, sizeof nonce);
    out["ciphertext"] = to_base64(box.data(), box.size());
    return out;
}

bool SecretStore::is_protected(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return false;
    const auto f = value.find("format");
    const auto v = value.find("version");
    // The version's value is left to release, so an unknown version still counts as protected and
    // gets its own error.
    return f != value.end() && f->is_string() && f->get<std::string>() == FORMAT && v != value.end() &&
           v->is_number_integer();
}

std::string SecretStore::release(const nlohmann::ordered_json& value) const {
    if (!is_protected(value)) throw std::runtime_error("not a protected value");
    // is_protected has shown that the key exists, which operator[] on a const object requires.
    if (value["version"].get<long long>() != VERSION) throw std::runtime_error("unknown protected value version");
    const auto n = value.find("nonce");
    const auto c = value.find("ciphertext");
    if (n == value.end() || !n->is_string() || c == value.end() || !c->is_string())
        throw std::runtime_error("protected value is incomplete");
    const auto nonce = from_base64(n->get<std::string>());
    const auto box = from_base64(c->get<std::string>());
    // Besides refusing damage, the lower bound keeps the subtraction that sizes `clear` from
    // wrapping below zero.
    if (nonce.size() != crypto_secretbox_NONCEBYTES || box.size() < crypto_secretbox_MACBYTES)
        throw std::runtime_error("protected value is damaged");
    std::string key = load_or_create_key(false);
    std::string clear(box.size() - crypto_secretbox_MACBYTES, '\0');
    // Opening checks the tag first, so a changed byte or another key gives an error, not wrong
    // text.
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), box.data(), box.size(),
                                              nonce.data(), reinterpret_cast<const unsigned char*>(key.data()));
    sodium_memzero(key.data(), key.size());
    if (rc != 0) throw std::runtime_error("protected value cannot be released with this key");
    return clear;
}

}  // namespace tavrelin::platform
