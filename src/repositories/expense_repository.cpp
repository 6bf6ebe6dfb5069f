/*
 * Compiles the shared money-entry repository code once, for the expense table.
 */
#include "repositories/expense_repository.h"

#include "repositories/money_entry_repository_impl.h"

namespace tavrelin {

template class MoneyEntryRepository<ExpenseTable>;

}  // namespace tavrelin
