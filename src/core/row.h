#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace SQLite {
class Statement;
}

namespace tavrelin {

// One column value as SQLite stores it; monostate is NULL.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

// A row read as a mapping from column name to value, in the statement's column order.
class Row {
public:
    Row() = default;
    static Row from_statement(const SQLite::Statement& stmt);

    bool empty() const { return cols_.empty(); }
    std::size_t size() const { return cols_.size(); }
    bool has(const std::string& name) const { return find(name) != nullptr; }
    bool is_null(const std::string& name) const;
    const Value* find(const std::string& name) const;

    // Absent or NULL columns give no value. Numbers are converted to text and back.
    std::optional<std::string> text(const std::string& name) const;
    std::optional<std::int64_t> integer(const std::string& name) const;
    std::optional<double> real(const std::string& name) const;

    void set(const std::string& name, Value v);
    const std::vector<std::pair<std::string, Value>>& columns() const { return cols_; }

private:
    std::vector<std::pair<std::string, Value>> cols_;
};

}  // namespace tavrelin
