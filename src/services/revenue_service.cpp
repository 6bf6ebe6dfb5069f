/*
 * Supplies the sale test and entry date behind automatic revenues, and instantiates their
 * MoneyService.
 */
#include "services/revenue_service.h"

#include "services/bird_rules.h"
#include "services/money_service_impl.h"

namespace tavrelin {

bool RevenueKind::applies(const Bird& bird) {
    // A missing price counts as 0 and fails the test.
    return bird_rules::is_sale_status(bird.status.value_or("")) && bird.sale_price.value_or(0.0) > 0.0;
}

std::string RevenueKind::entry_date(const Bird& bird) {
    const std::string d = validation::clean_text(bird.sale_date);
    return d.empty() ? clock().today_local() : d;
}

template class MoneyService<RevenueKind>;

}  // namespace tavrelin
