#include "services/sqlite_guard.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "core/domain_error.h"
#include "core/logger.h"
#include "services/stability_service.h"

namespace tavrelin {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::get("services.sqlite_guard"); }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct Copy {
    fs::path path;
    std::chrono::system_clock::time_point made;
};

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
    : data_dir_(paths.data_dir()), db_path_(paths.db_path()), backup_dir_(paths.backup_dir()) {}

PreflightResult SQLiteGuard::preflight() const {
    fs::create_directories(data_dir_);
    fs::create_directories(backup_dir_);
    PreflightResult result;

    std::error_code ec;
    if (!fs::exists(db_path_, ec)) {
        log()->info("BD ainda não existe; será criada normalmente.");
        return result;
    }

    const auto checked_at = fs::file_time_type::clock::now();
    const auto before = read_database_file_state(db_path_);
    const stability::QuickCheck check = stability::quick_check(db_path_);
    if (check.sound) {
        log()->info("SQLite preflight OK.");
        bool copied = true;
        try {
            make_safety_copy();
        } catch (const std::exception& e) {
            log()->error("Falha ao criar safety copy SQLite. {}", e.what());
            copied = false;
        }
        if (before && read_database_file_state(db_path_) == before) result.checked = CheckedFileState{*before, checked_at};
        if (!copied) return result;
        try {
            prune_safety_copies();
        } catch (const std::exception& e) {
            log()->error("Falha ao limpar safety copies. {}", e.what());
        }
        return result;
    }

    log()->error("SQLite preflight falhou: {}", check.detail);
    const fs::path corrupt = backup_dir_ / (std::string(CORRUPT_PREFIX) + stability::file_stamp() + ".db");
    bool corrupt_copied = false;
    try {
        stability::copy_with_times(db_path_, corrupt);
        corrupt_copied = true;
    } catch (const std::exception& e) {
        log()->error("Falha ao copiar BD corrompida. {}", e.what());
    }

    const auto candidates =
        copies_newest_first(backup_dir_, [](const std::string& name) { return !starts_with(name, "CORRUPT_"); });
    for (const Copy& candidate : candidates) {
        if (!stability::has_sqlite_header(candidate.path) || !stability::quick_check(candidate.path).sound) continue;

        // The replacement must not be opened with the damaged file's journal.
        for (const auto& suffix : stability::side_file_suffixes()) {
            const fs::path side(db_path_.string() + suffix);
            if (fs::exists(side, ec)) move_file(side, fs::path(corrupt.string() + suffix));
        }
        const fs::path incoming(db_path_.string() + ".restore");
        try {
            stability::copy_with_times(candidate.path, incoming);
            fs::rename(incoming, db_path_);
        } catch (const std::exception& e) {
            fs::remove(incoming, ec);
            log()->error("Falha ao repor {}: {}", candidate.path.string(), e.what());
            continue;
        }
        log()->warn("BD recuperada automaticamente a partir de backup: {}", candidate.path.string());

        result.restored = true;
        result.safety_copy = candidate.path;
        result.safety_copy_date = stability::local_text(candidate.made);
        result.corrupt_copy = corrupt_copied ? corrupt : fs::path();
        return result;
    }

    throw DomainError("A base de dados parece estar corrompida e não foi encontrado backup válido.\n"
                      "Cópia da BD problemática: " +
                      (corrupt_copied ? corrupt : db_path_).string());
}

void SQLiteGuard::make_safety_copy() const {
    const fs::path target = backup_dir_ / (std::string(SAFETY_PREFIX) + stability::file_stamp() + ".db");
    const fs::path partial(target.string() + ".part");
    try {
        stability::online_copy(db_path_, partial);
        fs::rename(partial, target);
    } catch (...) {
        stability::remove_database_files(partial);
        throw;
    }
}

void SQLiteGuard::prune_safety_copies() const {
    const auto copies = copies_newest_first(
        backup_dir_, [](const std::string& name) { return starts_with(name, SQLiteGuard::SAFETY_PREFIX); });
    for (std::size_t i = SAFETY_COPIES_KEPT; i < copies.size(); ++i) {
        std::error_code ec;
        fs::remove(copies[i].path, ec);
        if (ec && fs::exists(copies[i].path)) throw fs::filesystem_error("remove", copies[i].path, ec);
    }
}

}  // namespace tavrelin
