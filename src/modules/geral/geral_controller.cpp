/*
 * Ties the overview page to the database, the event bus and the export service. Construction
 * subscribes to the change events, hands the view its callbacks, loads the breeder form once and
 * then asks for a first refresh of the figures. Chart clicks leave as two bus events, while the
 * form buttons read the view, write to the database and report through a dialog and the status
 * bar. Saving and filling the declaration share store_creator_data, and every template path passes
 * through template_rule before it reaches the form from here.
 */
#include "modules/geral/geral_controller.h"

#include <QString>
#include <exception>
#include <filesystem>

#include "core/app_context.h"
#include "core/events.h"
#include "core/domain_error.h"
#include "core/logger.h"
#include "services/export_service.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/status_bar.h"
#include "shared/ui/ui_prompter.h"

namespace tavrelin::modules {

GeralController::GeralController(GeralView& view, AppContext& context, ui::StatusBar& statusbar)
    : PageController(view, context, statusbar), view_(view) {
    // The figures mix birds, pairs, clutches, money and health, so a figure drawn from another
    // source needs its change event added here or it goes stale while the page is open.
    for (const char* event : {events::BIRD_CHANGED, events::PAIR_CHANGED, events::CLUTCH_CHANGED,
                              events::EXPENSE_CHANGED, events::REVENUE_CHANGED, events::COLLECTIONS_CHANGED,
                              events::COLLECTION_CHANGED, events::HEALTH_CHANGED})
        subscribe_refresh(event);

    view_.set_actions({
        .open_finance_month = [this](int year, const std::string& key) { open_finance_month(year, key); },
        .open_finance_category = [this](int year, const std::string& type,
                                        const std::string& category) { open_finance_category(year, type, category); },
        .save_breeder_info = [this] { save_breeder_info(); },
        .browse_excel_template = [this] { browse_excel_template(); },
        .fill_declaration_excel = [this] { fill_declaration_excel(); },
    });

    // The form is loaded here and not in refresh(), so a change event redraws the figures without
    // overwriting what the user is typing.
    load_breeder_info();
    refresh_when_visible();
}

void GeralController::refresh() { view_.refresh(); }

// The page is requested before the filter, so the filter request follows the one that brings up
// the page it is meant for.
void GeralController::open_finance_month(int year, const std::string& month_key) {
    EventBus& bus = *context().event_bus;
    bus.emit(events::SHOW_MODULE_REQUESTED, std::string("expenses"));
    bus.emit(events::FINANCE_MONTH_FILTER_REQUESTED, FinanceMonthFilter{year, month_key});
}

void GeralController::open_finance_category(int year, const std::string& entry_type, const std::string& category) {
    EventBus& bus = *context().event_bus;
    bus.emit(events::SHOW_MODULE_REQUESTED, std::string("expenses"));
    bus.emit(events::FINANCE_CATEGORY_FILTER_REQUESTED, FinanceCategoryFilter{year, entry_type, category});
}

// Without an export service the path is only trimmed; with one, the service decides which path the
// form shows.
QString GeralController::template_rule(const QString& path) const {
    const auto& exports = context().export_service;
    if (!exports) return path.trimmed();
    return QString::fromStdString(exports->template_path_for_form(path.toStdString()).string());
}

void GeralController::load_breeder_info() {
    try {
        const Row row = context().db->get_breeder_info();
        BreederData data;
        for (const auto& [column, value] : row.columns()) data[column] = row.text(column);
        const std::string stored = data["excel_template_path"].value_or("");
        const std::string ruled = template_rule(QString::fromStdString(stored)).toStdString();
        // The row is written back only when the rule altered the path: with no export service, "
        // a.xlsx " is stored as "a.xlsx", and the next load finds both equal and writes nothing.
        if (ruled != stored) {
            data["excel_template_path"] = ruled;
            BreederData fields;
            for (const std::string& key : DatabaseManager::breeder_fields()) fields[key] = data[key];
            context().db->save_breeder_info(fields);
        }
        view_.set_breeder_form_data(data);
    } catch (const std::exception& e) {
        // A failed read or write is only logged: the form stays as it was and construction goes
        // on.
        logging::get("ui.overview")->warn("Falha ao carregar os dados do criador: {}", e.what());
    }
}

// Buyer fields and transfer rings are not part of this form data, so they are not stored.
void GeralController::store_creator_data() { context().db->save_breeder_info(view_.get_creator_form_data()); }

void GeralController::save_breeder_info() {
    try {
        store_creator_data();
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), ui::user_error_text(std::current_exception(), "ui.overview"));
        return;
    }
    statusbar().set_text(QStringLiteral("Dados do criador guardados com sucesso."));
    ui::show_info(QStringLiteral("Dados"), QStringLiteral("Dados guardados com sucesso."));
}

void GeralController::browse_excel_template() {
    const QString current = view_.excel_template_path().trimmed();
    const QString start =
        current.isEmpty() ? QString() : QString::fromStdString(std::filesystem::path(current.toStdString()).parent_path().string());
    const QString chosen = ui::prompter().choose_open_file(QStringLiteral("Selecionar ficheiro modelo Excel"), start,
                                                           QStringLiteral("Excel (*.xlsx);;Todos os ficheiros (*.*)"),
                                                           ui::main_window());
    // An empty answer means the dialog was cancelled, and the field keeps its path.
    if (chosen.isEmpty()) return;
    view_.set_excel_template_path(template_rule(chosen));
}

void GeralController::fill_declaration_excel() {
    const BreederData form = view_.get_breeder_form_data();
    std::filesystem::path filled;
    try {
        // Storing comes first, so the creator data stay saved even when the filling then fails.
        store_creator_data();
        if (!context().export_service) throw DomainError(ExportService::NO_CONTEXT);
        filled = context().export_service->fill_declaration_excel(form);
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), ui::user_error_text(std::current_exception(), "ui.overview"));
        return;
    }
    statusbar().set_text(QStringLiteral("Declaração preenchida: %1").arg(QString::fromStdString(filled.filename().string())));
    ui::show_info(QStringLiteral("Declaração"), QStringLiteral("Ficheiro preenchido e aberto com sucesso\n%1")
                                                    .arg(QString::fromStdString(filled.string())));
}

}  // namespace tavrelin::modules
