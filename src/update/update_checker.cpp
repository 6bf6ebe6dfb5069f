/*
 * Finds out whether a newer version is published and fetches its installer. fetch_update_info
 * downloads a JSON manifest and returns its fields; _download_installer then fetches the package
 * into a private folder, checks its signature, and renames or unpacks it to yield the installer's
 * path. Both go through http_get, which applies the address policy to each hop and caps the body
 * size. A failed attempt removes its own folder, while discard_download does so for a finished one
 * that is not started. Two process-wide flags, taken by begin_check and released by end_check or
 * set by mark_offered, keep checks from overlapping or repeating after an offer.
 */
#include "update/update_checker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "core/clock.h"
#include "core/logger.h"
#include "core/url_policy.h"
#include "platform/platform.h"
#include "shared/text/text.h"

namespace tavrelin::update {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::get("core.update_checker"); }

constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/147.0.0.0 "
    "Safari/537.36";
constexpr const char* ACCEPT_MANIFEST = "application/json,text/plain,*/*";
constexpr const char* ACCEPT_DOWNLOAD = "application/zip,application/octet-stream,application/x-msdownload,*/*";
constexpr const char* PACKAGE_NAME = "Tavrelin_Update.pkg";
constexpr const char* INSTALLER_NAME = "Tavrelin_Installer.exe";
// Hops 0 to 9 may follow a redirect, so a chain makes at most 11 requests. A further redirect is
// returned with its 3xx status, which both callers reject because it is not 200.
constexpr int MAX_REDIRECTS = 10;

// g_running is held for the length of one check; g_offered, once set, is cleared only by
// reset_flags_for_tests.
std::atomic<bool> g_running{false};
std::atomic<bool> g_offered{false};

// The cache headers ask for a fresh copy. "Expect:" with no value stops libcurl from sending that
// header itself.
std::vector<std::string> _browser_headers(const char* accept, const std::string& referer) {
    return {std::string("User-Agent: ") + USER_AGENT,
            std::string("Accept: ") + accept,
            "Accept-Language: pt-PT,pt;q=0.9,en-US;q=0.8,en;q=0.7",
            "Cache-Control: no-cache, no-store, max-age=0",
            "Pragma: no-cache",
            "Expires: 0",
            "Referer: " + referer,
            "Expect:"};
}

// Undecodable bytes become U+FFFD; `max_chars` cuts the text after that many characters.
std::string utf8_with_replacement(std::string_view s, std::size_t max_chars = std::string::npos) {
    return text::valid_utf8(s, "\xEF\xBF\xBD", max_chars);
}

// `answered` means the exchange completed, whatever the status: a 404 is answered too. When it is
// false, `error` says why, and `refused` or `too_large` mark the cases that get a message of their
// own.
struct Reply {
    bool answered = false;
    bool too_large = false;
    bool refused = false;  // an address that is neither https nor loopback http
    long status = 0;
    std::string reason;
    std::string content_type;
    std::string final_url;
    std::string error;
    std::string reason_pt;  // what the user is told of a failed transfer; `error` goes to the log
};

// The user reads why a transfer failed in Portuguese; libcurl's own English text stays in the log.
std::string network_reason_pt(CURLcode rc) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return "o servidor não respondeu a tempo";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "não foi possível encontrar o servidor";
    case CURLE_COULDNT_CONNECT: return "não foi possível ligar ao servidor";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return "a ligação segura ao servidor falhou";
    // Also the code libcurl gives when on_body stops an oversized body, so callers have to test
    // `too_large` before they use this text.
    case CURLE_WRITE_ERROR: return "não foi possível gravar o que foi recebido";
    default: return "a ligação ao servidor falhou";
    }
}

// State shared by the two libcurl callbacks over a whole redirect chain. `received` counts the
// current hop only, as http_get resets it before each new request.
struct Transfer {
    CURL* handle = nullptr;
    std::function<bool(const char*, std::size_t)> sink;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    std::string reason;
};

long current_status(CURL* h) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Returning fewer bytes than were given makes libcurl abort the transfer. With max_bytes 1000 and
// 900 received, a chunk of 200 sets too_large and returns 0 before any of it reaches the sink.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    const long status = current_status(t->handle);
    // Redirect pages are reported as consumed but neither counted nor stored, so they cannot use
    // up the limit or end up in the package.
    if (status >= 300 && status < 400) return bytes;  // a redirect's own page is not the body
    if (t->received + bytes > t->max_bytes) {
        t->too_large = true;
        return 0;
    }
    t->received += bytes;
    return t->sink(data, bytes) ? bytes : 0;
}

// Called for each header line; only status lines matter, and a later hop overwrites the reason of
// an earlier one. A line such as "HTTP/2 200" has no second blank and gives an empty reason.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 404 Not Found": the reason follows the second blank.
        const auto first = line.find(' ');
        const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        t->reason = second == std::string_view::npos ? std::string() : text::trim(line.substr(second + 1));
    }
    return size * n;
}

// Several worker threads may get here together, and the global set-up must run just once, before
// any handle is created.
void curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// GET following redirects by hand, so every address of the chain passes the same policy; one
// handle for the chain, so cookies set on the way are sent on.
Reply http_get(const std::string& url, const std::vector<std::string>& headers, std::chrono::milliseconds timeout,
               std::uint64_t max_bytes, const std::function<bool(const char*, std::size_t)>& sink,
               const std::function<void()>& restart) {
    Reply reply;
    curl_global();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) {
        reply.error = "libcurl indisponível";
        return reply;
    }
    curl_slist* list = nullptr;
    for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
    // libcurl keeps a pointer to the list instead of copying it, so `owned` has to outlive the
    // last perform on this handle.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(list, curl_slist_free_all);
    Transfer t;
    t.handle = h.get();
    t.sink = sink;
    t.max_bytes = max_bytes;
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Automatic redirects stay off because libcurl would follow them without asking
    // is_allowed_url; the loop below does it hop by hop.
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // Transfers run on worker threads, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_COOKIEFILE, "");
    // The limit applies to each perform, so every hop of a chain gets the full time again.
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    // Refuses a reply whose announced length is over the limit. Replies that announce none are
    // caught by the count in on_body.
    curl_easy_setopt(h.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &t);

    std::string address = url;
    for (int hop = 0;; ++hop) {
        // Set before the policy check, so that an error names the address that was refused and not
        // the one that led to it.
        reply.final_url = address;
        if (!net::is_allowed_url(address)) {
            reply.refused = true;
            reply.error = "endereço recusado (só https): " + address;
            return reply;
        }
        curl_easy_setopt(h.get(), CURLOPT_URL, address.c_str());
        const CURLcode rc = curl_easy_perform(h.get());
        if (rc != CURLE_OK) {
            // The limit can be hit in two ways: on_body stopped the transfer, or libcurl rejected
            // the announced length.
            reply.too_large = t.too_large || rc == CURLE_FILESIZE_EXCEEDED;
            reply.error = curl_easy_strerror(rc);
            reply.reason_pt = network_reason_pt(rc);
            return reply;
        }
        reply.status = current_status(h.get());
        // libcurl gives the absolute address it would have gone to, or null when the reply names
        // none. The string belongs to the handle, so it is copied into `address` before the next
        // perform.
        char* next = nullptr;
        curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &next);
        if (reply.status >= 300 && reply.status < 400 && next != nullptr && hop < MAX_REDIRECTS) {
            address = next;
            // The next hop starts from nothing: the byte count returns to zero and `restart`
            // empties whatever the sink fills, the manifest string or the package file.
            t.received = 0;
            restart();
            continue;
        }
        break;
    }
    char* type = nullptr;
    curl_easy_getinfo(h.get(), CURLINFO_CONTENT_TYPE, &type);
    reply.content_type = type != nullptr ? type : "";
    reply.reason = t.reason;
    reply.answered = true;
    return reply;
}

// Drops every character that is not a digit: "12b3" gives 123 and "beta" gives 0. A number too
// large for long long becomes the maximum, so it compares as the highest instead of failing.
long long digits_of(std::string_view part) {
    std::string digits;
    for (const char c : part)
        if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.empty()) return 0;
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ptr;
    return ec == std::errc() ? value : std::numeric_limits<long long>::max();
}

// A missing key and a value that is not a string look the same to the caller: `"version": 2` gives
// an empty text, which fetch_update_info then rejects.
std::string member_text(const nlohmann::json& manifest, const char* key) {
    const auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_string()) return {};
    return text::trim(it->get<std::string>());
}

// A private folder of its own for one attempt (mkdtemp makes it 0700).
fs::path make_private_folder(const fs::path& root) {
    // mkdtemp writes the final name over the X characters, so it needs this writable string. It
    // creates only the last folder; `root` itself must already exist.
    std::string pattern = ((root.empty() ? fs::temp_directory_path() : root) / "tavrelin_update_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw UpdateError(std::string("Não foi possível criar a pasta temporária da atualização: ") +
                          std::strerror(errno));
    return fs::path(pattern);
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// The member's place inside `root`, or no value when its name would leave it.
std::optional<fs::path> member_target(const fs::path& root, std::string name) {
    // Backslashes are turned first, so the tests below see both kinds of separator: "a\..\b" is
    // refused just like "a/../b". A colon in second place, as in "C:/x", is refused too.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/' || (name.size() > 1 && name[1] == ':')) return std::nullopt;
    fs::path out = root;
    std::size_t start = 0;
    bool any = false;
    // Walks the parts between slashes, skipping empty ones and ".": "./bin//x.exe" becomes
    // root/bin/x.exe. After the last part `start` is size + 1, which ends the loop.
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            out /= part;
            any = true;
        }
        start = end + 1;
    }
    // A name made only of skipped parts, such as "./", would stand for `root` itself and is
    // refused.
    if (!any) return std::nullopt;
    return out;
}

// Creates each level from `root` down to `dir`, since mkdir makes one at a time and 0700 has to
// hold for all of them. When `dir` is `root`, the relative path is "." and nothing new is made.
void make_private_dirs(const fs::path& root, const fs::path& dir) {
    fs::path at = root;
    for (const auto& part : fs::relative(dir, root)) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            throw UpdateError("Não foi possível descompactar o pacote da atualização.");
        // EEXIST is also reported for a file or a link of that name. lstat does not follow links,
        // so only a real directory lets the walk go on.
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw UpdateError("Não foi possível descompactar o pacote da atualização.");
    }
}

// Every member inside `root`, written as a new private file; names that would leave it refuse
// the package, and the unpacked total is capped.
void unpack_zip(const fs::path& package, const fs::path& root, std::uint64_t max_unpacked) {
    int code = 0;
    // zip_discard closes the archive without writing to it, which is all a read-only use needs.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(package.c_str(), ZIP_RDONLY, &code), zip_discard);
    if (!archive) throw UpdateError("O pacote da atualização não é um ZIP válido.");
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // Counts the bytes actually unpacked over all members together, not the sizes the archive
    // declares.
    std::uint64_t total = 0;
    std::vector<char> buf(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        const std::string name = raw != nullptr ? raw : "";
        const auto target = member_target(root, name);
        if (!target) throw UpdateError("O pacote da atualização contém um caminho inválido: " + name);
        const bool is_dir = !name.empty() && (name.back() == '/' || name.back() == '\\');
        if (is_dir) {
            make_private_dirs(root, *target);
            continue;
        }
        make_private_dirs(root, target->parent_path());
        // O_EXCL makes a name that already exists an error. That covers a member listed twice and
        // one named like the package, which lies in this same folder.
        const int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw UpdateError("Não foi possível descompactar o pacote da atualização: " + name);
        // From here `out` owns the descriptor and closes it; it is closed by hand only when fdopen
        // fails.
        std::unique_ptr<std::FILE, FileCloser> out(::fdopen(fd, "wb"));
        if (!out) {
            ::close(fd);
            throw UpdateError("Não foi possível descompactar o pacote da atualização: " + name);
        }
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> member(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0), zip_fclose);
        if (!member) throw UpdateError("O pacote da atualização está danificado: " + name);
        for (;;) {
            const zip_int64_t n = zip_fread(member.get(), buf.data(), buf.size());
            if (n < 0) throw UpdateError("O pacote da atualização está danificado: " + name);
            if (n == 0) break;
            total += static_cast<std::uint64_t>(n);
            // Tested before the write: with a limit of 100 and 90 already unpacked, a block of 20
            // throws and none of it reaches the disk.
            if (total > max_unpacked) throw UpdateError("O conteúdo do pacote da atualização é demasiado grande.");
            if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n))
                throw UpdateError("Não foi possível descompactar o pacote da atualização: " + name);
        }
        // FileCloser ignores the result of fclose, so a failed write of the last buffered bytes,
        // as on a full disk, has to be noticed here.
        if (std::fflush(out.get()) != 0)
            throw UpdateError("Não foi possível descompactar o pacote da atualização: " + name);
    }
}

// The first regular file named like the installer, in any letter case, walking in name order.
std::optional<fs::path> find_installer(const fs::path& root) {
    std::vector<fs::path> found;
    const std::string wanted = text::lower_ascii(INSTALLER_NAME);
    std::error_code ec;
    // An error ends the walk without throwing, and the matches found so far still count. Links to
    // directories are not entered, and a link to a file is not accepted.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && !it->is_symlink() && text::lower_ascii(it->path().filename().string()) == wanted)
            found.push_back(it->path());
    }
    if (found.empty()) return std::nullopt;
    // Directory order is not defined, so the smallest path is picked to give the same result each
    // time: a/Tavrelin_Installer.exe wins over b/Tavrelin_Installer.exe.
    return *std::min_element(found.begin(), found.end());
}

std::string signature_failure_text(platform::SignatureCheck result) {
    switch (result) {
        case platform::SignatureCheck::no_key:
            return "Não está configurada a chave de verificação do editor; o instalador descarregado não foi "
                   "iniciado.";
        case platform::SignatureCheck::no_signature:
            return "A atualização não traz assinatura; o instalador descarregado não foi iniciado.";
        default:
            return "A assinatura do pacote da atualização não é válida; o instalador descarregado não foi "
                   "iniciado.";
    }
}

}  // namespace

fs::path default_settings_file() { return config::get_install_dir() / config::UPDATE_SETTINGS_FILE; }

// A file that cannot be opened quietly gives the defaults; one that is not a JSON object gives
// them with a warning. The parser is told not to throw, and its discarded result fails the
// is_object test.
UpdateSettings load_update_settings(const fs::path& settings_file) {
    UpdateSettings settings;
    std::ifstream in(settings_file, std::ios::binary);
    if (!in) return settings;
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) {
        log()->warn("Ficheiro de definições de atualização inválido: {}", settings_file.string());
        return settings;
    }
    // Assigned even when the key is absent or blank, unlike the addresses below, which keep their
    // defaults in that case.
    settings.publisher_key = member_text(json, config::UPDATE_PUBLISHER_KEY_SETTING);
    for (const auto& [key, field] : {std::pair{"check_url", &settings.check_url},
                                     std::pair{"fallback_url", &settings.fallback_url},
                                     std::pair{"referer", &settings.referer}}) {
        const std::string value = member_text(json, key);
        if (!value.empty()) *field = value;
    }
    return settings;
}

std::array<long long, 3> _parse_version(std::string_view version) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= version.size()) {
        const auto end = std::min(version.find('.', start), version.size());
        std::string part = text::trim(version.substr(start, end - start));
        if (!part.empty()) parts.push_back(std::move(part));
        start = end + 1;
    }
    while (parts.size() < 3) parts.emplace_back("0");
    return {digits_of(parts[0]), digits_of(parts[1]), digits_of(parts[2])};
}

// Arrays compare number by number from the left, so 1.10.0 is newer than 1.9.9, which a text
// comparison would get wrong. Equal versions are not newer.
bool _is_newer(std::string_view remote_version, std::string_view local_version) {
    return _parse_version(remote_version) > _parse_version(local_version);
}

// The changing `t` keeps a cache from answering with an older manifest. At second 1000, an address
// ending in "?a=1" gets "&t=1000", and one without a query gets "?t=1000".
std::string manifest_address(const std::string& check_url, std::int64_t epoch_seconds) {
    return check_url + (check_url.find('?') != std::string::npos ? "&" : "?") + "t=" + std::to_string(epoch_seconds);
}

std::optional<UpdateInfo> fetch_update_info(const UpdateSettings& settings, const std::string& local_version) {
    // Runs on a detached thread, where an escaping exception would end the program; failures are
    // therefore logged and returned as no value.
    try {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             clock().now().time_since_epoch())
                             .count();
        std::string body;
        const Reply reply = http_get(
            manifest_address(settings.check_url, now), _browser_headers(ACCEPT_MANIFEST, settings.referer),
            settings.check_timeout, settings.max_manifest_bytes,
            [&body](const char* data, std::size_t n) {
                body.append(data, n);
                return true;
            },
            [&body] { body.clear(); });
        if (!reply.answered) {
            log()->warn("Falha de rede ao verificar atualizações: {}", reply.error);
            return std::nullopt;
        }
        if (reply.status >= 400) {
            log()->warn("Falha HTTP ao verificar atualizações: {} {}", reply.status, reply.reason);
            return std::nullopt;
        }
        if (reply.status != 200) {
            log()->warn("Verificação de updates devolveu estado {}", reply.status);
            return std::nullopt;
        }
        // The parser rejects invalid UTF-8, so bad bytes are replaced first; one broken character
        // in the notes then does not cost the whole manifest.
        const auto json = nlohmann::json::parse(utf8_with_replacement(body), nullptr, false);
        if (json.is_discarded()) {
            log()->warn("O ficheiro version.json não tem JSON válido");
            return std::nullopt;
        }
        if (!json.is_object()) throw std::runtime_error("o manifesto não é um objeto JSON");
        UpdateInfo info;
        info.version = member_text(json, "version");
        if (info.version.empty()) {
            log()->warn("version.json sem campo version válido");
            return std::nullopt;
        }
        info.download_url = member_text(json, "download_url");
        if (info.download_url.empty()) info.download_url = settings.fallback_url;
        info.notes = member_text(json, "notes");
        // A missing signature is not an error at this stage; the empty text is passed on and
        // judged by the signature check after the download.
        info.signature = member_text(json, "signature");
        log()->info("Verificação de updates concluída. Atual={} Remota={} URL={}", local_version, info.version,
                    info.download_url);
        return info;
    } catch (const std::exception& e) {
        log()->error("Falha inesperada ao verificar atualizações online: {}", e.what());
        return std::nullopt;
    }
}

namespace {

// Must match the start of the name built in make_private_folder, or discard_download would leave
// the folders of finished attempts in place.
constexpr const char* ATTEMPT_PREFIX = "tavrelin_update_";

// A failed removal is only logged, so that it does not replace the download error
// _download_installer is about to rethrow.
void remove_attempt(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec)
        log()->warn("Não foi possível remover a pasta temporária da atualização {}: {}", folder.string(),
                    ec.message());
}

fs::path download_into(const fs::path& folder, const UpdateSettings& settings, const UpdateInfo& info);

}  // namespace

// A refused or failed attempt takes away all it wrote: every later attempt
// would otherwise add a package (or its unpacked content) to the disk.
fs::path _download_installer(const UpdateSettings& settings, const UpdateInfo& info) {
    // Outside the try block: if the folder cannot be made, there is nothing to remove.
    const fs::path folder = make_private_folder(settings.temp_root);
    try {
        return download_into(folder, settings, info);
    } catch (...) {
        remove_attempt(folder);
        throw;
    }
}

void discard_download(const fs::path& installer, const fs::path& temp_root) {
    // The attempt's folder is the first part of the installer's path below the
    // root it was made in, whatever folders of the package lie under it.
    const fs::path root = temp_root.empty() ? fs::temp_directory_path() : temp_root;
    // With root /tmp and installer /tmp/tavrelin_update_Ab12Cd/bin/x.exe, the first part is
    // tavrelin_update_Ab12Cd, and that whole folder goes. An installer outside the root gives an
    // empty path or one starting with "..", and nothing is removed. The root must therefore be the
    // one the attempt used.
    const fs::path inside = installer.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..") return;
    const fs::path folder = root / *inside.begin();
    // The removal is recursive, so only a folder named like an attempt qualifies, and below only a
    // real directory, not a link to one.
    if (folder.filename().string().rfind(ATTEMPT_PREFIX, 0) != 0) return;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec))) remove_attempt(folder);
}

namespace {

fs::path download_into(const fs::path& folder, const UpdateSettings& settings, const UpdateInfo& info) {
    const fs::path package = folder / PACKAGE_NAME;
    std::unique_ptr<std::FILE, FileCloser> out;
    // Also passed to http_get as `restart`: after a redirect the package is opened again and
    // truncated. on_body keeps redirect pages from the sink, so the handle being replaced holds no
    // buffered data.
    auto open_package = [&] {
        const int fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        out.reset(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
        if (!out) {
            if (fd >= 0) ::close(fd);
            throw UpdateError("Não foi possível gravar o pacote da atualização.");
        }
    };
    open_package();
    const Reply reply = http_get(
        info.download_url, _browser_headers(ACCEPT_DOWNLOAD, settings.referer), settings.download_timeout,
        settings.max_download_bytes,
        [&out](const char* data, std::size_t n) { return std::fwrite(data, 1, n, out.get()) == n; }, open_package);
    // The result is kept and judged only after the transfer's own errors, which explain more. The
    // file has to be closed before it is read back and checked below.
    const bool flushed = std::fflush(out.get()) == 0;
    out.reset();
    // A refused address and an oversized body also leave `answered` false, so they are tested
    // first to get their own messages.
    if (reply.refused) throw UpdateError("O endereço da atualização não é seguro (só https): " + reply.final_url);
    if (reply.too_large) throw UpdateError("O pacote da atualização é demasiado grande.");
    if (!reply.answered) {
        log()->warn("Falha de rede ao descarregar a atualização: {}", reply.error);
        throw UpdateError("Falha de rede ao descarregar a atualização: " +
                          (reply.reason_pt.empty() ? reply.error : reply.reason_pt) + ".");
    }
    if (reply.status != 200)
        throw UpdateError("O servidor da atualização respondeu com o estado " + std::to_string(reply.status) + ".");
    if (!flushed) throw UpdateError("Não foi possível gravar o pacote da atualização.");

    std::error_code ec;
    const auto bytes = fs::file_size(package, ec);
    log()->info("Download update concluído. URL final={} Content-Type={} Bytes={}", reply.final_url,
                reply.content_type, ec ? 0 : bytes);

    std::string head(300, '\0');
    {
        std::ifstream in(package, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // A file shorter than 300 bytes leaves the rest of the buffer unfilled; cutting it to what
        // was read keeps padding out of the preview.
        head.resize(static_cast<std::size_t>(in.gcount()));
    }
    const bool is_exe = head.rfind("MZ", 0) == 0;
    // The second mark is that of an archive without members. It passes here, but unpacking then
    // yields no installer and the attempt fails below.
    const bool is_zip = head.rfind("PK\x03\x04", 0) == 0 || head.rfind("PK\x05\x06", 0) == 0;
    if (!is_exe && !is_zip) {
        throw UpdateError("O ficheiro descarregado não é um ZIP válido nem um EXE. URL final: " + reply.final_url +
                          ". Content-Type: " + (reply.content_type.empty() ? "desconhecido" : reply.content_type) +
                          ". Pré-visualização: " + utf8_with_replacement(head, 180));
    }

    // The exact file downloaded, before anything of it is unpacked or started.
    const auto check = platform::verify_installer_signature(package, info.signature, settings.publisher_key,
                                                            settings.max_download_bytes);
    // Anything other than `verified` stops the attempt, and the exception makes
    // _download_installer remove the folder. This has to stay ahead of the rename and the
    // unpacking.
    if (check != platform::SignatureCheck::verified) {
        log()->warn("Assinatura do pacote da atualização recusada ({}): {}", static_cast<int>(check),
                    reply.final_url);
        throw UpdateError(signature_failure_text(check));
    }

    std::optional<fs::path> installer;
    if (is_exe) {
        // The rename stays within one folder and leaves the content as it was checked.
        installer = folder / INSTALLER_NAME;
        fs::rename(package, *installer);
    } else {
        unpack_zip(package, folder, settings.max_unpacked_bytes);
        installer = find_installer(folder);
    }
    // Only the ZIP branch can get here without a path: the archive held no regular file with the
    // installer's name.
    if (!installer) throw UpdateError("Não foi encontrado o ficheiro Tavrelin_Installer.exe no pacote da atualização.");
    log()->info("Instalador de atualização encontrado em: {}", installer->string());
    return *installer;
}

}  // namespace

// The exchange tests and sets the flag in one step, so of two simultaneous callers just one gets
// true. That caller must call end_check when done, or later checks stay blocked.
bool begin_check() {
    bool expected = false;
    if (g_offered.load() || !g_running.compare_exchange_strong(expected, true)) {
        log()->info("Verificação de updates já iniciada anteriormente; ignorada.");
        return false;
    }
    return true;
}

void end_check() { g_running = false; }
void mark_offered() { g_offered = true; }
bool offered() { return g_offered.load(); }
void reset_flags_for_tests() {
    g_running = false;
    g_offered = false;
}

}  // namespace tavrelin::update
