#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modules/orcamentos/expenses_view.h"
#include "modules/orcamentos/finance_entry_dialog.h"
#include "modules/orcamentos/finance_year_data.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

// The finances page: the year's figures of the current species through the expense and revenue
// services, the movements' create, edit and remove, and the overview's month and category filters.
class ExpensesController : public ui::PageController {
public:
    ExpensesController(ExpensesView& view, AppContext& context, ui::StatusBar& statusbar);

    void refresh() override;
    void apply_month_filter(const FinanceMonthFilter& request);
    void apply_category_filter(const FinanceCategoryFilter& request);
    void create_entry(const std::string& entry_type = "expense");
    void edit_entry();
    void delete_entry();
    // A year picked in the year box: it drops the overview's filter, which would hold its own year.
    void choose_year();
    // Drops the overview's filter and shows the whole year again.
    void clear_filter();

    const finance::FinanceFilter& filter_payload() const { return filter_payload_; }

private:
    // The active stock of the current species, plus the bird `keep` when it is not among them.
    std::vector<BirdChoice> bird_choices(Id keep = std::nullopt) const;
    std::optional<FinanceEntryValues> open_dialog(const QString& title, const std::string& entry_type,
                                                  std::optional<FinanceEntryValues> initial) const;
    QString count_sentence() const;

    ExpensesView& view_;
    finance::FinanceFilter filter_payload_;
    int shown_year_ = 0;
};

}  // namespace tavrelin::modules
