#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace SQLite {
class Statement;
}

namespace tavrelin {

// A NULL column reads as no value, never as the field's default.
using Text = std::optional<std::string>;
using Id = std::optional<std::int64_t>;
using Int = std::optional<std::int64_t>;
using Real = std::optional<double>;

namespace model_detail {
// The statement's column positions by name, built once per row so a record
// of thirty fields does not search thirty columns for each of them.
class ColumnIndex {
public:
    explicit ColumnIndex(const SQLite::Statement& st);
    int find(const char* column) const;

private:
    std::unordered_map<std::string_view, int> positions_;
};

// Assigns the named column to the field when the statement returns it.
void assign(const ColumnIndex& idx, const SQLite::Statement& st, const char* column, Text& field);
void assign(const ColumnIndex& idx, const SQLite::Statement& st, const char* column, Int& field);
void assign(const ColumnIndex& idx, const SQLite::Statement& st, const char* column, Real& field);
void assign(const ColumnIndex& idx, const SQLite::Statement& st, const char* column, double& field);
void assign(const ColumnIndex& idx, const SQLite::Statement& st, const char* column, std::int64_t& field);

// The stamps and sync columns every synchronised record ends with.
template <class Record>
void assign_stamps_and_sync(const ColumnIndex& idx, const SQLite::Statement& st, Record& r) {
    assign(idx, st, "created_at", r.created_at);
    assign(idx, st, "updated_at", r.updated_at);
    assign(idx, st, "sync_id", r.sync_id);
    assign(idx, st, "user_id", r.user_id);
    assign(idx, st, "deleted_at", r.deleted_at);
    assign(idx, st, "last_synced_at", r.last_synced_at);
    assign(idx, st, "sync_status", r.sync_status);
}
}  // namespace model_detail

}  // namespace tavrelin
