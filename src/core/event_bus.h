#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tavrelin {

struct FinanceMonthFilter {
    int year = 0;
    std::string month_key;  // "YYYY-MM"
};

struct FinanceCategoryFilter {
    int year = 0;
    std::string entry_type;
    std::string category;
};

// The argument of an event: nothing, an id, an optional id (health scope),
// a text (page key, filter name) or a finance filter.
using EventArg = std::variant<std::monostate, std::int64_t, std::optional<std::int64_t>, std::string,
                              FinanceMonthFilter, FinanceCategoryFilter>;

// Publish and subscribe by event name, synchronously on the caller's thread.
// Catches nothing: a throwing callback stops the rest and reaches the emitter.
class EventBus {
public:
    using Callback = std::function<void(const EventArg&)>;

    void subscribe(const std::string& event_name, Callback callback);
    void emit(const std::string& event_name, const EventArg& arg = {}) const;

private:
    std::unordered_map<std::string, std::vector<Callback>> subscribers_;
};

}  // namespace tavrelin
