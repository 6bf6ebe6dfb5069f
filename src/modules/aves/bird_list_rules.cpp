/*
 * Derives what the bird list shows from a row's stored texts: the indicator text, the urgency tag
 * with its background colour, and the sex label. Statuses are free text, so they are trimmed,
 * lower-cased and searched for word stems instead of being compared whole. The indicators and the
 * tag share the same small tests for sex, ring, price and status, which keeps the text and the
 * colour of a row in agreement.
 */
#include "modules/aves/bird_list_rules.h"

#include <QStringList>
#include <string>

#include "shared/text/text.h"

namespace tavrelin::modules {

namespace {

// Prepares a text for status_has_any(), which compares case as it stands: " Vendida " becomes
// "vendida".
std::string lowered(std::string_view value) { return text::lower_latin1(text::trim(value)); }

// A price of 0 counts as no price, just like a missing one.
bool nonzero(const Real& price) { return price && *price != 0.0; }

// Stems cover both genders and several forms: "falec" is found in "falecida" and in "falecido".
bool dead_status(std::string_view status) { return status_has_any(status, {"falec", "morr", "dead"}); }

}  // namespace

// Looks for each word anywhere in the status, not just at its start, and stops at the first hit.
// An empty status matches none of the stems used here.
bool status_has_any(std::string_view status, std::initializer_list<std::string_view> words) {
    for (const auto w : words)
        if (status.find(w) != std::string_view::npos) return true;
    return false;
}

// Defined by exclusion, so a missing status or an unknown one such as "Retida" counts as active
// stock.
bool is_active_stock(const Text& status) {
    return !status_has_any(lowered(status.value_or("")), {"vend", "sold", "falec", "morr", "dead", "transfer"});
}

bool lacks_sex(const tavrelin::BirdListRow& bird) {
    const std::string_view sex = text::trim_view(bird.sex);
    return sex.empty() || sex == "U";
}

bool lacks_ring(const tavrelin::BirdListRow& bird) { return text::trim_view(bird.ring_number).empty(); }

// QString::number ignores the user's locale, so 12.5 gives "12.50" with a point everywhere.
QString money_text(double value) { return QString::number(value, 'f', 2); }

QString bird_indicators(const BirdListRow& b) {
    const std::string status = lowered(b.status);
    QStringList flags;
    if (lacks_sex(b)) flags << QStringLiteral("Sem sexo");
    if (lacks_ring(b)) flags << QStringLiteral("Sem anilha");
    if (b.has_birth_record) flags << QStringLiteral("Postura ligada");
    if (b.has_parents) flags << QStringLiteral("Pais ligados");
    // rfind with position 0 tests for a prefix: "comprada" passes, while a text with "compr"
    // further on does not.
    if (lowered(b.origin).rfind("compr", 0) == 0) flags << QStringLiteral("Compra");
    // Independent of the origin flag above, so a bought bird with a price of 25 shows both
    // "Compra" and "Compra €25.00".
    if (nonzero(b.purchase_price)) flags << QStringLiteral("Compra €") + money_text(*b.purchase_price);
    if (status_has_any(status, {"vend"})) flags << QStringLiteral("Vendida");
    if (dead_status(status)) flags << QStringLiteral("Falecida");
    if (status_has_any(status, {"transfer"})) flags << QStringLiteral("Transferida");
    if (nonzero(b.sale_price)) flags << QStringLiteral("Venda €") + money_text(*b.sale_price);
    // Shows a status that no flag above has covered, such as "Reservada", in its original case.
    // The excluded stems must match the flags above, or a status would appear twice or not at all.
    if (!status.empty() && status != "ativa" && status != "ativo" && status != "active" &&
        !status_has_any(status, {"vend", "falec", "morr", "dead", "transfer"}))
        flags << QString::fromStdString(text::trim(b.status));
    return flags.isEmpty() ? QStringLiteral("Completa") : flags.join(QStringLiteral(" • "));
}

// The first match decides, from most to least urgent: a sold bird without a ring is Danger, not
// Warning.
BirdRowTag bird_row_tag(const BirdListRow& b) {
    if (lacks_sex(b) || lacks_ring(b)) return BirdRowTag::Danger;
    if (status_has_any(lowered(b.status), {"vend", "falec", "morr", "dead", "transfer"}) || nonzero(b.sale_price))
        return BirdRowTag::Warning;
    if (b.has_birth_record || b.has_parents) return BirdRowTag::Info;
    return BirdRowTag::Ok;
}

QColor bird_row_background(BirdRowTag tag) {
    switch (tag) {
        case BirdRowTag::Danger: return QColor(0xFD, 0xEC, 0xEC);
        case BirdRowTag::Warning: return QColor(0xFF, 0xF6, 0xDD);
        case BirdRowTag::Info: return QColor(0xEA, 0xF3, 0xFF);
        // Leaves the switch for the final return, which thus gives the colour for Ok.
        case BirdRowTag::Ok: break;
    }
    return QColor(0xED, 0xF8, 0xEE);
}

QString sex_label(std::string_view sex) {
    if (sex == "M") return QStringLiteral("Macho");
    if (sex == "F") return QStringLiteral("Fêmea");
    if (sex == "U") return QStringLiteral("—");
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(sex.data(), static_cast<qsizetype>(sex.size()));
}

}  // namespace tavrelin::modules
