#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
// The statement's column positions, built once per statement. A record reads
// its fields in the same order on every row, so the k-th read of a row finds
// its position by a pointer comparison with the first row's, not by name.
class ColumnIndex {
public:
    explicit ColumnIndex(const SQLite::Statement& st);
    int find(const char* column) const;
    // The position of the row's k-th read, which names `column` (-1 when absent).
    int position(std::size_t k, const char* column) const;

private:
    std::unordered_map<std::string_view, int> positions_;
    mutable std::vector<std::pair<const char*, int>> by_order_;
};

// Reads one row's columns into fields, in the record's own order.
class RowReader {
public:
    RowReader(const ColumnIndex& idx, const SQLite::Statement& st) : idx_(idx), st_(st) {}
    // Assigns the named column to the field when the statement returns it.
    void read(const char* column, Text& field);
    void read(const char* column, Int& field);
    void read(const char* column, Real& field);
    void read(const char* column, double& field);
    void read(const char* column, std::int64_t& field);

private:
    int next(const char* column) { return idx_.position(k_++, column); }
    const ColumnIndex& idx_;
    const SQLite::Statement& st_;
    std::size_t k_ = 0;
};

// The stamps and sync columns every synchronised record ends with.
template <class Record>
void read_stamps_and_sync(RowReader& row, Record& r) {
    row.read("created_at", r.created_at);
    row.read("updated_at", r.updated_at);
    row.read("sync_id", r.sync_id);
    row.read("user_id", r.user_id);
    row.read("deleted_at", r.deleted_at);
    row.read("last_synced_at", r.last_synced_at);
    row.read("sync_status", r.sync_status);
}
}  // namespace model_detail

}  // namespace tavrelin
