#include "core/database.h"

#include <sstream>
#include <stdexcept>

#include "core/logger.h"
#include "core/schema.h"
#include "platform/durable_file.h"
#include "shared/text/text.h"

namespace tavrelin {

namespace {
auto log() { return logging::get("core.database"); }
}  // namespace

DatabaseManager::DatabaseManager(std::filesystem::path db_path) : db_path_(std::move(db_path)) {}

sql::Connection DatabaseManager::connect() const {
    // A connection serves one operation on one thread, so SQLite's own locking is not needed.
    sql::Connection conn(db_path_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 30000);
    conn.exec("PRAGMA foreign_keys = ON;");
    conn.exec("PRAGMA busy_timeout = 30000;");
    {
        // journal_mode answers with a row; read it so the statement completes.
        SQLite::Statement st(conn, "PRAGMA journal_mode = WAL;");
        (void)st.executeStep();
    }
    conn.exec("PRAGMA synchronous = NORMAL;");
    conn.exec("PRAGMA temp_store = MEMORY;");
    // No memory map: every page a read touched through it would count as resident memory (a
    // whole-file pass, a list of every egg), and the lists read as fast without it.
    conn.exec("PRAGMA mmap_size = 0;");
    return conn;
}

void DatabaseManager::rollback_quietly(sql::Connection& conn) noexcept {
    try {
        if (sqlite3_get_autocommit(conn.getHandle()) == 0) conn.exec("ROLLBACK");
    } catch (...) {
    }
}

DatabaseManager::IntegrityCheck DatabaseManager::initialize(
    const std::optional<CheckedFileState>& checked, const std::function<void(bool quick_check_skipped)>& before_checks) const {
    // Judged before the upgrade: its own transaction is the only write between the two.
    const bool already_checked = unchanged_since(checked, db_path_);
    // Created private before SQLite makes it (its journals take the same mode).
    platform::create_private_file(db_path_);
    transaction([](sql::Connection& conn) { schema::create_or_upgrade(conn); });
    // Before the checks, which write nothing: the file is then final for what follows.
    optimize();
    if (before_checks) before_checks(already_checked);
    // The references as well, when the upgrade and the optimise left the file as it was checked.
    if (already_checked && checked->references_sound && unchanged_since(checked, db_path_)) {
        log()->debug("Verificações de integridade não repetidas: a BD não mudou desde a verificação.");
        return IntegrityCheck::none;
    }
    if (already_checked) log()->debug("PRAGMA quick_check não repetido: a BD não mudou desde a verificação.");
    check_integrity(!already_checked);
    return already_checked ? IntegrityCheck::references_only : IntegrityCheck::full;
}

void DatabaseManager::run_integrity_check() const { check_integrity(true); }

void DatabaseManager::check_integrity(bool quick_check) const {
    sql::Connection conn = connect();
    std::string quick = "ok";
    if (quick_check) {
        quick = "unknown";
        SQLite::Statement st(conn, "PRAGMA quick_check");
        if (st.executeStep()) quick = st.getColumn(0).getString();
    }
    const std::string lowered = text::lower_ascii(quick);
    if (lowered != "ok") {
        log()->error("Falha no PRAGMA quick_check: {}", quick);
        throw std::runtime_error("Integridade da base de dados inválida: " + quick);
    }
    std::vector<std::string> broken;
    bool any = false;
    {
        SQLite::Statement st(conn, "PRAGMA foreign_key_check");
        while (st.executeStep()) {
            any = true;
            if (broken.size() >= 10) break;
            std::ostringstream row;
            for (int i = 0; i < st.getColumnCount(); ++i) {
                if (i) row << ", ";
                row << st.getColumnName(i) << "=" << (st.getColumn(i).isNull() ? "NULL" : st.getColumn(i).getString());
            }
            broken.push_back("{" + row.str() + "}");
        }
    }
    if (any) {
        std::string joined;
        for (const auto& b : broken) joined += (joined.empty() ? "" : "; ") + b;
        log()->error("Falha no PRAGMA foreign_key_check: {}", joined);
        throw std::runtime_error("Foram detetadas inconsistências de relações na base de dados.");
    }
    log()->info("Integridade da base de dados verificada com sucesso.");
}

void DatabaseManager::optimize() const {
    try {
        sql::Connection conn = connect();
        conn.exec("PRAGMA optimize;");
        log()->info("SQLite optimize concluído.");
    } catch (const std::exception& e) {
        log()->error("Falha no SQLite optimize. {}", e.what());
    } catch (...) {
        log()->error("Falha no SQLite optimize.");
    }
}

const std::vector<std::string>& DatabaseManager::breeder_fields() {
    static const std::vector<std::string> fields = {
        "name",          "nif",          "bi_cc",        "phone",
        "address",       "postal_code",  "locality",     "email",
        "district",      "cites_number", "buyer_name",   "buyer_nif",
        "buyer_bi_cc",   "buyer_phone",  "buyer_address", "buyer_postal_code",
        "buyer_locality", "buyer_email", "buyer_district", "buyer_cites_number",
        "excel_template_path"};
    return fields;
}

namespace {
void ensure_breeder_row(sql::Connection& conn) {
    conn.exec("INSERT OR IGNORE INTO breeder_info (id, updated_at) VALUES (1, datetime('now'))");
}
}  // namespace

Row DatabaseManager::get_breeder_info() const {
    sql::Connection conn = connect();
    auto read = [&]() -> Row {
        SQLite::Statement st(conn, "SELECT * FROM breeder_info WHERE id = 1");
        if (st.executeStep()) return Row::from_statement(st);
        return Row{};
    };
    Row r = read();
    if (r.empty()) {
        ensure_breeder_row(conn);
        r = read();
    }
    return r;
}

void DatabaseManager::save_breeder_info(const BreederData& data) const {
    const auto& fields = breeder_fields();
    std::string sql_text = "UPDATE breeder_info SET ";
    for (const auto& f : fields) sql_text += f + " = ?, ";
    sql_text += "updated_at = datetime('now') WHERE id = 1";
    transaction([&](sql::Connection& conn) {
        // A missing row is created first so the save is never dropped.
        ensure_breeder_row(conn);
        SQLite::Statement st(conn, sql_text);
        int i = 1;
        for (const auto& f : fields) {
            auto it = data.find(f);
            if (it == data.end()) st.bind(i, std::string());
            else sql::bind(st, i, it->second);
            ++i;
        }
        st.exec();
    });
}

}  // namespace tavrelin
