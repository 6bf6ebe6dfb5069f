#include "modules/aves/bird_quick_actions.h"

#include "shared/ui/message_box.h"
#include "shared/ui/ui_prompter.h"

namespace tavrelin::modules {

std::optional<BirdFields> ask_sale(const Bird& bird, const QString& title, QWidget* parent) {
    auto& prompter = ui::prompter();
    const std::optional<QString> price = prompter.ask_text(title, QStringLiteral("Preço de venda (€):"), {}, parent);
    if (!price) return std::nullopt;
    const std::optional<QString> date = prompter.ask_text(
        title, QStringLiteral("Data da venda (AAAA-MM-DD):"), QString::fromStdString(bird.sale_date.value_or("")), parent);
    if (!date) return std::nullopt;
    return full_payload(bird, {{"status", "Vendida"}, {"sale_price", price->toStdString()}, {"sale_date", date->toStdString()}});
}

std::optional<BirdFields> ask_death(const Bird& bird, QWidget* parent) {
    if (!ui::ask_confirm(QStringLiteral("Marcar falecimento"), QStringLiteral("Queres marcar esta ave como falecida?"),
                         parent))
        return std::nullopt;
    return full_payload(bird, {{"status", "Falecida"}});
}

}  // namespace tavrelin::modules
