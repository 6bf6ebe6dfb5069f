#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/event_bus.h"
#include "core/row.h"
#include "repositories/expense_repository.h"
#include "repositories/revenue_repository.h"

// The finances page's figures for one year, built from the services' lists without a widget.
namespace tavrelin::modules::finance {

// The overview's drill-down as the page keeps it.
using FinanceFilter = std::variant<std::monostate, FinanceMonthFilter, FinanceCategoryFilter>;

enum class Display { All, Expenses, Revenues };

struct Movement {
    std::string entry_type;  // "expense" or "revenue"
    std::int64_t id = 0;
    std::string entry_date;
    std::string category;
    std::string description;
    double amount = 0.0;
    std::string bird_name;
    std::string bird_ring;
};

struct CategoryRow {
    std::string entry_type;
    std::string category;
    std::int64_t total_items = 0;
    double total_amount = 0.0;
};

struct MonthRow {
    std::string month_key;  // "YYYY-MM"
    std::string month_label;
    double expenses_total = 0.0;
    double revenues_total = 0.0;
    double balance = 0.0;
};

struct BirdRow {
    std::int64_t bird_id = 0;
    std::string bird_label;
    std::string status;
    double expenses_total = 0.0;
    double revenues_total = 0.0;
    std::int64_t expense_items = 0;
    std::int64_t revenue_items = 0;
    double balance = 0.0;
};

// The quick read of the year, in the order shown: key and value text.
using QuickRead = std::vector<std::pair<std::string, std::string>>;

struct YearInput {
    int year = 0;
    std::chrono::year_month_day today{};
    ExpenseSummary expense_summary;
    RevenueSummary revenue_summary;
    std::vector<Row> expenses;
    std::vector<Row> revenues;
    std::vector<Row> expense_birds;
    std::vector<Row> revenue_birds;
};

struct YearData {
    double expenses_total = 0.0;
    double revenues_total = 0.0;
    double balance = 0.0;
    std::int64_t total_items = 0;
    double purchases_total = 0.0;
    double sales_total = 0.0;
    QuickRead quick_read;
    std::vector<Movement> movements;
    std::vector<CategoryRow> categories;
    std::vector<MonthRow> months;
    std::vector<BirdRow> birds;
};

// The whole year (cards, quick read, birds) and the lists narrowed by the display choice and
// then by the filter.
YearData build_year_data(const YearInput& input, Display display, const FinanceFilter& filter);

}  // namespace tavrelin::modules::finance
