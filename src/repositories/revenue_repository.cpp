/*
 * Compiles the shared money-entry repository for revenues, once for the whole program.
 */
#include "repositories/revenue_repository.h"

#include "repositories/money_entry_repository_impl.h"

namespace tavrelin {

template class MoneyEntryRepository<RevenueTable>;

}  // namespace tavrelin
