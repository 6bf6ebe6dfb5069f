#include "services/sqlite_guard.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <system_error>
#include <future>
#include <vector>

#include "core/domain_error.h"
#include "core/logger.h"
#include "core/schema.h"
#include "platform/durable_file.h"
#include "services/backup_service.h"
#include "services/stability_service.h"

namespace tavrelin {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::get("services.sqlite_guard"); }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

using Copy = SQLiteGuard::Copy;

// The ".db" files of the folder that pass keep(name), newest first. A copy's
// age is the stamp in its name: a byte copy may carry an older file time.
std::vector<Copy> copies_newest_first(const fs::path& dir, const std::function<bool(const std::string&)>& keep) {
    std::vector<Copy> copies;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        if (!ends_with(name, ".db") || !keep(name)) continue;
        const auto stamped = stability::stamp_in_name(name, SQLiteGuard::SAFETY_PREFIX, ".db");
        copies.push_back({it->path(), stamped ? *stamped : stability::modification_time(it->path())});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        if (a.made != b.made) return a.made > b.made;
        return a.path.filename() > b.path.filename();
    });
    return copies;
}

void move_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::remove(from);
}

}  // namespace

std::string restored_from_safety_copy_notice(const std::string& copy_date) {
    const std::string shown = copy_date.size() >= 16 ? copy_date.substr(0, 10) + " às " + copy_date.substr(11, 5)
                                                     : copy_date;
    return "A base de dados estava danificada. Os registos foram repostos a partir da cópia de segurança de " +
           shown + "; as alterações feitas depois dessa hora podem estar em falta.";
}

SQLiteGuard::SQLiteGuard(const config::Paths& paths)
    : data_dir_(paths.data_dir()),
      db_path_(paths.db_path()),
      backup_dir_(paths.backup_dir()),
      temp_dir_(paths.temp_dir()) {}

PreflightResult SQLiteGuard::preflight() const {
    if (!platform::create_private_dir(data_dir_))
        log()->warn("Não foi possível restringir o acesso à pasta de dados {}.", data_dir_.string());
    fs::create_directories(backup_dir_);
    remove_leftovers();
    PreflightResult result;

    std::error_code ec;
    if (!fs::exists(db_path_, ec)) {
        log()->info("BD ainda não existe; será criada normalmente.");
        return result;
    }

    // An empty file opens as an empty database: taken for sound, it would
    // start an empty aviary while the copies that hold the records age out.
    const std::uintmax_t size = fs::file_size(db_path_, ec);
    const bool empty = !ec && size == 0;
    const auto checked_at = fs::file_time_type::clock::now();
    const auto before = read_database_file_state(db_path_);
    stability::QuickCheck check;
    std::optional<PendingSafetyCopy> copy;
    // The references are checked beside the quick check, so opening the file need not.
    std::future<bool> references;
    if (empty) {
        check.detail = "ficheiro vazio";
    } else if (!stability::has_sqlite_header(db_path_)) {
        check.detail = "ficheiro sem cabeçalho SQLite";
    } else {
        copy.emplace(db_path_, backup_dir_ / (std::string(SAFETY_PREFIX) + stability::file_stamp() + ".db"),
                     copy_written_);
        try {
            references = std::async(std::launch::async, [path = db_path_] { return stability::references_sound(path); });
        } catch (const std::system_error&) {
            // No thread: opening the database checks the references itself.
        }
        check = stability::quick_check(db_path_);
    }
    if (check.sound) {
        refuse_newer_schema();
        log()->info("SQLite preflight OK.");
        bool copied = true;
        try {
            result.made_safety_copy = copy->keep();
        } catch (const std::exception& e) {
            log()->error("Falha ao criar safety copy SQLite. {}", e.what());
            copied = false;
        }
        const bool references_ok = references.valid() && references.get();
        if (before && read_database_file_state(db_path_) == before)
            result.checked = CheckedFileState{*before, checked_at, references_ok};
        if (!copied) return result;
        try {
            prune_safety_copies();
        } catch (const std::exception& e) {
            log()->error("Falha ao limpar safety copies. {}", e.what());
        }
        return result;
    }

    copy.reset();  // a copy of a damaged file is no safety copy
    const std::optional<Copy> replacement = newest_sound_copy();
    if (empty && !replacement) {
        // A new installation: nothing to recover, the manager creates the schema.
        log()->info("BD vazia e sem cópias de segurança; será criada normalmente.");
        return result;
    }

    log()->error("SQLite preflight falhou: {}", check.detail);
    const fs::path corrupt = backup_dir_ / (std::string(CORRUPT_PREFIX) + stability::file_stamp() + ".db");
    // The damaged file is kept whole before anything may replace it.
    try {
        platform::copy_file_durably(db_path_, corrupt, fs::path(corrupt.string() + ".part"), true);
    } catch (const std::exception& e) {
        log()->error("Falha ao copiar BD corrompida. {}", e.what());
        if (!replacement) throw no_sound_copy(db_path_);
        throw DomainError("A base de dados está danificada, mas não foi possível guardar uma cópia dela em " +
                          backup_dir_.string() + " antes de a repor (" +
                          stability::reason_text(stability::error_code_of(e)) +
                          "). A base de dados não foi alterada.");
    }
    if (!replacement) throw no_sound_copy(corrupt);

    try {
        platform::copy_file_durably(replacement->path, db_path_, fs::path(db_path_.string() + ".restore"), true, [&] {
            // The replacement must not be opened with the damaged file's journal.
            for (const auto& suffix : stability::side_file_suffixes()) {
                const fs::path side(db_path_.string() + suffix);
                std::error_code side_ec;
                if (fs::exists(side, side_ec)) move_file(side, fs::path(corrupt.string() + suffix));
            }
        });
    } catch (const std::exception& e) {
        log()->error("Falha ao repor {}: {}", replacement->path.string(), e.what());
        throw DomainError("A base de dados está danificada e não foi possível repor a cópia de segurança " +
                          replacement->path.filename().string() + " (" +
                          stability::reason_text(stability::error_code_of(e)) +
                          "). Cópia da BD problemática: " + corrupt.string());
    }
    log()->warn("BD recuperada automaticamente a partir de backup: {}", replacement->path.string());

    result.restored = true;
    result.safety_copy = replacement->path;
    result.safety_copy_date = stability::local_text(replacement->made);
    result.corrupt_copy = corrupt;
    return result;
}

DomainError SQLiteGuard::no_sound_copy(const fs::path& kept) {
    return DomainError("A base de dados parece estar corrompida e não foi encontrado backup válido.\n"
                       "Cópia da BD problemática: " +
                       kept.string());
}

std::optional<SQLiteGuard::Copy> SQLiteGuard::newest_sound_copy() const {
    const auto candidates =
        copies_newest_first(backup_dir_, [](const std::string& name) { return !starts_with(name, "CORRUPT_"); });
    for (const Copy& candidate : candidates) {
        // Read-only and immutable: checking a copy writes nothing beside it,
        // so a full disk cannot make a sound copy look damaged.
        if (stability::has_sqlite_header(candidate.path) && stability::quick_check_copy(candidate.path).sound)
            return candidate;
    }
    return std::nullopt;
}

void SQLiteGuard::refuse_newer_schema() const {
    std::optional<SQLite::Database> conn;
    try {
        conn.emplace(db_path_.string(), SQLite::OPEN_READONLY);
    } catch (const std::exception& e) {
        log()->warn("Versão do esquema não lida: {}", e.what());
        return;
    }
    try {
        (void)schema::checked_schema_version(*conn, schema::VersionOf::database);
    } catch (const DomainError&) {
        log()->error("BD de uma versão que este programa não abre: {}", db_path_.string());
        throw;
    } catch (const std::exception& e) {
        // An app_meta this build does not know is the upgrade's to judge.
        log()->warn("Versão do esquema não lida: {}", e.what());
    }
}

void SQLiteGuard::remove_leftovers() const {
    std::size_t removed = 0;
    std::error_code ec;
    if (fs::is_directory(temp_dir_, ec)) {
        for (fs::directory_iterator it(temp_dir_, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code rm;
            removed += fs::remove_all(it->path(), rm) > 0 ? 1 : 0;
        }
    }
    // libzip writes a ZIP under its name plus a random suffix and renames it
    // at the end (a hidden partial name first counts too); the program's own
    // partial copies end in ".part".
    const auto leftover = [](const std::string& name) {
        const std::string bare = starts_with(name, ".") ? name.substr(1) : name;
        for (const char* prefix :
             {BackupService::MANUAL_PREFIX, BackupService::STARTUP_PREFIX, BackupService::BEFORE_RESTORE_PREFIX})
            if (starts_with(bare, prefix) && bare.find(".zip.") != std::string::npos) return true;
        return (starts_with(name, SAFETY_PREFIX) || starts_with(name, CORRUPT_PREFIX)) && ends_with(name, ".part");
    };
    for (fs::directory_iterator it(backup_dir_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || !leftover(it->path().filename().string())) continue;
        std::error_code rm;
        if (fs::remove(it->path(), rm)) ++removed;
    }
    for (const char* partial : {".restore", ".seed"}) {
        std::error_code rm;
        if (fs::remove(fs::path(db_path_.string() + partial), rm)) ++removed;
    }
    if (removed > 0) log()->warn("Restos de um arranque interrompido removidos: {}", removed);
}

// The copy is read on a worker beside the quick check (the two share no connection), into its
// partial name, with the journal read as it stands: nothing is written to a file not yet found
// sound. Only keep() gives it its name; otherwise the partial file goes.
// A file whose journal holds nothing is all in its own bytes: they are copied as they are (the
// kernel does the work, and the check beside it is not slowed), and the copy stands when the file
// is provably the same after it. Otherwise SQLite's backup reads the file with its journal.
SQLiteGuard::PendingSafetyCopy::PendingSafetyCopy(fs::path db_path, fs::path target, CopyWritten told)
    : target_(std::move(target)), partial_(target_.string() + ".part") {
    std::error_code ec;
    const bool rollback_journal = fs::exists(fs::path(db_path.string() + "-journal"), ec);
    const auto state = rollback_journal ? std::nullopt : read_database_file_state(db_path);
    done_ = std::async(std::launch::async, [db = std::move(db_path), partial = partial_, state, told = std::move(told)] {
        auto copy = [&] {
            if (state) {
                try {
                    platform::copy_file_durably(db, partial, fs::path(partial.string() + ".copy.part"), false);
                    if (read_database_file_state(db) == state) return;
                } catch (const std::exception&) {
                    // The backup below tries again and reports its own failure.
                }
            }
            stability::online_copy(db, partial, false);
        };
        copy();
        if (!told) return;
        try {
            told(partial);
        } catch (...) {
            // Only a head start: whoever was told does without it.
        }
    });
}

SQLiteGuard::PendingSafetyCopy::~PendingSafetyCopy() {
    if (done_.valid()) {
        try {
            done_.get();
        } catch (...) {
        }
    }
    if (!kept_) stability::remove_database_files(partial_);
}

fs::path SQLiteGuard::PendingSafetyCopy::keep() {
    done_.get();
    platform::replace_file(partial_, target_);
    kept_ = true;
    return target_;
}

namespace {

// True when the copy holds any row the breeder made.
bool holds_records(const fs::path& copy) {
    try {
        SQLite::Database conn(stability::immutable_uri(copy), SQLite::OPEN_READONLY | SQLITE_OPEN_URI);
        for (const char* table : {"collections", "birds", "pairs", "clutches", "clutch_eggs", "expenses", "revenues",
                                  "health_products", "health_treatments"}) {
            if (!sql::table_exists(conn, table)) continue;
            SQLite::Statement st(conn, std::string("SELECT 1 FROM \"") + table + "\" LIMIT 1");
            if (st.executeStep()) return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

}  // namespace

void SQLiteGuard::prune_safety_copies() const {
    const auto copies = copies_newest_first(
        backup_dir_, [](const std::string& name) { return starts_with(name, SQLiteGuard::SAFETY_PREFIX); });
    if (copies.size() <= SAFETY_COPIES_KEPT) return;
    // Copies of an empty database never push out the last copy that holds records.
    std::optional<std::size_t> spared;
    const bool kept_hold_records = std::any_of(copies.begin(), copies.begin() + SAFETY_COPIES_KEPT,
                                               [](const Copy& c) { return holds_records(c.path); });
    if (!kept_hold_records) {
        for (std::size_t i = SAFETY_COPIES_KEPT; i < copies.size() && !spared; ++i)
            if (holds_records(copies[i].path)) spared = i;
    }
    for (std::size_t i = SAFETY_COPIES_KEPT; i < copies.size(); ++i) {
        if (spared == i) {
            log()->info("Cópia de segurança com registos mantida: {}", copies[i].path.string());
            continue;
        }
        std::error_code ec;
        fs::remove(copies[i].path, ec);
        if (ec && fs::exists(copies[i].path)) throw fs::filesystem_error("remove", copies[i].path, ec);
    }
}

}  // namespace tavrelin
