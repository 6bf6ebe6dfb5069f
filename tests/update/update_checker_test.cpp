/*
 * Runs the update code against a web server on loopback, from reading the manifest and comparing
 * versions to downloading, verifying and unpacking the package. A typical test publishes a reply
 * on the server, hands a fresh settings value to the update function, and compares the result or
 * the UpdateError text with the captured log and the files under a temporary root. The reply has
 * to be in place before the call, and limits or keys have to be changed in the settings copy that
 * is passed in. The check flags belong to no object and outlive a test, so the test that uses them
 * resets them first and last.
 */
#include "update/update_checker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>

#include "support/fake_update_server.h"
#include "support/log_capture.h"
#include "support/test_support.h"

namespace tavrelin {
namespace {

namespace fs = std::filesystem;
using testing::FakeUpdateServer;
using testing::LogCapture;
using testing::Publisher;
using update::UpdateError;
using update::UpdateInfo;
using update::UpdateSettings;

TEST(UpdateVersion, ParsesAndComparesVersionTexts) {
    struct Case {
        const char* remote;
        std::array<long long, 3> parsed;
        const char* local;
        bool newer;
    };
    // Each dotted part is reduced to its digits and missing or empty parts count as 0. So
    // "1.8.14-beta2" gives 142 as its third part (14 followed by 2) and ranks above 1.8.14, and "
    // 2 .. " gives 2, 0, 0. Parts compare as numbers from left to right, which puts 1.8.9 below
    // 1.8.14 although the text "9" sorts after "14".
    const Case cases[] = {
        {"1.9", {1, 9, 0}, "1.8.14", true},
        {"1.8.14", {1, 8, 14}, "1.8.14", false},
        {"v1.9.0", {1, 9, 0}, "1.8.14", true},
        {"1.8.14-beta2", {1, 8, 142}, "1.8.14", true},
        {" 2 .. ", {2, 0, 0}, "1.99.99", true},
        {"1.8.9", {1, 8, 9}, "1.8.14", false},
        {"", {0, 0, 0}, "0.0.1", false},
        // A part too long for the integer counts as the largest, never as 0 or a wrapped value.
        {"1.99999999999999999999.0", {1, std::numeric_limits<long long>::max(), 0}, "1.99.0", true},
        {"99999999999999999999", {std::numeric_limits<long long>::max(), 0, 0}, "98.0.0", true},
        {"1.8.99999999999999999999", {1, 8, std::numeric_limits<long long>::max()}, "1.9.0", false},
        {"1.8.14", {1, 8, 14}, "1.99999999999999999999", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(update::_parse_version(c.remote), c.parsed);
        // Equal versions are not newer, so the row with 1.8.14 on both sides expects false and the
        // same release is not offered again.
        EXPECT_EQ(update::_is_newer(c.remote, c.local), c.newer);
    }
}

TEST(UpdateVersion, ManifestAddressKeepsCachesOut) {
    // The time goes into the query, joined with "?" when the address has none yet and with "&"
    // when it already carries one, as "?ref=main" does below.
    EXPECT_EQ(update::manifest_address("https://h/raw/version.json", 1700000000),
              "https://h/raw/version.json?t=1700000000");
    EXPECT_EQ(update::manifest_address("https://h/version.json?ref=main", 5), "https://h/version.json?ref=main&t=5");
}

TEST(UpdateSettingsFile, KeyAndAddressesComeFromTheFileBesideTheProgram) {
    testing::TempDir dir;
    const auto file = dir.path() / "update_settings.json";
    EXPECT_TRUE(update::load_update_settings(file).publisher_key.empty()) << "no file, no key";
    EXPECT_EQ(update::load_update_settings(file).check_url, config::UPDATE_CHECK_URL);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // load on the next line sees the whole file. The key is padded with blanks to show that values
    // are trimmed.
    std::ofstream(file) << R"({"publisher_key": " abc ", "check_url": "https://mirror/version.json", "referer": ""})";
    const auto s = update::load_update_settings(file);
    EXPECT_EQ(s.publisher_key, "abc");
    EXPECT_EQ(s.check_url, "https://mirror/version.json");
    EXPECT_EQ(s.referer, config::UPDATE_REFERER_URL) << "a blank member keeps the built-in value";
    // Valid JSON that is not an object counts as no settings at all: the key read a moment ago
    // from the same path is gone again, so nothing is remembered between loads.
    std::ofstream(file) << "[1]";
    EXPECT_TRUE(update::load_update_settings(file).publisher_key.empty());
}

class UpdateManifest : public ::testing::Test {
protected:
    // Built anew on each call because the server's address is known only at run time. A test may
    // alter its copy without touching later calls. The referer is left at its default, which is
    // what the header check in the first test relies on.
    UpdateSettings settings() const {
        UpdateSettings s;
        s.check_url = server.url("/raw/version.json");
        s.fallback_url = "https://fallback.example/Tavrelin_Installer_v162.zip";
        s.check_timeout = std::chrono::milliseconds(3000);
        return s;
    }
    FakeUpdateServer server;
    LogCapture log{"core.update_checker"};
};

TEST_F(UpdateManifest, ReadsTheOfferWithBrowserHeadersAndAFreshAddress) {
    // The blanks around version, notes and signature must be trimmed, and the empty download_url
    // must be replaced by fallback_url from the settings.
    server.serve("/raw/version.json", 200,
                 R"({"version": " 1.9.0 ", "download_url": "", "notes": " Novo ecrã ", "signature": " c2ln "})");
    const auto info = update::fetch_update_info(settings(), "1.8.14");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "1.9.0");
    EXPECT_EQ(info->download_url, "https://fallback.example/Tavrelin_Installer_v162.zip");
    EXPECT_EQ(info->notes, "Novo ecrã");
    EXPECT_EQ(info->signature, "c2ln");
    EXPECT_TRUE(log.has("info", "Verificação de updates concluída. Atual=1.8.14 Remota=1.9.0 URL=https://fallback"));

    const auto req = server.requests().at(0);
    // rfind with position 0 can match only at the very start, so this is a prefix test: the query
    // begins with the time stamp because the served address had no query of its own.
    EXPECT_EQ(req.query.rfind("t=", 0), 0U) << req.query;
    EXPECT_EQ(req.headers.at("Accept"), "application/json,text/plain,*/*");
    EXPECT_EQ(req.headers.at("Referer"), config::UPDATE_REFERER_URL);
    EXPECT_EQ(req.headers.at("Cache-Control"), "no-cache, no-store, max-age=0");
    EXPECT_NE(req.headers.at("User-Agent").find("Chrome/147.0.0.0"), std::string::npos);
}

TEST_F(UpdateManifest, UnusableManifestsOfferNothingAndSayWhyInTheLog) {
    struct Case {
        int status;
        const char* body;
        const char* level;
        const char* logged;
    };
    // The level depends on the kind of failure. A missing, blank or non-text version and a body
    // that is not JSON are warnings, while JSON of the wrong shape, such as the array, is logged
    // as an unexpected error. 204 is a success status, yet it brings no manifest and is turned
    // down like the 404.
    const Case cases[] = {
        {200, R"({"notes": "x"})", "warning", "version.json sem campo version válido"},
        {200, R"({"version": "   "})", "warning", "version.json sem campo version válido"},
        {200, R"({"version": 19})", "warning", "version.json sem campo version válido"},
        {200, "<html>not json</html>", "warning", "O ficheiro version.json não tem JSON válido"},
        {200, R"(["1.9"])", "error", "Falha inesperada ao verificar atualizações online"},
        {404, "", "warning", "Falha HTTP ao verificar atualizações: 404 Not Found"},
        {204, "", "warning", "Verificação de updates devolveu estado 204"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.serve("/raw/version.json", c.status, c.body);
        EXPECT_FALSE(update::fetch_update_info(settings(), "1.8.14"));
        EXPECT_TRUE(log.has(c.level, c.logged));
    }
}

// Plain http is accepted for the loopback host alone. The first half asks an outside host over
// http and gets no offer plus a log line; the second half uses the same scheme on the fake server
// and succeeds, even through a redirect.
TEST_F(UpdateManifest, OnlyHttpsOrLoopbackIsAsked) {
    auto s = settings();
    s.check_url = "http://updates.example/raw/version.json";
    EXPECT_FALSE(update::fetch_update_info(s, "1.8.14"));
    EXPECT_TRUE(log.has("warning", "Falha de rede ao verificar atualizações: endereço recusado"));

    server.serve("/raw/version.json", 200, R"({"version": "2.0"})");
    s.check_url = server.url("/moved");
    server.serve("/moved", 302, "");
    server.redirect_with_cookie("/moved", "/raw/version.json");
    EXPECT_TRUE(update::fetch_update_info(s, "1.8.14")) << "a loopback redirect is followed, cookie kept";
}

// The download: a signed package on the local host, unpacked into a private folder.
class UpdateDownload : public ::testing::Test {
protected:
    // temp_root points into the test's own folder so that everything an attempt leaves behind can
    // be inspected. No check address is set, since the download takes its address from the offer.
    UpdateSettings settings() const {
        UpdateSettings s;
        s.publisher_key = publisher.public_key_hex;
        s.download_timeout = std::chrono::milliseconds(5000);
        s.temp_root = temp.path();
        return s;
    }
    // Publishes the bytes at /pkg and returns an offer pointing there. A second call replaces what
    // the first one served, so an offer has to be used before the next is made. The signature is
    // passed through untouched, which lets a test pair a package with a wrong or empty one.
    UpdateInfo offer(const std::string& package, const std::string& signature,
                     const std::string& type = "application/zip") {
        server.serve("/pkg", 200, package, type);
        return UpdateInfo{"1.9.0", server.url("/pkg"), "", signature};
    }
    // Turns the outcome into text that can be compared. "(no failure)" stands for a normal return,
    // so a test can expect success as well as an error sentence; exceptions of other types pass
    // through and fail the test.
    static std::string message_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const UpdateError& e) {
            return e.what();
        }
        return "(no failure)";
    }
    // A file that cannot be opened reads as an empty string, so a comparison with expected content
    // fails instead of throwing.
    static std::string content_of(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Every file under the temporary root (the package included).
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(temp.path()))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to give a repeatable
        // list. They are bare file names, without their folders.
        std::sort(out.begin(), out.end());
        return out;
    }

    testing::TempDir temp;
    FakeUpdateServer server;
    Publisher publisher;
    LogCapture log{"core.update_checker"};
    // Two members match the installer's name once case is ignored. "bin/" sorts before "z/", so
    // the upper-case one holding "installer" is the expected choice.
    const std::string zip = testing::make_zip(
        {{"readme.txt", "leia-me"}, {"bin/TAVRELIN_INSTALLER.EXE", "installer"}, {"z/tavrelin_installer.exe", "2nd"}});
};

TEST_F(UpdateDownload, GoodSignatureGivesTheInstallerInAPrivateFolder) {
    const auto installer = update::_download_installer(settings(), offer(zip, publisher.sign_base64(zip)));
    EXPECT_EQ(installer.filename(), "TAVRELIN_INSTALLER.EXE") << "any case, any depth, first in name order";
    // The installer lies at root/tavrelin_update_.../bin/TAVRELIN_INSTALLER.EXE, so two steps up
    // reach the attempt's own folder, whose parent must be the temporary root.
    const auto folder = installer.parent_path().parent_path();
    EXPECT_EQ(folder.parent_path(), temp.path());
    EXPECT_EQ(folder.filename().string().rfind("tavrelin_update_", 0), 0U);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file-type bits and keeps the permissions; 0700 means that the owner alone
    // may enter, list or write the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    EXPECT_TRUE(fs::exists(folder / "readme.txt"));
    EXPECT_TRUE(log.has("info", "Instalador de atualização encontrado em: " + installer.string()));

    const std::string exe = "MZ\x90\x00 windows program";
    // A package that is itself a program skips unpacking. It ends up under the installer's name,
    // and the name used during the download must be gone from that folder.
    const auto direct = update::_download_installer(settings(), offer(exe, publisher.sign_base64(exe),
                                                                      "application/octet-stream"));
    EXPECT_EQ(direct.filename(), "Tavrelin_Installer.exe");
    EXPECT_FALSE(fs::exists(direct.parent_path() / "Tavrelin_Update.pkg"));
}

TEST_F(UpdateDownload, NothingIsUnpackedOrGivenWithoutAGoodSignature) {
    Publisher stranger;
    struct Case {
        const char* what;
        std::string key;
        std::string signature;
        const char* sentence;
    };
    // A missing signature and a missing key have sentences of their own. A key that cannot be read
    // is reported like a signature that does not match, and so is a signature that is not base64.
    const Case cases[] = {
        {"signed by another key", publisher.public_key_hex, stranger.sign_base64(zip),
         "A assinatura do pacote da atualização não é válida"},
        {"signature of other bytes", publisher.public_key_hex, publisher.sign_base64(zip + "x"),
         "A assinatura do pacote da atualização não é válida"},
        {"garbled signature", publisher.public_key_hex, "not base64!", "A assinatura do pacote da atualização não é válida"},
        {"no signature", publisher.public_key_hex, "", "A atualização não traz assinatura"},
        {"no key configured", "", publisher.sign_base64(zip), "Não está configurada a chave de verificação do editor"},
        {"unreadable key", "zz", publisher.sign_base64(zip), "A assinatura do pacote da atualização não é válida"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = settings();
        s.publisher_key = c.key;
        const auto info = offer(zip, c.signature);
        EXPECT_NE(message_of([&] { update::_download_installer(s, info); }).find(c.sentence), std::string::npos);
    }
    // This also holds when no file is left. The stricter demand, that the root is empty after a
    // failure, is made in ARefusedOrFailedAttemptLeavesNothingOnTheDisk.
    for (const auto& f : files()) EXPECT_EQ(f, "Tavrelin_Update.pkg") << "nothing unpacked";
}

TEST_F(UpdateDownload, AnHtmlPageIsNamedWithItsAddressTypeAndBeginning) {
    const std::string page = "<html><body>Inicie sess\xC3\xA3o \xFF" + std::string(400, 'x') + "</body></html>";
    // The signature is empty, yet the expected message is about the file's kind: the content is
    // recognised before the signature is looked at, so a login page is reported as a page and not
    // as an unsigned update.
    const auto msg = message_of([&] { update::_download_installer(settings(), offer(page, "", "text/html")); });
    EXPECT_EQ(msg.rfind("O ficheiro descarregado não é um ZIP válido nem um EXE. URL final: " + server.url("/pkg") +
                            ". Content-Type: text/html. Pré-visualização: <html><body>Inicie sessão \xEF\xBF\xBD",
                        0),
              0U)
        << msg;
    const auto preview = msg.substr(msg.find("Pré-visualização: ") + std::string("Pré-visualização: ").size());
    // The preview is 180 characters, not bytes. The text up to and including the replacement sign
    // is 27 characters long (12 for the two tags, 6 for "Inicie", a space, 6 for "sessão", a
    // space, 1 for the sign), which leaves 153 of the x's. The invalid byte FF becomes U+FFFD, so
    // the message stays valid UTF-8.
    EXPECT_EQ(preview, "<html><body>Inicie sessão \xEF\xBF\xBD" + std::string(180 - 27, 'x'));
}

TEST_F(UpdateDownload, MembersNeverLeaveThePrivateFolder) {
    // The names climb out directly, start at the root, go one folder down and two up, use a
    // backslash, and carry a drive letter. Each archive is correctly signed, so the refusal comes
    // from the path check and not from the signature.
    for (const char* name : {"../escaped.exe", "/tmp/absolute.exe", "a/../../up.exe", "..\\win.exe", "C:/drive.exe"}) {
        SCOPED_TRACE(name);
        const auto hostile = testing::make_zip({{"ok.txt", "x"}, {name, "payload"}});
        const auto msg =
            message_of([&] { update::_download_installer(settings(), offer(hostile, publisher.sign_base64(hostile))); });
        EXPECT_NE(msg.find("O pacote da atualização contém um caminho inválido: "), std::string::npos) << msg;
    }
    // These are the places the names would resolve to from an attempt's folder directly under the
    // root: "../escaped.exe" and "a/../../up.exe" both land in the root itself.
    EXPECT_FALSE(fs::exists(temp.path() / "escaped.exe"));
    EXPECT_FALSE(fs::exists(temp.path() / "up.exe"));
    EXPECT_FALSE(fs::exists("/tmp/absolute.exe"));
}

TEST_F(UpdateDownload, DownloadAndUnpackedSizesAreCapped) {
    auto s = settings();
    s.max_download_bytes = 100;
    const std::string big = "MZ" + std::string(1000, 'a');
    EXPECT_EQ(message_of([&] { update::_download_installer(s, offer(big, publisher.sign_base64(big))); }),
              "O pacote da atualização é demasiado grande.");

    // Starting again from settings() drops the 100-byte download cap. The 5000 equal bytes shrink
    // to a small archive, so the limit under test is the one on the unpacked size.
    s = settings();
    s.max_unpacked_bytes = 1000;
    const auto bomb = testing::make_zip({{"tavrelin_installer.exe", std::string(5000, '\0')}});
    EXPECT_EQ(message_of([&] { update::_download_installer(s, offer(bomb, publisher.sign_base64(bomb))); }),
              "O conteúdo do pacote da atualização é demasiado grande.");
}

TEST_F(UpdateDownload, RedirectsKeepCookiesAndStayOnSafeAddresses) {
    server.serve("/pkg", 200, zip, "application/zip");
    server.redirect_with_cookie("/go", "/pkg");
    const UpdateInfo via{"1.9.0", server.url("/go"), "", publisher.sign_base64(zip)};
    EXPECT_NO_THROW(update::_download_installer(settings(), via));
    // The log has to name the address that delivered the bytes, /pkg, and not /go, which the offer
    // named.
    EXPECT_TRUE(log.has("info", "Download update concluído. URL final=" + server.url("/pkg") +
                                    " Content-Type=application/zip Bytes=" + std::to_string(zip.size())));

    const UpdateInfo plain{"1.9.0", "http://downloads.example/pkg", "", publisher.sign_base64(zip)};
    EXPECT_EQ(message_of([&] { update::_download_installer(settings(), plain); }),
              "O endereço da atualização não é seguro (só https): http://downloads.example/pkg");
}

// Whatever ends an attempt short, its folder goes with it; a package that
// reached its installer stays until the prompt has started it or given up.
TEST_F(UpdateDownload, ARefusedOrFailedAttemptLeavesNothingOnTheDisk) {
    struct Case {
        const char* what;
        // Receives the settings by reference so that a case can tighten a limit as well as publish
        // its reply. It therefore has to run before the settings are handed to the download.
        std::function<UpdateInfo(UpdateSettings&)> arrange;
        std::string sentence;
    };
    const std::string page = "<html>entrar</html>";
    const std::string bomb = testing::make_zip({{"tavrelin_installer.exe", std::string(5000, '\0')}});
    const std::string bare = testing::make_zip({{"readme.txt", "x"}});
    const std::string escaping = testing::make_zip({{"ok.txt", "x"}, {"../up.exe", "payload"}});
    const std::vector<Case> cases = {
        {"over the cap without a length",
         [&](UpdateSettings& s) {
             s.max_download_bytes = 100;
             // Without an announced length the size cannot be refused up front, so the cap of 100
             // has to stop the transfer while the 5002 bytes are arriving. The signature does not
             // fit the body, but the size error comes first.
             server.serve_without_length("/nolength", "MZ" + std::string(5000, 'a'));
             return UpdateInfo{"1.9.0", server.url("/nolength"), "", publisher.sign_base64("x")};
         },
         "O pacote da atualização é demasiado grande."},
        {"signed zip bomb",
         [&](UpdateSettings& s) {
             s.max_unpacked_bytes = 1000;
             return offer(bomb, publisher.sign_base64(bomb));
         },
         "O conteúdo do pacote da atualização é demasiado grande."},
        {"bad signature", [&](UpdateSettings&) { return offer(zip, publisher.sign_base64(zip + "x")); },
         "A assinatura do pacote da atualização não é válida; o instalador descarregado não foi iniciado."},
        {"a page, not a package", [&](UpdateSettings&) { return offer(page, "", "text/html"); },
         "O ficheiro descarregado não é um ZIP válido nem um EXE. URL final: " + server.url("/pkg") +
             ". Content-Type: text/html. Pré-visualização: " + page},
        {"server error",
         [&](UpdateSettings&) {
             return UpdateInfo{"1.9.0", server.url("/missing"), "", ""};
         },
         "O servidor da atualização respondeu com o estado 404."},
        {"nobody answering (the reason in Portuguese, libcurl's text only in the log)",
         [&](UpdateSettings&) {
             return UpdateInfo{"1.9.0", "http://127.0.0.1:1/pkg", "", ""};
         },
         "Falha de rede ao descarregar a atualização: não foi possível ligar ao servidor."},
        {"no installer", [&](UpdateSettings&) { return offer(bare, publisher.sign_base64(bare)); },
         "Não foi encontrado o ficheiro Tavrelin_Installer.exe no pacote da atualização."},
        {"member leaving the folder",
         [&](UpdateSettings&) { return offer(escaping, publisher.sign_base64(escaping)); },
         "O pacote da atualização contém um caminho inválido: ../up.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = settings();
        const UpdateInfo info = c.arrange(s);
        // Compares the whole sentence, where the signature test above looks for a fragment,
        // because this text is what the caller gets to show.
        EXPECT_EQ(message_of([&] { update::_download_installer(s, info); }), c.sentence);
        EXPECT_TRUE(fs::is_empty(temp.path())) << "the attempt's folder is gone";
    }

    // The prompt's word when the installer did not start: the whole attempt goes,
    // whatever the package's own folders are called.
    const auto nested = testing::make_zip({{"tavrelin_update_x/Tavrelin_Installer.exe", "i"}, {"b.txt", "b"}});
    const auto installer = update::_download_installer(settings(), offer(nested, publisher.sign_base64(nested)));
    EXPECT_TRUE(fs::exists(installer));
    // The package has a folder of its own starting with "tavrelin_update_", so the installer sits
    // two such folders deep. Removing only the nearest one would leave b.txt behind; the root is
    // passed in, and the folder directly beneath it is what has to go.
    update::discard_download(installer, settings().temp_root);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// Every hop is checked before it is asked: a loopback server cannot send the
// download on to an unsafe address.
TEST_F(UpdateDownload, ARedirectToAnUnsafeAddressIsRefusedAndNotFollowed) {
    server.serve("/pkg", 200, zip, "application/zip");
    const std::string port = server.url("").substr(std::string("http://127.0.0.1:").size());
    for (const std::string& unsafe :
         {std::string("http://downloads.example/pkg"), std::string("file:///etc/passwd"),
          "http://0.0.0.0:" + port + "/pkg", "ftp://127.0.0.1:" + port + "/pkg"}) {
        SCOPED_TRACE(unsafe);
        // The server keeps its requests across the loop, so the count is compared with the one
        // before this round and not with 1.
        const auto asked_before = server.requests().size();
        server.redirect_to_address("/go", unsafe);
        const UpdateInfo via{"1.9.0", server.url("/go"), "", publisher.sign_base64(zip)};
        EXPECT_EQ(message_of([&] { update::_download_installer(settings(), via); }),
                  "O endereço da atualização não é seguro (só https): " + unsafe);
        const auto asked = server.requests();
        ASSERT_EQ(asked.size(), asked_before + 1) << "only the redirect itself was asked";
        EXPECT_EQ(asked.back().path, "/go");
        EXPECT_TRUE(fs::is_empty(temp.path()));
    }
}

TEST_F(UpdateDownload, TheUnpackedCapHoldsToTheByteAcrossMembers) {
    struct Case {
        std::vector<std::size_t> sizes;
        bool fits;
    };
    // The limit of 1000 is inclusive and applies to the sum: 600 + 400 fits, while 600 + 401 is
    // one byte over although both members are well below it.
    const Case cases[] = {{{1000}, true}, {{1001}, false}, {{600, 400}, true}, {{600, 401}, false}};
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> members;
        // The first member bears the installer's name so that a package within the limit succeeds;
        // otherwise it would fail for want of an installer.
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            members.emplace_back(i == 0 ? "Tavrelin_Installer.exe" : "data" + std::to_string(i),
                                 std::string(c.sizes[i], 'a'));
        SCOPED_TRACE(std::to_string(c.sizes.size()) + " members, last " + std::to_string(c.sizes.back()));
        const auto package = testing::make_zip(members);
        auto s = settings();
        s.max_unpacked_bytes = 1000;
        EXPECT_EQ(
            message_of([&] { update::_download_installer(s, offer(package, publisher.sign_base64(package))); }),
            c.fits ? "(no failure)" : "O conteúdo do pacote da atualização é demasiado grande.");
    }
}

// A package is a program only when it begins with "MZ": a ZIP whose stored
// member carries those letters early is unpacked, and a file with them later
// is neither.
TEST_F(UpdateDownload, OnlyMZAtTheFirstByteMakesTheDownloadTheInstaller) {
    const std::string stored =
        testing::make_zip({{"a", "MZ looks like a program"}, {"Tavrelin_Installer.exe", "the real one"}}, true);
    // Checks the sample itself: stored members keep their bytes as they are, so the letters must
    // appear near the front of the archive. If they did not, the rest of the test would pass
    // without proving anything.
    ASSERT_NE(stored.find("MZ"), std::string::npos);
    ASSERT_LT(stored.find("MZ"), 300U);
    const auto installer = update::_download_installer(settings(), offer(stored, publisher.sign_base64(stored)));
    EXPECT_EQ(content_of(installer), "the real one");
    EXPECT_TRUE(fs::exists(installer.parent_path() / "a"));

    const std::string late = "xMZ\x90\x00 not at the start";
    EXPECT_EQ(message_of([&] {
                  update::_download_installer(
                      settings(), offer(late, publisher.sign_base64(late), "application/octet-stream"));
              }).rfind("O ficheiro descarregado não é um ZIP válido nem um EXE.", 0),
              0U);
}

TEST_F(UpdateDownload, OfSeveralInstallersTheChoiceDoesNotDependOnTheArchiveOrder) {
    const std::vector<std::pair<std::string, std::string>> members = {
        {"z/Tavrelin_Installer.exe", "z"}, {"b/tavrelin_installer.exe", "b"}, {"m/TAVRELIN_INSTALLER.EXE", "m"}};
    // The orders put the "b" member second, second and first. Taking the first entry of the
    // archive would give z, m and b, so only a choice by name yields "b" in all three.
    for (const auto& order : {std::vector<int>{0, 1, 2}, std::vector<int>{2, 1, 0}, std::vector<int>{1, 0, 2}}) {
        std::vector<std::pair<std::string, std::string>> arranged;
        for (const int i : order) arranged.push_back(members[static_cast<std::size_t>(i)]);
        const auto package = testing::make_zip(arranged);
        const auto installer =
            update::_download_installer(settings(), offer(package, publisher.sign_base64(package)));
        EXPECT_EQ(installer.parent_path().filename(), "b") << order[0] << order[1] << order[2];
        EXPECT_EQ(content_of(installer), "b");
    }
}

TEST_F(UpdateDownload, NoInstallerInTheSignedPackage) {
    const auto empty = testing::make_zip({{"readme.txt", "x"}});
    EXPECT_EQ(message_of([&] { update::_download_installer(settings(), offer(empty, publisher.sign_base64(empty))); }),
              "Não foi encontrado o ficheiro Tavrelin_Installer.exe no pacote da atualização.");
}

TEST(UpdateFlags, OneCheckAtATimeAndNoneOnceOffered) {
    update::reset_flags_for_tests();
    LogCapture log{"core.update_checker"};
    ASSERT_TRUE(update::begin_check());
    EXPECT_FALSE(update::begin_check());
    EXPECT_TRUE(log.has("info", "Verificação de updates já iniciada anteriormente; ignorada."));
    update::end_check();
    update::mark_offered();
    // end_check() has already released the running check, so this refusal can come only from
    // mark_offered(): once an update was offered, no further check starts until the flags are
    // reset.
    EXPECT_FALSE(update::begin_check());
    update::reset_flags_for_tests();
}

}  // namespace
}  // namespace tavrelin
