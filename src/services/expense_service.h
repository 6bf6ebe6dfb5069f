#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "models/expense.h"
#include "repositories/expense_repository.h"
#include "services/money_service.h"

namespace tavrelin {

struct ExpenseKind {
    using Repository = ExpenseRepository;
    using Entry = Expense;
    using Summary = ExpenseSummary;
    static constexpr Text Expense::*date = &Expense::expense_date;
    static constexpr const char* DATE_LABEL = "A data da despesa";
    static constexpr const char* NOT_FOUND = "Despesa não encontrada.";
    static constexpr const char* DUPLICATE = "Parece existir já uma despesa igual. Evitei gravar um duplicado.";
    static constexpr const char* EVENT = events::EXPENSE_CHANGED;
    static constexpr std::array<std::string_view, 6> CATEGORIES = {
        "Compra de ave", "Ração", "Acessórios", "Veterinário", "Medicamentos", "Outros"};
    static constexpr const char* SOURCE_TYPE = "bird_purchase";
    static constexpr const char* AUTO_CATEGORY = "Compra de ave";
    static constexpr const char* AUTO_DESCRIPTION = "Compra da ave: ";
    // Bought (origin "compr", "purchase" or "adquir") with a purchase price above 0.
    static bool applies(const Bird& bird);
    static std::optional<double> price(const Bird& bird) { return bird.purchase_price; }
    // The purchase date, else the birth date, else today.
    static std::string entry_date(const Bird& bird);
};

extern template class MoneyService<ExpenseKind>;

// The expenses of the current species, typed ones and each bird's automatic
// purchase expense.
class ExpenseService : public MoneyService<ExpenseKind> {
public:
    static constexpr auto CATEGORIES = ExpenseKind::CATEGORIES;

    using MoneyService::MoneyService;

    // Every column plus bird_name and bird_ring, newest date first, then highest id.
    std::vector<Row> list_expenses(int year) const { return list_year(year); }
    Expense create_expense(const MoneyEntryData& data) const { return create_entry(data); }
    Expense update_expense(std::int64_t expense_id, const MoneyEntryData& data) const {
        return update_entry(expense_id, data);
    }
    void delete_expense(std::int64_t expense_id) const { delete_entry(expense_id); }
    // The live expense, of any species.
    std::optional<Expense> get_expense(std::int64_t expense_id) const { return get_entry(expense_id); }

    // In its own transaction, emitting expense_changed when it wrote or removed the entry.
    void sync_purchase_expense(const Bird& bird) const { sync_entry(bird); }
    // Inside the caller's transaction; the caller emits when this returns true.
    bool sync_purchase_expense(sql::Connection& conn, const Bird& bird) const { return sync_for_bird(conn, bird); }
};

}  // namespace tavrelin
