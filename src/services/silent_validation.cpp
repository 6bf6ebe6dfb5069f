#include "services/silent_validation.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sql.h"
#include "platform/durable_file.h"
#include "core/logger.h"

namespace tavrelin {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::get("services.silent_validation"); }

// One repair of one column. Table and column names come only from this list.
struct Repair {
    const char* table;
    const char* column;
    std::vector<const char*> needs;  // further columns that must exist
    std::string set;                 // new value
    std::string where;               // rows that need it
};

Repair trim(const char* table, const char* column) {
    const std::string c = column;
    return {table, column, {}, "TRIM(" + c + ")", c + " IS NOT NULL AND " + c + " <> TRIM(" + c + ")"};
}

const std::vector<Repair>& repairs() {
    static const std::vector<Repair> list = [] {
        std::vector<Repair> r;
        // A ring made only of blanks is no ring: NULL never collides on the unique ring.
        r.push_back({"birds", "ring_number", {}, "NULLIF(TRIM(ring_number), '')",
                     "ring_number IS NOT NULL AND (ring_number <> TRIM(ring_number) OR TRIM(ring_number) = '')"});
        r.push_back(trim("birds", "name"));
        r.push_back(trim("birds", "cage_no"));
        r.push_back(trim("birds", "cites_name"));
        r.push_back(trim("pairs", "cage_no"));
        r.push_back(trim("clutches", "reg_number"));
        r.push_back(trim("clutches", "viveiro_no"));
        r.push_back({"birds", "sex", {}, "'U'", "sex IS NULL OR sex NOT IN ('M', 'F', 'U')"});
        r.push_back({"expenses", "amount", {}, "ABS(amount)", "amount < 0"});
        r.push_back({"revenues", "amount", {}, "ABS(amount)", "amount < 0"});
        r.push_back({"pairs", "end_date", {"start_date"}, "NULL", "end_date IS NOT NULL AND TRIM(end_date) = ''"});
        return r;
    }();
    return list;
}

bool is_constraint(const SQLite::Exception& e) { return (e.getErrorCode() & 0xff) == SQLITE_CONSTRAINT; }

bool applies(sql::Connection& conn, const Repair& repair) {
    if (!sql::table_exists(conn, repair.table)) return false;
    const auto columns = sql::table_columns(conn, repair.table);
    auto has = [&](const char* c) { return std::find(columns.begin(), columns.end(), c) != columns.end(); };
    return has(repair.column) && std::all_of(repair.needs.begin(), repair.needs.end(), has);
}

// One statement for the whole table; when a row of it would break a
// constraint, the rows are repaired one by one and the offending ones skipped.
void apply(sql::Connection& conn, const Repair& r) {
    const std::string update = std::string("UPDATE ") + r.table + " SET " + r.column + " = " + r.set;
    conn.exec("SAVEPOINT silent_repair");
    try {
        conn.exec(update + " WHERE " + r.where);
        conn.exec("RELEASE silent_repair");
        return;
    } catch (const SQLite::Exception& e) {
        conn.exec("ROLLBACK TO silent_repair");
        conn.exec("RELEASE silent_repair");
        if (!is_constraint(e)) throw;
    }

    std::vector<std::int64_t> rows;
    {
        SQLite::Statement st(conn, std::string("SELECT rowid FROM ") + r.table + " WHERE " + r.where + " ORDER BY rowid");
        while (st.executeStep()) rows.push_back(st.getColumn(0).getInt64());
    }
    SQLite::Statement row_update(conn, update + " WHERE rowid = ?");
    for (const std::int64_t id : rows) {
        conn.exec("SAVEPOINT silent_row");
        try {
            row_update.tryReset();  // reset() would rethrow the previous row's failure
            row_update.bind(1, id);
            row_update.exec();
            conn.exec("RELEASE silent_row");
        } catch (const SQLite::Exception& e) {
            conn.exec("ROLLBACK TO silent_row");
            conn.exec("RELEASE silent_row");
            if (!is_constraint(e)) throw;
            log()->warn("Validação silenciosa ignorada em {}.{} (id={}): {}", r.table, r.column, id, e.what());
        }
    }
}

}  // namespace

namespace {

// Which repairs a clean state was found clean of: another list must look again.
std::size_t repairs_key() {
    std::string all;
    for (const Repair& r : repairs()) all += std::string(r.table) + "." + r.column + "=" + r.set + "?" + r.where + ";";
    return std::hash<std::string>{}(all);
}

std::string state_text(const DatabaseFileState& s) {
    return std::to_string(repairs_key()) + " " + std::to_string(s.change_counter) + " " +
           std::to_string(s.page_count) + " " + std::to_string(s.size) + " " +
           std::to_string(s.modified.time_since_epoch().count());
}

bool noted_clean(const fs::path& note, const DatabaseFileState& state) {
    std::ifstream in(note);
    std::string line;
    return in && std::getline(in, line) && line == state_text(state);
}

// Advisory: a note that cannot be written or read only means the pass runs again.
void note_clean(const fs::path& note, const DatabaseFileState& state) noexcept {
    const fs::path partial(note.string() + ".part");
    std::error_code ec;
    try {
        platform::create_private_file(partial);
        std::ofstream out(partial, std::ios::trunc);
        out << state_text(state) << '\n';
        if (!out.flush()) throw std::runtime_error("not written");
    } catch (...) {
        fs::remove(partial, ec);
        return;
    }
    fs::rename(partial, note, ec);
    if (ec) fs::remove(partial, ec);
}

}  // namespace

SilentValidation::SilentValidation(const config::Paths& paths) : SilentValidation(paths.db_path()) {}

SilentValidation::SilentValidation(fs::path db_path) : db_path_(std::move(db_path)) {}

void SilentValidation::run(const std::optional<CheckedFileState>& checked) const noexcept {
    try {
        std::error_code ec;
        if (!fs::exists(db_path_, ec)) return;
        // The very file a pass found clean: nothing to look for.
        const bool unchanged = unchanged_since(checked, db_path_);
        if (unchanged && noted_clean(clean_state_path(), checked->state)) {
            log()->info("Validações silenciosas não repetidas: a BD não mudou desde a última.");
            return;
        }
        std::int64_t changes = 0;
        sql::Connection conn(db_path_.string(), SQLite::OPEN_READWRITE, 30000);
        conn.exec("PRAGMA foreign_keys = ON");
        conn.exec("BEGIN IMMEDIATE");
        try {
            // One pass over each table finds whether any of its repairs has a row to mend;
            // a clean table is read once and written never. The repairs keep their order.
            std::vector<const Repair*> due;
            for (const Repair& r : repairs())
                if (applies(conn, r)) due.push_back(&r);
            std::map<std::string, std::string> any_of_table;
            for (const Repair* r : due) {
                std::string& any = any_of_table[r->table];
                any += (any.empty() ? "(" : " OR (") + r->where + ")";
            }
            std::set<std::string> needed;
            for (const auto& [table, any] : any_of_table) {
                SQLite::Statement st(conn, "SELECT 1 FROM " + table + " WHERE " + any + " LIMIT 1");
                if (st.executeStep()) needed.insert(table);
            }
            for (const Repair* r : due)
                if (needed.count(r->table)) apply(conn, *r);
            conn.exec("COMMIT");
            changes = sqlite3_total_changes64(conn.getHandle());
        } catch (...) {
            if (sqlite3_get_autocommit(conn.getHandle()) == 0) {
                try {
                    conn.exec("ROLLBACK");
                } catch (...) {
                }
            }
            throw;
        }
        log()->info("Validações silenciosas concluídas.");
        // Only a file this pass found clean and left as it was checked is noted; a repair drops
        // the note (a note of another state is harmless: it matches no later file).
        if (changes > 0) {
            std::error_code note_ec;
            fs::remove(clean_state_path(), note_ec);
        } else if (unchanged && unchanged_since(checked, db_path_)) {
            note_clean(clean_state_path(), checked->state);
        }
    } catch (const std::exception& e) {
        try {
            log()->error("Falha nas validações silenciosas. {}", e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace tavrelin
