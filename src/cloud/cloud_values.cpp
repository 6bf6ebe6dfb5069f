/*
 * Checks a record that came from the cloud column by column, then its date orders.
 * refused_cloud_column walks the columns of the table and passes each value to
 * checked_cloud_value, which picks the rule by kind; the checkers hand back the form to store, or
 * no value as a refusal. A null inside the optional is therefore an accepted value, not a refusal.
 */
#include "cloud/cloud_values.h"

#include <cmath>

#include "cloud/cloud_time.h"
#include "core/domain_error.h"
#include "shared/text/text.h"
#include "shared/validation/money_input.h"
#include "shared/validation/validation.h"

namespace tavrelin::cloud {

namespace {

bool blank(const Json& v) { return v.is_null() || (v.is_string() && text::trim(v.get<std::string>()).empty()); }

// A number's text as typed input would hold it: whole numbers without a fraction.
std::string number_text(const Json& v) {
    // A count of 30.0 has to reach the parser as "30", where dump would write "30.0". The bound
    // keeps the cast within the range of long long; 2.5 keeps its fraction.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<long long>(d));
    }
    return v.dump();
}

// What a validation helper makes of a value, or no value when it refuses it.
template <class Read>
std::optional<Json> unless_refused(Read read) {
    // Only a DomainError counts as a refusal; any other exception goes on to the caller.
    try {
        return read();
    } catch (const DomainError&) {
        return std::nullopt;
    }
}

std::optional<Json> checked_date(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return unless_refused([&] { return Json(validation::normalize_iso_date(v.get<std::string>())); });
}

std::optional<Json> checked_amount(const Json& v) {
    std::optional<double> read;
    // Numbers and text both end in MoneyInput, so the same amount rule applies to either.
    if (v.is_number()) read = MoneyInput(v.get<double>()).read();
    else if (v.is_string())
        if (const auto d = money::read_decimal(text::trim(v.get<std::string>()))) read = MoneyInput(*d).read();
    if (!read) return std::nullopt;
    return Json(*read);
}

std::optional<Json> checked_count(const Json& v) {
    if (!v.is_number() && !v.is_string()) return std::nullopt;
    return unless_refused([&] {
        return Json(validation::parse_positive_int(v.is_string() ? v.get<std::string>() : number_text(v), "", 0));
    });
}

std::optional<Json> checked_days(const Json& v) {
    if (!v.is_number() && !v.is_string()) return std::nullopt;
    return unless_refused([&] {
        const auto days = validation::parse_duration_days(v.is_string() ? v.get<std::string>() : number_text(v));
        // Days that read as no value are accepted and stored as null.
        return days ? Json(*days) : Json(nullptr);
    });
}

std::optional<Json> checked_flag(const Json& v) {
    if (v.is_boolean()) return Json(v.get<bool>() ? 1 : 0);
    // 1 and 1.0 both become 1; 2 and the text "1" are refused.
    if (v.is_number() && (v.get<double>() == 0.0 || v.get<double>() == 1.0)) return Json(v.get<double>() == 1.0 ? 1 : 0);
    return std::nullopt;
}

}  // namespace

std::optional<Json> checked_cloud_value(ColumnKind kind, const Json& value) {
    // These kinds pass unchecked, whatever their JSON type.
    if (kind == ColumnKind::Key || kind == ColumnKind::Reference) return value;
    // Tested ahead of the switch, so the checkers below never see null or blank text.
    if (blank(value)) return value;
    switch (kind) {
    case ColumnKind::Text:
        if (value.is_string() || value.is_number()) return value;
        return std::nullopt;
    case ColumnKind::Date:
        return checked_date(value);
    case ColumnKind::Amount:
        return checked_amount(value);
    case ColumnKind::Count:
        return checked_count(value);
    case ColumnKind::Days:
        return checked_days(value);
    case ColumnKind::Flag:
        return checked_flag(value);
    case ColumnKind::Sex: {
        if (!value.is_string()) return std::nullopt;
        const std::string s = text::trim(value.get<std::string>());
        // Upper case only: " M " is stored as "M", but "m" is refused.
        if (s == "M" || s == "F" || s == "U") return Json(s);
        return std::nullopt;
    }
    case ColumnKind::Stamp:
        // The stamp only has to be readable; it is returned as it came, zone and fraction
        // included.
        if (value.is_string() && parse_cloud_time(std::string_view(value.get_ref<const std::string&>()))) return value;
        return std::nullopt;
    default:
        return value;
    }
}

// Values are replaced as the loop goes, so after a refusal the columns before the refused one
// already hold their checked form.
std::string refused_cloud_column(const std::string& local_table, Json& values) {
    for (const auto& c : cloud_columns(local_table)) {
        const auto it = values.find(c.name);
        if (it == values.end()) continue;
        auto checked = checked_cloud_value(c.kind, *it);
        if (!checked) return c.name;
        *it = std::move(*checked);
    }
    // Runs last because the dates are in normalised form by now.
    for (const auto& order : cloud_date_orders(local_table)) {
        const auto text_of = [&](const std::string& key) {
            const auto it = values.find(key);
            return it != values.end() && it->is_string() ? it->get<std::string>() : std::string{};
        };
        try {
            validation::ensure_date_order(text_of(order.start), text_of(order.end), order.start, order.end);
        } catch (const DomainError&) {
            // The later date of the pair is named: a bird bought before its birth gives
            // purchase_date.
            return order.end;
        }
    }
    return {};
}

}  // namespace tavrelin::cloud
