#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "modules/aves/bird_fields.h"

class QWidget;

namespace tavrelin {
class BirdService;
}

namespace tavrelin::modules {

// The two questions of a quick sale (price, then date, both prompts titled `title`): the bird's
// whole record with the status "Vendida" and the terms as typed, or no value when cancelled.
std::optional<BirdFields> ask_sale(const Bird& bird, const QString& title, QWidget* parent);
// "Marcar falecimento": the bird's whole record with the status "Falecida", or no value.
std::optional<BirdFields> ask_death(const Bird& bird, QWidget* parent);

enum class QuickAction { Sale, Death };
// Asks the quick action's questions and saves the bird with them, kept in its own species. True
// when saved; a refusal of the service is shown over `parent`, a cancel just returns false.
bool run_quick_action(const BirdService& birds, const Bird& bird, QuickAction action, const QString& sale_title,
                      QWidget* parent);
// "Ave #{id} marcada como vendida." / "... falecida."
QString quick_action_sentence(QuickAction action, std::int64_t bird_id);

}  // namespace tavrelin::modules
