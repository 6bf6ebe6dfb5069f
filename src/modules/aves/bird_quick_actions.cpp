/*
 * Marks a bird as sold or dead without the full form. run_quick_action() asks the questions that
 * fit the action, receives the bird's whole record with the changed fields laid over it, and sends
 * that to the service. An empty optional from the questions means that the user backed out, which
 * ends the action without a message.
 */
#include "modules/aves/bird_quick_actions.h"

#include <exception>

#include "services/bird_service.h"
#include "shared/ui/error_text.h"
#include "shared/ui/message_box.h"
#include "shared/ui/ui_prompter.h"

namespace tavrelin::modules {

// Cancelling either prompt abandons the sale. An answer left empty is not a cancel: it goes on
// into the record as an empty text. The date prompt starts with the sale date the bird already
// has, the price prompt with nothing.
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

bool run_quick_action(const BirdService& birds, const Bird& bird, QuickAction action, const QString& sale_title,
                      QWidget* parent) {
    // Any action other than Sale takes the death path, so a new QuickAction would need its own
    // branch here and in quick_action_sentence().
    const std::optional<BirdFields> payload =
        action == QuickAction::Sale ? ask_sale(bird, sale_title, parent) : ask_death(bird, parent);
    // Without an id there is no record to update, so this counts as not saved, like a cancel.
    if (!payload || !bird.id) return false;
    try {
        // The typed price and date are converted inside the try, so a text refused at that point
        // is shown in the same way as a refusal by the service.
        birds.update_bird_in_own_species(*bird.id, to_bird_data(*payload));
    } catch (...) {
        ui::show_error(QStringLiteral("Erro"), ui::user_error_text(std::current_exception(), "modules.aves"), parent);
        return false;
    }
    return true;
}

QString quick_action_sentence(QuickAction action, std::int64_t bird_id) {
    return (action == QuickAction::Sale ? QStringLiteral("Ave #%1 marcada como vendida.")
                                        : QStringLiteral("Ave #%1 marcada como falecida."))
        .arg(bird_id);
}

}  // namespace tavrelin::modules
