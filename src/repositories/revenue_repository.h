/*
 * Describes the table revenues to the shared money-entry repository through RevenueTable, which
 * names the types, columns and members that differ for revenues.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "models/revenue.h"
#include "repositories/money_entry_repository.h"

namespace tavrelin {

struct RevenueSummary {
    std::int64_t total_items = 0;
    double total_amount = 0.0;
    double sales_total = 0.0;  // category "Venda de ave"
    std::vector<MoneyCategoryTotal> categories;
    std::vector<MoneyMonthTotal> months;
};

struct RevenueTable {
    using Entry = Revenue;
    using Summary = RevenueSummary;
    static constexpr const char* TABLE = "revenues";
    static constexpr const char* DATE_COLUMN = "revenue_date";
    static constexpr const char* SUMMARY_CATEGORY = "Venda de ave";
    // Pointers to members let generic code reach this field and the category total without knowing
    // their names.
    static constexpr Text Revenue::*date = &Revenue::revenue_date;
    static constexpr double RevenueSummary::*category_total = &RevenueSummary::sales_total;
};

// Keeps including files from instantiating the template themselves; revenue_repository.cpp does
// it.
extern template class MoneyEntryRepository<RevenueTable>;

// The table `revenues`.
class RevenueRepository : public MoneyEntryRepository<RevenueTable> {
public:
    using MoneyEntryRepository::MoneyEntryRepository;
};

}  // namespace tavrelin
