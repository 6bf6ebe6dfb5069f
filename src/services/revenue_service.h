#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "models/revenue.h"
#include "repositories/revenue_repository.h"
#include "services/money_service.h"

namespace tavrelin {

struct RevenueKind {
    using Repository = RevenueRepository;
    using Entry = Revenue;
    using Summary = RevenueSummary;
    static constexpr Text Revenue::*date = &Revenue::revenue_date;
    static constexpr const char* DATE_LABEL = "A data da receita";
    static constexpr const char* NOT_FOUND = "Receita não encontrada.";
    static constexpr const char* DUPLICATE = "Parece existir já uma receita igual. Evitei gravar um duplicado.";
    static constexpr const char* EVENT = events::REVENUE_CHANGED;
    static constexpr std::array<std::string_view, 5> CATEGORIES = {"Venda de ave", "Reserva", "Serviços", "Prémios",
                                                                   "Outros"};
    static constexpr const char* SOURCE_TYPE = "bird_sale";
    static constexpr const char* AUTO_CATEGORY = "Venda de ave";
    static constexpr const char* AUTO_DESCRIPTION = "Venda da ave: ";
    // Sold (status "vend" or "sold") with a sale price above 0.
    static bool applies(const Bird& bird);
    static std::optional<double> price(const Bird& bird) { return bird.sale_price; }
    // The sale date, else today.
    static std::string entry_date(const Bird& bird);
};

extern template class MoneyService<RevenueKind>;

// The revenues of the current species, typed ones and each bird's automatic
// sale revenue.
class RevenueService : public MoneyService<RevenueKind> {
public:
    static constexpr auto CATEGORIES = RevenueKind::CATEGORIES;

    using MoneyService::MoneyService;

    // Every column plus bird_name and bird_ring, newest date first, then highest id.
    std::vector<Row> list_revenues(int year) const { return list_year(year); }
    Revenue create_revenue(const MoneyEntryData& data) const { return create_entry(data); }
    Revenue update_revenue(std::int64_t revenue_id, const MoneyEntryData& data) const {
        return update_entry(revenue_id, data);
    }
    void delete_revenue(std::int64_t revenue_id) const { delete_entry(revenue_id); }
    // The live revenue, of any species.
    std::optional<Revenue> get_revenue(std::int64_t revenue_id) const { return get_entry(revenue_id); }

    // In its own transaction, emitting revenue_changed when it wrote or removed the entry.
    void sync_sale_revenue(const Bird& bird) const { sync_entry(bird); }
    // Inside the caller's transaction; the caller emits when this returns true.
    bool sync_sale_revenue(sql::Connection& conn, const Bird& bird) const { return sync_for_bird(conn, bird); }
};

}  // namespace tavrelin
