#include "services/backup_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <sstream>

#include "config/version.h"
#include "core/clock.h"
#include "core/sql.h"
#include "platform/durable_file.h"
#include "platform/platform.h"
#include "core/schema.h"
#include "core/logger.h"
#include "services/stability_service.h"

namespace tavrelin {

namespace fs = std::filesystem;

namespace {

// Backups run at every start and close: the fastest deflate level costs a
// little size and makes them several times quicker than the library's maximum.
constexpr zip_uint32_t BACKUP_DEFLATE_LEVEL = 1;

auto log() { return logging::get("services.backup_service"); }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The regular files of a folder whose name passes keep.
std::vector<fs::path> files_in(const fs::path& dir, const std::function<bool(const std::string&)>& keep) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        if (keep(it->path().filename().string())) out.push_back(it->path());
    }
    return out;
}

void newest_first(std::vector<fs::path>& files) {
    std::vector<std::pair<std::chrono::system_clock::time_point, fs::path>> keyed;
    for (auto& f : files) keyed.emplace_back(stability::modification_time(f), f);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.filename() > b.second.filename();
    });
    for (std::size_t i = 0; i < files.size(); ++i) files[i] = keyed[i].second;
}

// Removes a temporary database and its side files when it goes out of scope.
class ScopedTempDb {
public:
    explicit ScopedTempDb(fs::path p) : path_(std::move(p)) {}
    ~ScopedTempDb() { stability::remove_database_files(path_); }
    ScopedTempDb(const ScopedTempDb&) = delete;
    ScopedTempDb& operator=(const ScopedTempDb&) = delete;
    ScopedTempDb(ScopedTempDb&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string zip_error_text(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return text;
}

// Undecodable bytes become U+FFFD.
std::string valid_utf8(const std::string& in) {
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80; };
    while (i < n) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t len = 0;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = cont(i + 1) ? 2 : 0;
        else if (c >= 0xE0 && c <= 0xEF) {
            const auto c1 = i + 1 < n ? static_cast<unsigned char>(in[i + 1]) : 0;
            const bool ok1 = (c == 0xE0) ? (c1 >= 0xA0 && c1 <= 0xBF) : (c == 0xED) ? (c1 >= 0x80 && c1 <= 0x9F)
                                                                                  : cont(i + 1);
            len = ok1 && cont(i + 2) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            const auto c1 = i + 1 < n ? static_cast<unsigned char>(in[i + 1]) : 0;
            const bool ok1 = (c == 0xF0) ? (c1 >= 0x90 && c1 <= 0xBF) : (c == 0xF4) ? (c1 >= 0x80 && c1 <= 0x8F)
                                                                                  : cont(i + 1);
            len = ok1 && cont(i + 2) && cont(i + 3) ? 4 : 0;
        }
        if (len == 0) {
            out += replacement;
            ++i;
        } else {
            out.append(in, i, len);
            i += len;
        }
    }
    return out;
}

std::int64_t live_count(sql::Connection& conn, const std::string& table) {
    if (!sql::table_exists(conn, table)) return 0;
    const auto columns = sql::table_columns(conn, table);
    const bool tombstones = std::find(columns.begin(), columns.end(), "deleted_at") != columns.end();
    SQLite::Statement st(conn, "SELECT COUNT(*) FROM \"" + table + "\"" + (tombstones ? " WHERE " + sql::live() : ""));
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

}  // namespace

struct BackupService::Extracted {
    ScopedTempDb db;
    BackupInfo info;
};

BackupService::BackupService(DatabaseManager db, config::Paths paths)
    : db_(std::move(db)), paths_(std::move(paths)), free_space_([](const fs::path& dir) -> std::uintmax_t {
          std::error_code ec;
          const auto space = fs::space(dir, ec);
          return ec ? static_cast<std::uintmax_t>(-1) : space.available;
      }) {}

// ---- writing ---------------------------------------------------------------

void BackupService::write_snapshot_zip(const fs::path& zip_path) const {
    std::error_code ec;
    if (!fs::exists(db_.db_path(), ec))
        throw DomainError("Não existe base de dados para guardar no backup; o backup não foi criado.");

    ScopedTempDb snapshot(stability::make_temp_file(paths_.temp_dir(), "snapshot", ".db"));
    try {
        stability::online_copy(db_.db_path(), snapshot.path());
    } catch (const std::exception& e) {
        log()->error("Falha ao copiar a base de dados para o backup {}: {}", zip_path.string(), e.what());
        throw DomainError("Não foi possível copiar a base de dados para o backup.");
    }

    int code = 0;
    zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        log()->error("Falha ao criar o ZIP {}: {}", zip_path.string(), zip_error_text(code));
        throw DomainError("Não foi possível gravar o ficheiro de backup.");
    }
    std::string failure;
    zip_source_t* source = zip_source_file(archive, snapshot.path().c_str(), 0, 0);
    if (source == nullptr) {
        failure = zip_strerror(archive);
    } else {
        const zip_int64_t index = zip_file_add(archive, MEMBER_NAME, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            failure = zip_strerror(archive);
            zip_source_free(source);
        } else if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                            BACKUP_DEFLATE_LEVEL) != 0) {
            failure = zip_strerror(archive);
        }
    }
    bool closed = false;
    if (failure.empty()) {
        if (zip_close(archive) == 0) closed = true;
        else failure = zip_strerror(archive);
    }
    if (!closed) zip_discard(archive);
    if (failure.empty()) {
        // libzip writes with the process's default mode and does not flush.
        if (::chmod(zip_path.c_str(), platform::PRIVATE_FILE_MODE) != 0)
            log()->warn("Não foi possível restringir o acesso ao ZIP {}: {}", zip_path.string(),
                        std::strerror(errno));
        try {
            platform::sync_file(zip_path);
            platform::sync_dir(zip_path.parent_path());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) {
        fs::remove(zip_path, ec);
        log()->error("Falha ao criar o ZIP {}: {}", zip_path.string(), failure);
        throw DomainError("Não foi possível gravar o ficheiro de backup.");
    }
}

fs::path BackupService::write_backup(const std::string& prefix) const {
    fs::create_directories(paths_.backup_dir());
    const fs::path path = paths_.backup_dir() / (prefix + stability::file_stamp() + ".zip");
    write_snapshot_zip(path);
    return path;
}

fs::path BackupService::create_backup() const {
    const fs::path path = write_backup(MANUAL_PREFIX);
    log()->info("Backup manual criado: {}", path.string());
    return path;
}

std::optional<fs::path> BackupService::create_startup_backup_if_needed(bool force) const {
    fs::create_directories(paths_.backup_dir());
    const std::string today = std::string(STARTUP_PREFIX) + clock().format_local("%Y%m%d") + "_";
    auto existing = files_in(paths_.backup_dir(),
                             [&](const std::string& name) { return starts_with(name, today) && ends_with(name, ".zip"); });
    if (!existing.empty() && !force) {
        std::sort(existing.begin(), existing.end());
        log()->info("Backup automático já existe para hoje: {}", existing.back().string());
        return std::nullopt;
    }
    const fs::path path = write_backup(STARTUP_PREFIX);
    log()->info("Backup automático de arranque criado: {}", path.string());
    return path;
}

std::size_t BackupService::prune_old_backups(std::size_t keep_latest) const {
    auto startup = files_in(paths_.backup_dir(), [](const std::string& name) {
        return starts_with(name, STARTUP_PREFIX) && ends_with(name, ".zip");
    });
    newest_first(startup);
    std::size_t removed = 0;
    for (std::size_t i = keep_latest; i < startup.size(); ++i) {
        std::error_code ec;
        if (fs::remove(startup[i], ec)) ++removed;
        else if (ec) log()->warn("Falha ao remover backup antigo: {} ({})", startup[i].string(), ec.message());
    }
    if (removed > 0) log()->info("Backups antigos removidos: {}", removed);
    return removed;
}

std::vector<fs::path> BackupService::list_backups() const {
    auto zips = files_in(paths_.backup_dir(), [](const std::string& name) { return ends_with(name, ".zip"); });
    std::sort(zips.begin(), zips.end(), [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    return zips;
}

// ---- checking and restoring --------------------------------------------------

namespace {

// A copy into a file in write-ahead-journal mode cannot change its page size,
// so a backup of another page size is rebuilt with the live file's first.
void match_page_size(const fs::path& copy, const fs::path& live) {
    std::error_code ec;
    if (!fs::exists(live, ec) || fs::file_size(live, ec) == 0) return;
    std::int64_t live_size = 0;
    {
        sql::Connection conn(live.string(), SQLite::OPEN_READONLY, 30000);
        live_size = conn.execAndGet("PRAGMA page_size").getInt64();
    }
    sql::Connection conn(copy.string(), SQLite::OPEN_READWRITE);
    if (conn.execAndGet("PRAGMA page_size").getInt64() == live_size) return;
    { SQLite::Statement st(conn, "PRAGMA journal_mode = DELETE"); (void)st.executeStep(); }
    conn.exec("PRAGMA page_size = " + std::to_string(live_size));
    conn.exec("VACUUM");
}

}  // namespace

BackupService::Extracted BackupService::extract_checked(const fs::path& backup_path,
                                                        const std::vector<fs::path>& target_dirs) const {
    std::error_code ec;
    if (!fs::is_regular_file(backup_path, ec)) throw BackupNotFoundError();

    int code = 0;
    zip_t* archive = zip_open(backup_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr) {
        log()->warn("Backup {} não abre como ZIP: {}", backup_path.string(), zip_error_text(code));
        throw DomainError("O ficheiro selecionado não é um arquivo ZIP válido.");
    }
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{archive};

    const zip_int64_t index = zip_name_locate(archive, MEMBER_NAME, 0);
    if (index < 0) throw DomainError("O ficheiro selecionado não contém app.db.");
    if (zip_get_num_entries(archive, 0) != 1)
        throw DomainError("Backup inválido: o ficheiro deve conter apenas app.db.");

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throw DomainError("Backup inválido: não foi possível ler app.db.");
    platform::create_private_dir(paths_.temp_dir());
    for (const fs::path& dir : target_dirs) {
        if (stat.size >= free_space_(dir)) {
            log()->warn("Backup {} precisa de {} bytes e {} não tem espaço livre suficiente.", backup_path.string(),
                        stat.size, dir.string());
            throw DomainError("Não há espaço livre suficiente para repor este backup.");
        }
    }

    // The member goes to a file of our choosing, never to a path named in the archive.
    ScopedTempDb temp(stability::make_temp_file(paths_.temp_dir(), "restore", ".db"));
    {
        zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        if (member == nullptr) {
            log()->warn("Backup {}: app.db não abre: {}", backup_path.string(), zip_strerror(archive));
            throw DomainError("Backup inválido: não foi possível ler app.db.");
        }
        struct MemberCloser {
            zip_file_t* f;
            ~MemberCloser() { zip_fclose(f); }
        } member_closer{member};
        std::vector<char> buf(1 << 16);
        // Fills buf as far as the member goes; a short count means its end.
        const auto read_chunk = [&]() -> std::size_t {
            std::size_t got = 0;
            while (got < buf.size()) {
                const zip_int64_t n = zip_fread(member, buf.data() + got, buf.size() - got);
                if (n < 0) {
                    log()->warn("Backup {}: falha ao extrair app.db: {}", backup_path.string(),
                                zip_file_strerror(member));
                    throw DomainError("Backup inválido: não foi possível extrair app.db.");
                }
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            return got;
        };
        // The header is checked before anything is written, so a hostile
        // member costs one chunk, not its declared size.
        std::size_t n = read_chunk();
        if (!stability::has_sqlite_header(buf.data(), n))
            throw DomainError("Backup inválido: app.db não é uma base de dados SQLite.");
        try {
            platform::DurableWriter out(temp.path());
            while (n > 0) {
                // Never more than the archive declared (and the free space allowed).
                if (out.written() + n > stat.size)
                    throw DomainError("Backup inválido: não foi possível extrair app.db.");
                out.write(buf.data(), n);
                n = read_chunk();
            }
            out.finish();
        } catch (const DomainError&) {
            throw;
        } catch (const std::exception& e) {
            log()->warn("Backup {}: falha ao extrair app.db: {}", backup_path.string(), e.what());
            const int err = stability::error_code_of(e).value();
            if (err == ENOSPC || err == EDQUOT)
                throw DomainError("Não há espaço livre suficiente para repor este backup.");
            throw DomainError("Backup inválido: não foi possível extrair app.db.");
        }
    }

    BackupInfo info;
    info.backup_path = backup_path;
    {
        try {
            sql::Connection conn(temp.path().string(), SQLite::OPEN_READWRITE);
            conn.exec("PRAGMA trusted_schema = OFF");
            std::string quick = "desconhecido";
            {
                SQLite::Statement st(conn, "PRAGMA quick_check");
                if (st.executeStep()) quick = st.getColumn(0).getString();
            }
            if (quick != "ok") throw DomainError("Backup inválido: PRAGMA quick_check devolveu " + quick + ".");
            {
                SQLite::Statement st(conn, "PRAGMA foreign_key_check");
                if (st.executeStep())
                    throw DomainError("Backup inválido: foram encontrados erros de chaves estrangeiras.");
            }
            std::string missing;
            for (const char* table : {"app_meta", "birds", "clutches", "collections", "pairs"}) {
                if (sql::table_exists(conn, table)) continue;
                missing += (missing.empty() ? "" : ", ") + std::string(table);
            }
            if (!missing.empty()) throw DomainError("Backup inválido: faltam tabelas obrigatórias: " + missing);
            {
                // The program makes neither; in a backup they would run inside every later write.
                SQLite::Statement st(conn, "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view')");
                if (st.executeStep()) {
                    log()->warn("Backup {}: {} {} que o programa não cria.", backup_path.string(),
                                st.getColumn(0).getString(), st.getColumn(1).getString());
                    throw DomainError(
                        "Backup inválido: a base de dados contém gatilhos ou vistas que o Tavrelin não cria.");
                }
            }

            try {
                info.db_schema_version = schema::checked_schema_version(conn, schema::VersionOf::backup);
                SQLite::Statement st(conn, "SELECT app_version FROM app_meta ORDER BY id DESC LIMIT 1");
                if (st.executeStep() && !st.getColumn(0).isNull()) info.app_version = st.getColumn(0).getString();
            } catch (const SQLite::Exception& e) {
                log()->warn("Backup {}: app_meta ilegível: {}", backup_path.string(), e.what());
                throw DomainError("Backup inválido: a tabela app_meta não tem a versão do esquema.");
            }

            info.birds = live_count(conn, "birds");
            info.pairs = live_count(conn, "pairs");
            info.clutches = live_count(conn, "clutches");
            info.health_products = live_count(conn, "health_products");
            info.health_treatments = live_count(conn, "health_treatments");
            info.health_treatment_birds = live_count(conn, "health_treatment_birds");
        } catch (const DomainError&) {
            throw;
        } catch (const std::exception& e) {
            log()->warn("Backup {}: base de dados ilegível: {}", backup_path.string(), e.what());
            throw DomainError("Backup inválido: a base de dados de app.db está danificada.");
        }
    }
    open_as_the_program_would(backup_path, temp.path());
    return Extracted{std::move(temp), std::move(info)};
}

void BackupService::open_as_the_program_would(const fs::path& backup_path, const fs::path& copy) const {
    const auto refuse = [&](const std::string& why) {
        log()->warn("Backup {}: não abre como base de dados do programa: {}", backup_path.string(), why);
        throw DomainError("Backup inválido: a base de dados de app.db não tem a estrutura do Tavrelin.");
    };
    // The same upgrade and checks as a start, on the private copy only.
    try {
        DatabaseManager(copy).initialize();
    } catch (const DomainError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(e.what());
    }
    // A table of the program's name but other columns passes the upgrade and
    // fails every later statement that names a missing column.
    sql::Connection conn(copy.string(), SQLite::OPEN_READONLY);
    for (const auto& [table, columns] : schema::required_columns()) {
        if (!sql::table_exists(conn, table)) refuse("falta a tabela " + table);
        const auto present = sql::table_columns(conn, table);
        for (const auto& column : columns)
            if (std::find(present.begin(), present.end(), column) == present.end())
                refuse("falta a coluna " + table + "." + column);
    }
}

BackupInfo BackupService::validate_backup(const fs::path& backup_path) const {
    return extract_checked(backup_path, {paths_.temp_dir()}).info;
}

fs::path BackupService::restore_backup(const fs::path& backup_path) const {
    const fs::path live = db_.db_path();
    Extracted extracted = extract_checked(backup_path, {paths_.temp_dir(), live.parent_path()});

    fs::create_directories(paths_.backup_dir());
    std::error_code ec;
    if (fs::exists(live, ec)) {
        const fs::path before = write_backup(BEFORE_RESTORE_PREFIX);
        log()->info("Backup de segurança antes do restauro: {}", before.string());
    }
    try {
        match_page_size(extracted.db.path(), live);
        // Through SQLite, so the live file's own journal is dealt with.
        stability::online_copy(extracted.db.path(), live);
        platform::sync_dir(live.parent_path());
    } catch (const std::exception& e) {
        log()->error("Falha ao repor o backup {}: {}", backup_path.string(), e.what());
        throw DomainError("Não foi possível repor o backup; a base de dados atual foi guardada antes da tentativa.");
    }
    const BackupInfo& i = extracted.info;
    log()->info("Backup reposto com sucesso: {} | aves={} casais={} posturas={} tratamentos={} produtos={}",
                backup_path.string(), i.birds, i.pairs, i.clutches, i.health_treatments, i.health_products);
    return live;
}

// ---- logs ----------------------------------------------------------------------

std::vector<fs::path> BackupService::list_logs() const {
    try {
        fs::create_directories(paths_.log_dir());
        auto logs = files_in(paths_.log_dir(),
                             [](const std::string& name) { return name.find(".log") != std::string::npos; });
        newest_first(logs);
        return logs;
    } catch (const std::exception& e) {
        log()->warn("Falha ao listar logs: {}", e.what());
        return {};
    }
}

std::string BackupService::read_log_tail(const std::optional<fs::path>& log_path, int max_lines) const {
    fs::path path;
    if (log_path) {
        path = *log_path;
    } else {
        const auto logs = list_logs();
        if (logs.empty()) return {};
        path = logs.front();
    }
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec) || max_lines <= 0) return {};
    std::string content;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("não abre");
        std::ostringstream ss;
        ss << in.rdbuf();
        content = valid_utf8(ss.str());
    } catch (const std::exception&) {
        log()->warn("Falha ao ler log: {}", path.string());
        return {};
    }
    // Walk back from the end to the start of the max_lines-th last line.
    std::size_t start = content.size();
    int lines = 0;
    std::size_t pos = content.size();
    if (pos > 0 && content[pos - 1] == '\n') --pos;  // the last line's own end
    while (lines < max_lines) {
        const std::size_t nl = pos == 0 ? std::string::npos : content.rfind('\n', pos - 1);
        ++lines;
        if (nl == std::string::npos) {
            start = 0;
            break;
        }
        start = nl + 1;
        pos = nl;
    }
    if (content.empty()) return {};
    return content.substr(start);
}

void BackupService::open_logs_folder() const {
    fs::create_directories(paths_.log_dir());
    if (!platform::open_with_default_handler(paths_.log_dir())) {
        log()->warn("Falha ao abrir a pasta dos logs: {}", paths_.log_dir().string());
        throw DomainError("Não foi possível abrir a pasta dos logs.");
    }
}

}  // namespace tavrelin
