#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// A request one page makes of another through the bus: the handler answers in
// the object itself before the emit returns. Each request event names its type.
struct EventRequest {
    virtual ~EventRequest() = default;
};

// The argument of an event: nothing, an id, an optional id (health scope),
// a text (page key, filter name), a finance filter or a request.
using EventArg = std::variant<std::monostate, std::int64_t, std::optional<std::int64_t>, std::string,
                              FinanceMonthFilter, FinanceCategoryFilter, std::shared_ptr<EventRequest>>;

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
