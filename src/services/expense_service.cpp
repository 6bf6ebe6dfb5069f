/*
 * Decides which birds yield an automatic purchase expense and its date, and compiles the shared
 * money service for expenses.
 */
#include "services/expense_service.h"

#include "services/bird_rules.h"
#include "services/money_service_impl.h"

namespace tavrelin {

bool ExpenseKind::applies(const Bird& bird) {
    return bird_rules::origin_makes_purchase_entry(bird.origin.value_or("")) && bird.purchase_price.value_or(0.0) > 0.0;
}

std::string ExpenseKind::entry_date(const Bird& bird) {
    for (const Text& date : {bird.purchase_date, bird.birth_date}) {
        const std::string d = validation::clean_text(date);
        if (!d.empty()) return d;
    }
    return clock().today_local();
}

// The header's extern template stops its includers from instantiating this implicitly, so the
// definition they link to must be here.
template class MoneyService<ExpenseKind>;

}  // namespace tavrelin
