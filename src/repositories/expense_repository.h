/*
 * Binds the shared money-entry repository to expenses. A traits struct supplies the SQL names and
 * member pointers, and a thin class inherits the statements and constructors.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "models/expense.h"
#include "repositories/money_entry_repository.h"

namespace tavrelin {

struct ExpenseSummary {
    std::int64_t total_items = 0;
    double total_amount = 0.0;
    double purchase_total = 0.0;  // category "Compra de ave"
    std::vector<MoneyCategoryTotal> categories;
    std::vector<MoneyMonthTotal> months;
};

struct ExpenseTable {
    using Entry = Expense;
    using Summary = ExpenseSummary;
    static constexpr const char* TABLE = "expenses";
    static constexpr const char* DATE_COLUMN = "expense_date";
    static constexpr const char* SUMMARY_CATEGORY = "Compra de ave";
    // Lets shared code reach the date as `e.*Table::date` without knowing the field's name.
    static constexpr Text Expense::*date = &Expense::expense_date;
    static constexpr double ExpenseSummary::*category_total = &ExpenseSummary::purchase_total;
};

// Includers link against the one explicit instantiation instead of generating their own.
extern template class MoneyEntryRepository<ExpenseTable>;

// The table `expenses`.
class ExpenseRepository : public MoneyEntryRepository<ExpenseTable> {
public:
    using MoneyEntryRepository::MoneyEntryRepository;
};

}  // namespace tavrelin
