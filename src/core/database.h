#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "core/file_state.h"
#include "core/row.h"
#include "core/sql.h"

namespace tavrelin {

// Breeder data as given to save_breeder_info: an absent key stores empty text,
// a key present with no value stores NULL.
using BreederData = std::map<std::string, std::optional<std::string>>;

// Owns the database file path and hands out one configured connection per
// operation; keeps no connection and no other state between calls.
class DatabaseManager {
public:
    explicit DatabaseManager(std::filesystem::path db_path);

    const std::filesystem::path& db_path() const { return db_path_; }

    // A new connection: 30 s busy wait, foreign keys on, WAL, synchronous NORMAL,
    // temporary storage in memory; autocommit.
    sql::Connection connect() const;

    // Runs block(conn) inside BEGIN IMMEDIATE on one connection: commits when it
    // returns, rolls back and rethrows when it throws, always closes.
    template <class F>
    auto transaction(F&& block) const -> std::invoke_result_t<F, sql::Connection&> {
        sql::Connection conn = connect();
        conn.exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F, sql::Connection&>>) {
                block(conn);
                conn.exec("COMMIT");
            } else {
                auto result = block(conn);
                conn.exec("COMMIT");
                return result;
            }
        } catch (...) {
            rollback_quietly(conn);
            throw;
        }
    }

    // How much of the integrity check initialize ran.
    enum class IntegrityCheck { full, references_only, none };

    // Creates or upgrades the schema in one transaction, optimises, then checks integrity.
    // checked: the file as a quick check just found it sound; when the file is provably the
    // same before the upgrade, that check is not repeated, and neither is the foreign-key check
    // when the checked state vouches for the references too and the file is still the same after
    // the upgrade and the optimise.
    // before_checks runs once the upgrade and the optimise are done, before the checks, told
    // whether the quick check is skipped (what a start may do early with the finished file).
    IntegrityCheck initialize(const std::optional<CheckedFileState>& checked = std::nullopt,
                              const std::function<void(bool quick_check_skipped)>& before_checks = {}) const;
    // Throws std::runtime_error when the file is damaged or a reference is broken.
    void run_integrity_check() const;
    // Never throws.
    void optimize() const;

    // Every column of breeder_info; row 1 is created when missing.
    Row get_breeder_info() const;
    // Overwrites the 21 data fields of row 1 (creating the row first when missing).
    void save_breeder_info(const BreederData& data) const;

    static const std::vector<std::string>& breeder_fields();

private:
    static void rollback_quietly(sql::Connection& conn) noexcept;
    void check_integrity(bool quick_check) const;
    std::filesystem::path db_path_;
};

}  // namespace tavrelin
