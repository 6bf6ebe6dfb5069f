/*
 * Shows one year of expenses and revenues together in the view and runs the dialogs that create,
 * edit and delete them. User actions and application events end in refresh(), which settles the
 * year, loads both services, lets build_year_data combine the figures and hands the parts to the
 * view. filter_payload_ is the state they share: filter events set it, a chosen year, a cleared
 * filter or a changed collection empties it, and refresh() reads it for the year, the rows and the
 * notice. The status bar sentence counts the rows the view holds, so it is built after the
 * movements are set.
 */
#include "modules/orcamentos/expenses_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <set>

#include "core/app_context.h"
#include "core/clock.h"
#include "core/events.h"
#include "services/bird_service.h"
#include "services/expense_service.h"
#include "services/revenue_service.h"
#include "modules/bird_label.h"
#include "shared/ui/dialog_runner.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/money_text.h"
#include "shared/ui/status_bar.h"

namespace tavrelin::modules {

namespace {

// The modules:: prefix below is needed: this one-argument function hides the shared one of the
// same name. A missing ring and an empty one both read "sem anilha", and a bird without an id
// shows as "#0".
QString bird_label(const Bird& b) {
    const std::string ring = b.ring_number.value_or("");
    return QStringLiteral("#%1 • ").arg(b.id.value_or(0)) +
           modules::bird_label(b.name.value_or(""), ring.empty() ? std::string("sem anilha") : ring);
}

// entry_type is not carried over, because callers have already used the type to pick the expense
// or the revenue service.
MoneyEntryData entry_data(const FinanceEntryValues& v) {
    MoneyEntryData d;
    d.entry_date = v.entry_date;
    d.category = v.category;
    d.description = v.description;
    d.amount = MoneyInput(v.amount);
    d.related_bird_id = v.related_bird_id;
    d.notes = v.notes;
    return d;
}

// The date comes as its own argument because the two entry types name that member differently
// (expense_date, revenue_date), while the other fields match. The id is left out too, so
// edit_entry keeps it from the selected row.
template <class Entry>
FinanceEntryValues values_of(const Entry& e, const std::string& entry_type, const Text& date) {
    FinanceEntryValues v;
    v.entry_type = entry_type;
    v.entry_date = date.value_or("");
    v.category = e.category.value_or("");
    v.description = e.description.value_or("");
    // Two decimals with a dot whatever the locale, and no grouping: 1234.5 becomes "1234.50".
    v.amount = fmt::format("{:.2f}", e.amount);
    v.related_bird_id = e.related_bird_id;
    v.notes = e.notes.value_or("");
    return v;
}

// "Nov 2026" from "2026-11"; the key itself when its month is not one.
std::string month_text(const std::string& month_key) {
    // The length test comes first because substr(5) throws on a key shorter than five characters.
    // For "2026-11" it passes "11" to month_name.
    const std::string name = month_key.size() == 7 ? ui::month_name(month_key.substr(5)) : std::string();
    return name.empty() ? month_key : name + " " + month_key.substr(0, 4);
}

// No filter gives an empty text. A category filter whose type is neither "expense" nor "revenue"
// gets no suffix, so its notice names just the category and the year.
QString filter_notice_text(const finance::FinanceFilter& filter) {
    if (const auto* m = std::get_if<FinanceMonthFilter>(&filter))
        return QString::fromStdString(fmt::format("🔎 Filtro do painel geral: só o mês {}.", month_text(m->month_key)));
    if (const auto* c = std::get_if<FinanceCategoryFilter>(&filter)) {
        const char* kind = c->entry_type == "expense" ? " (despesas)" : c->entry_type == "revenue" ? " (receitas)" : "";
        return QString::fromStdString(
            fmt::format("🔎 Filtro do painel geral: só a categoria \"{}\"{} em {}.", c->category, kind, c->year));
    }
    return {};
}

void show_failure(std::exception_ptr error) {
    ui::show_error(QStringLiteral("Erro"), ui::user_error_text(error, "ui.finances"));
}

}  // namespace

ExpensesController::ExpensesController(ExpensesView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view) {
    view_.set_actions({
        .refresh = [this] { refresh_guarded(); },
        .new_entry = [this](const std::string& type) { create_entry(type); },
        .edit_entry = [this] { edit_entry(); },
        .delete_entry = [this] { delete_entry(); },
        .year_chosen = [this] { choose_year(); },
        .clear_filter = [this] { clear_filter(); },
    });

    // A payload of another type is ignored and leaves the current filter as it was.
    subscribe(events::FINANCE_MONTH_FILTER_REQUESTED, [this](const EventArg& arg) {
        if (const auto* f = std::get_if<FinanceMonthFilter>(&arg)) apply_month_filter(*f);
    });
    subscribe(events::FINANCE_CATEGORY_FILTER_REQUESTED, [this](const EventArg& arg) {
        if (const auto* f = std::get_if<FinanceCategoryFilter>(&arg)) apply_category_filter(*f);
    });
    subscribe_refresh(events::EXPENSE_CHANGED);
    subscribe_refresh(events::REVENUE_CHANGED);
    subscribe(events::COLLECTION_CHANGED, [this](const EventArg&) {
        // The filter was picked from the previous collection's figures, so it is dropped before
        // the reload. The year in the box stays.
        filter_payload_ = std::monostate{};
        refresh_when_visible();
    });
    subscribe_refresh(events::BIRD_CHANGED);
    refresh_when_visible();
}

// Also the way back to a consistent screen after any change: everything is read again from the
// services and every part of the view is replaced.
void ExpensesController::refresh() {
    AppContext& ctx = context();
    std::optional<int> filter_year;
    if (const auto* m = std::get_if<FinanceMonthFilter>(&filter_payload_)) filter_year = m->year;
    if (const auto* c = std::get_if<FinanceCategoryFilter>(&filter_payload_)) filter_year = c->year;
    // The filter's year is written into the box and read back below, so an active filter wins over
    // what the box held. A year of 0 or less leaves the box alone.
    if (filter_year && *filter_year > 0) view_.set_year_text(QString::number(*filter_year));

    // Read once, so the fallback year and input.today cannot disagree around midnight.
    const auto today = clock().today_ymd();
    bool ok = false;
    int year = view_.year_text().toInt(&ok);
    // Text that is no number gives 0 from toInt, so ok decides and the current year steps in.
    if (!ok) year = static_cast<int>(today.year());

    // The set merges both services' years without duplicates, in ascending order: {2024, 2026} and
    // {2025, 2026} give 2024, 2025, 2026. The shown year is added so that the list holds it even
    // when it has no entries.
    std::set<int> years;
    for (int y : ctx.expense_service->list_years()) years.insert(y);
    for (int y : ctx.revenue_service->list_years()) years.insert(y);
    years.insert(year);
    view_.set_years({years.begin(), years.end()}, year);

    finance::YearInput input;
    input.year = year;
    input.today = today;
    // Without a collection the input keeps its default contents, and the steps below still run,
    // which replaces figures left from an earlier collection.
    if (ctx.current_collection_id && *ctx.current_collection_id != 0) {
        input.expense_summary = ctx.expense_service->get_summary(year);
        input.revenue_summary = ctx.revenue_service->get_summary(year);
        input.expenses = ctx.expense_service->list_expenses(year);
        input.revenues = ctx.revenue_service->list_revenues(year);
        input.expense_birds = ctx.expense_service->list_by_bird(year);
        input.revenue_birds = ctx.revenue_service->list_by_bird(year);
    }
    finance::YearData data = finance::build_year_data(input, view_.display_choice(), filter_payload_);
    view_.set_summary(data.expenses_total, data.revenues_total, data.balance, data.total_items, data.purchases_total,
                      data.sales_total);
    view_.set_alerts(data.quick_read);
    view_.set_movements(std::move(data.movements));
    view_.set_categories(std::move(data.categories));
    view_.set_months(std::move(data.months));
    view_.set_bird_analysis(std::move(data.birds));
    view_.set_filter_notice(filter_notice_text(filter_payload_));
    // Must precede count_sentence(), which prints this year when no filter is set.
    shown_year_ = year;
    statusbar().set_text(count_sentence());
}

// Counts the view's rows, not the services' records, so it holds only after set_movements. With
// three rows and the month "2026-11" it gives "Finanças filtradas para 2026-11: 3 movimento(s)".
QString ExpensesController::count_sentence() const {
    const int n = view_.movements().size();
    if (const auto* m = std::get_if<FinanceMonthFilter>(&filter_payload_))
        return QString::fromStdString(fmt::format("Finanças filtradas para {}: {} movimento(s)", m->month_key, n));
    if (const auto* c = std::get_if<FinanceCategoryFilter>(&filter_payload_))
        return QString::fromStdString(
            fmt::format("Finanças filtradas para categoria \"{}\": {} movimento(s)", c->category, n));
    return QString::fromStdString(fmt::format("Finanças: {} movimento(s) visíveis no ano {}", n, shown_year_));
}

// The payload holds one filter at a time, so a month replaces a category and the reverse.
void ExpensesController::apply_month_filter(const FinanceMonthFilter& request) {
    filter_payload_ = request;
    refresh_when_visible();
}

void ExpensesController::apply_category_filter(const FinanceCategoryFilter& request) {
    filter_payload_ = request;
    refresh_when_visible();
}

// The filter has to go before the refresh, which would otherwise put the filter's year back over
// the one just chosen. had_filter is read first because the next line erases the answer.
void ExpensesController::choose_year() {
    const bool had_filter = !std::holds_alternative<std::monostate>(filter_payload_);
    filter_payload_ = std::monostate{};
    if (!refresh_guarded() || !had_filter) return;
    // Written after the refresh, since refresh() sets the status bar itself and would overwrite
    // it.
    statusbar().set_text(QStringLiteral("Filtro do painel geral removido. ") + count_sentence());
}

// The box keeps the year the filter had set, so the whole of that year is shown next.
void ExpensesController::clear_filter() {
    filter_payload_ = std::monostate{};
    if (!refresh_guarded()) return;
    statusbar().set_text(QStringLiteral("Filtro do painel geral removido. ") + count_sentence());
}

std::vector<BirdChoice> ExpensesController::bird_choices(Id keep) const {
    std::vector<BirdChoice> choices;
    AppContext& ctx = context();
    if (!ctx.current_collection_id) return choices;
    for (const Bird& b : ctx.bird_service->list_birds("")) choices.emplace_back(b.id.value_or(0), bird_label(b));
    // Adds the linked bird only if the list lacks it, so it cannot appear twice. An id of 0 counts
    // as no link.
    if (keep && *keep != 0 &&
        std::none_of(choices.begin(), choices.end(), [&](const BirdChoice& c) { return c.first == *keep; })) {
        // A sold, dead or transferred bird keeps its link when the box is left as it is.
        if (const auto bird = ctx.bird_service->get_bird(*keep)) choices.emplace_back(*keep, bird_label(*bird));
    }
    return choices;
}

std::optional<FinanceEntryValues> ExpensesController::open_dialog(const QString& title, const std::string& entry_type,
                                                                  std::optional<FinanceEntryValues> initial) const {
    // Taken before initial is moved into the dialog. A new entry has no bird to keep.
    const Id keep = initial ? initial->related_bird_id : std::nullopt;
    FinanceEntryDialog dialog(view_.window(), title, bird_choices(keep), entry_type, std::move(initial));
    ui::run_dialog(dialog);
    return dialog.result_values();
}

void ExpensesController::create_entry(const std::string& entry_type) {
    const auto result = open_dialog(QStringLiteral("Novo movimento"), entry_type, std::nullopt);
    if (!result) return;
    try {
        // The type in the dialog's result picks the service, not the argument the dialog was
        // opened with.
        if (result->entry_type == "revenue") {
            context().revenue_service->create_revenue(entry_data(*result));
            statusbar().set_text(QStringLiteral("Receita criada com sucesso."));
        } else {
            context().expense_service->create_expense(entry_data(*result));
            statusbar().set_text(QStringLiteral("Despesa criada com sucesso."));
        }
    } catch (...) {
        show_failure(std::current_exception());
    }
}

// The record is fetched by id rather than rebuilt from the row, so the dialog starts from stored
// values and an entry that no longer exists ends in an error message. The selected row's type
// picks the service for both the read and the update.
void ExpensesController::edit_entry() {
    const auto selected = view_.get_selected_item();
    if (!selected) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona um movimento primeiro."));
        return;
    }
    AppContext& ctx = context();
    const bool revenue = selected->entry_type == "revenue";
    std::optional<FinanceEntryValues> initial;
    if (revenue) {
        if (const auto r = ctx.revenue_service->get_revenue(selected->id))
            initial = values_of(*r, "revenue", r->revenue_date);
    } else if (const auto e = ctx.expense_service->get_expense(selected->id)) {
        initial = values_of(*e, "expense", e->expense_date);
    }
    if (!initial) {
        ui::show_error(QStringLiteral("Erro"),
                       revenue ? QStringLiteral("Receita não encontrada.") : QStringLiteral("Despesa não encontrada."));
        return;
    }
    const auto result = open_dialog(QStringLiteral("Editar movimento"), selected->entry_type, std::move(initial));
    if (!result) return;
    try {
        if (revenue) {
            ctx.revenue_service->update_revenue(selected->id, entry_data(*result));
            statusbar().set_text(QStringLiteral("Receita atualizada com sucesso."));
        } else {
            ctx.expense_service->update_expense(selected->id, entry_data(*result));
            statusbar().set_text(QStringLiteral("Despesa atualizada com sucesso."));
        }
    } catch (...) {
        show_failure(std::current_exception());
    }
}

// Does not touch the table itself: the row goes when a refresh follows EXPENSE_CHANGED or
// REVENUE_CHANGED.
void ExpensesController::delete_entry() {
    const auto selected = view_.get_selected_item();
    if (!selected) {
        ui::show_warning(QStringLiteral("Atenção"), QStringLiteral("Seleciona um movimento primeiro."));
        return;
    }
    const bool revenue = selected->entry_type == "revenue";
    if (!ui::ask_confirm(QStringLiteral("Confirmar"), revenue ? QStringLiteral("Queres remover esta receita?")
                                                              : QStringLiteral("Queres remover esta despesa?")))
        return;
    try {
        if (revenue) {
            context().revenue_service->delete_revenue(selected->id);
            statusbar().set_text(QStringLiteral("Receita removida."));
        } else {
            context().expense_service->delete_expense(selected->id);
            statusbar().set_text(QStringLiteral("Despesa removida."));
        }
    } catch (...) {
        show_failure(std::current_exception());
    }
}

}  // namespace tavrelin::modules
