#pragma once

#include <string>

#include "modules/geral/geral_view.h"
#include "shared/ui/page.h"

namespace tavrelin::modules {

// The overview: refreshes "Resumo" on every change of the aviary, sends the chart clicks to the
// finances page through the event bus, and keeps the breeder data and the declaration.
class GeralController : public ui::PageController {
public:
    GeralController(GeralView& view, AppContext& context, ui::StatusBar& statusbar);

    void refresh() override;
    void open_finance_month(int year, const std::string& month_key);
    void open_finance_category(int year, const std::string& entry_type, const std::string& category);

    void load_breeder_info();
    void save_breeder_info();
    void browse_excel_template();
    void fill_declaration_excel();

private:
    QString template_rule(const QString& path) const;
    void store_creator_data();

    GeralView& view_;
};

}  // namespace tavrelin::modules
